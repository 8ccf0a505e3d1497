import { describe, expect, it } from "vitest";
import { watch } from "vue";
import { flushPromises } from "@vue/test-utils";
import type { StartTranslationRequest } from "@/api/types";
import { REPLACED_START_ERROR, useTranslationState } from "@/views/MainTranslator/translationState";
import { answerFor, deferred, events, fakeTranslationClient } from "./support";

const A = "aaaaaaaa-0000-4000-8000-000000000001";
const B = "bbbbbbbb-0000-4000-8000-000000000002";
const C = "cccccccc-0000-4000-8000-000000000003";
const { started, chunk, completed, cancelled } = events;

const request: StartTranslationRequest = {
  text: "Hello",
  language: { mode: "auto", primary_target: "zh-CN", secondary_target: "en" },
};

function setup() {
  const fake = fakeTranslationClient();
  const unit = useTranslationState({ client: fake.client });
  // What the view shows once the frame has come: every chunk received applied.
  return { ...fake, unit, state: () => unit.current() };
}

/** Starts a translation and keeps its outcome for later inspection. */
function begin(unit: ReturnType<typeof useTranslationState>) {
  const outcome: { value?: unknown; error?: unknown; settled: boolean } = { settled: false };
  unit.start(request).then(
    (value) => Object.assign(outcome, { value, settled: true }),
    (error) => Object.assign(outcome, { error, settled: true }),
  );
  return outcome;
}

describe("start: the answer and the started event in either order", () => {
  it("answer first: the answer names the request, the started event is applied after it", async () => {
    const t = setup();
    const outcome = begin(t.unit);
    await flushPromises();
    expect(t.state()).toMatchObject({ status: "starting", requestId: null });
    expect(t.unit.isLoading.value).toBe(true);

    t.start(0).resolve(answerFor(A, { model: "from-answer" }));
    await flushPromises();
    expect(outcome.value).toEqual(answerFor(A, { model: "from-answer" }));
    expect(t.state()).toMatchObject({ status: "starting", requestId: A, sequence: -1, model: "from-answer" });

    t.emit(started(A, { model: "from-event" }));
    t.emit(chunk(A, 1, "你好"));
    t.emit(completed(A, 2, "你好！"));
    expect(t.state()).toMatchObject({ status: "completed", model: "from-event", content: "你好！" });
    expect(t.unit.isLoading.value).toBe(false);
  });

  it("events first: the answer never overwrites what the started event set", async () => {
    const t = setup();
    begin(t.unit);
    await flushPromises();
    t.emit(started(A, { model: "from-event", target: "ja" }));
    t.emit(chunk(A, 1, "こん"));
    t.start(0).resolve(answerFor(A, { model: "from-answer", target_lang: "en" }));
    await flushPromises();
    expect(t.state()).toMatchObject({
      status: "streaming",
      requestId: A,
      sequence: 1,
      model: "from-event",
      targetLang: "ja",
      content: "こん",
    });
  });

  it("a failing start ends in failed with the error, a cancelled one in cancelled", async () => {
    const t = setup();
    const first = begin(t.unit);
    await flushPromises();
    const noProvider = { code: "NO_ACTIVE_PROVIDER", message_key: "errors.noActiveProvider", message: "没有已启用的翻译服务商", retryable: false };
    t.start(0).reject(noProvider);
    await flushPromises();
    expect(first.error).toBe(noProvider);
    expect(t.state()).toMatchObject({ status: "failed", error: noProvider });

    begin(t.unit);
    await flushPromises();
    expect(t.state()).toMatchObject({ status: "starting", error: null });
    t.start(1).reject({ code: "TRANSLATION_CANCELLED", message_key: "errors.translationCancelled", message: "翻译请求已被新请求替换", retryable: false });
    await flushPromises();
    expect(t.state().status).toBe("cancelled");
  });

  it("a plain-text failure from the shell becomes an UNKNOWN error", async () => {
    const t = setup();
    begin(t.unit);
    await flushPromises();
    t.start(0).reject("invalid args `request` for command `start_translation`");
    await flushPromises();
    expect(t.state()).toMatchObject({ status: "failed", error: { code: "UNKNOWN", message: "invalid args `request` for command `start_translation`" } });
  });

  it("fails without touching the state when the subscription cannot be made", async () => {
    const t = setup();
    t.client.listenTranslation.mockRejectedValueOnce(new Error("no bridge"));
    const outcome = begin(t.unit);
    await flushPromises();
    expect(outcome.error).toEqual(new Error("no bridge"));
    expect(t.state().status).toBe("idle");
    expect(t.client.startTranslation).not.toHaveBeenCalled();

    // A later start tries the subscription again.
    begin(t.unit);
    await flushPromises();
    expect(t.client.listenTranslation).toHaveBeenCalledTimes(2);
    expect(t.client.startTranslation).toHaveBeenCalledTimes(1);
  });
});

describe("start while a translation runs", () => {
  it("ignores and cancels the running request before starting the next", async () => {
    const t = setup();
    begin(t.unit);
    await flushPromises();
    t.start(0).resolve(answerFor(A));
    t.emit(started(A));
    t.emit(chunk(A, 1, "old"));
    await flushPromises();

    const cancel = deferred<boolean>();
    t.client.cancelTranslation.mockReturnValueOnce(cancel.promise);
    begin(t.unit);
    await flushPromises();
    expect(t.client.cancelTranslation).toHaveBeenCalledWith(A);
    // The new request goes out only after the cancel has answered.
    expect(t.client.startTranslation).toHaveBeenCalledTimes(1);
    expect(t.unit.ignoredIds().has(A)).toBe(true);

    cancel.resolve(true);
    await flushPromises();
    expect(t.client.startTranslation).toHaveBeenCalledTimes(2);
    expect(t.state()).toMatchObject({ status: "starting", requestId: null, content: "" });

    // The old request's leftovers are dropped; its cancelled event clears it from the list.
    t.emit(chunk(A, 2, "leftover"));
    t.emit(cancelled(A));
    expect(t.unit.ignoredIds().has(A)).toBe(false);
    expect(t.state()).toMatchObject({ status: "starting", requestId: null, content: "" });

    t.emit(started(B));
    t.emit(chunk(B, 1, "new"));
    expect(t.state()).toMatchObject({ requestId: B, content: "new" });
  });

  it("does not cancel a finished translation", async () => {
    const t = setup();
    begin(t.unit);
    await flushPromises();
    t.start(0).resolve(answerFor(A));
    t.emit(started(A));
    t.emit(completed(A, 1, "done"));
    await flushPromises();
    begin(t.unit);
    await flushPromises();
    expect(t.client.cancelTranslation).not.toHaveBeenCalled();
    expect(t.unit.ignoredIds().size).toBe(0);
  });

  it("a failing cancel counts as false and the start goes on", async () => {
    const t = setup();
    begin(t.unit);
    await flushPromises();
    t.start(0).resolve(answerFor(A));
    await flushPromises();
    t.client.cancelTranslation.mockRejectedValueOnce("gone");
    begin(t.unit);
    await flushPromises();
    expect(t.client.startTranslation).toHaveBeenCalledTimes(2);
  });
});

describe("two starts in quick succession", () => {
  it("the first answer, arriving after the second began, is ignored, cancelled and fails quietly", async () => {
    const t = setup();
    const first = begin(t.unit);
    await flushPromises();
    const second = begin(t.unit);
    await flushPromises();
    expect(t.client.startTranslation).toHaveBeenCalledTimes(2);

    t.start(1).resolve(answerFor(B));
    await flushPromises();
    t.emit(started(B));
    t.emit(chunk(B, 1, "second"));
    const before = t.state();

    t.start(0).resolve(answerFor(A));
    await flushPromises();
    expect(first.error).toEqual(REPLACED_START_ERROR);
    expect(second.value).toEqual(answerFor(B));
    expect(t.client.cancelTranslation).toHaveBeenCalledWith(A);
    expect(t.unit.ignoredIds().has(A)).toBe(true);
    expect(t.state()).toBe(before);
  });

  it("a failure of the overtaken start leaves the newer start's state alone", async () => {
    const t = setup();
    const first = begin(t.unit);
    await flushPromises();
    begin(t.unit);
    await flushPromises();
    t.start(0).reject({ code: "TRANSLATION_CANCELLED", message_key: "errors.translationCancelled", message: "x", retryable: false });
    await flushPromises();
    expect(first.settled).toBe(true);
    expect(t.state()).toMatchObject({ status: "starting", error: null });
  });

  // The first request's started event arrives before either answer: it takes the
  // view, and the second request's events are dropped. The first request was
  // replaced in the back end and never ends, so the newest answer has to win.
  it.each([
    ["the first answer arrives before the second", ["answerA", "answerB"]],
    ["the second answer arrives before the first", ["answerB", "answerA"]],
  ])("an older started that took the view gives way to the newest answer (%s)", async (_name, answers) => {
    const t = setup();
    const first = begin(t.unit);
    await flushPromises();
    const second = begin(t.unit);
    await flushPromises();

    t.emit(started(A, { model: "old-model" }));
    t.emit(chunk(A, 1, "stale text"));
    t.emit(started(B, { model: "new-model", target: "ja" }));
    t.emit(chunk(B, 1, "新しい"));
    expect(t.state()).toMatchObject({ requestId: A, content: "stale text" });

    for (const step of answers) {
      if (step === "answerA") t.start(0).resolve(answerFor(A));
      else t.start(1).resolve(answerFor(B, { model: "new-model", target_lang: "ja" }));
      await flushPromises();
    }

    expect(first.error).toEqual(REPLACED_START_ERROR);
    expect(second.value).toMatchObject({ request_id: B });
    expect(t.unit.ignoredIds().has(A)).toBe(true);
    expect(t.state()).toMatchObject({
      status: "streaming",
      requestId: B,
      sequence: 1,
      model: "new-model",
      targetLang: "ja",
      content: "新しい",
    });

    t.emit(chunk(A, 2, "more stale"));
    t.emit(chunk(B, 2, "訳"));
    t.emit(completed(B, 3, "新しい訳"));
    expect(t.state()).toMatchObject({ status: "completed", requestId: B, content: "新しい訳" });
  });

  it("an older started that took the view gives way even when the newer events come after the answer", async () => {
    const t = setup();
    begin(t.unit);
    await flushPromises();
    begin(t.unit);
    await flushPromises();
    t.emit(started(A));
    t.start(1).resolve(answerFor(B));
    await flushPromises();
    expect(t.state()).toMatchObject({ requestId: B, status: "starting", content: "" });
    t.emit(started(B));
    t.emit(chunk(B, 1, "ok"));
    expect(t.state()).toMatchObject({ requestId: B, status: "streaming", content: "ok" });
  });

  it("a start overtaken while its cancel is under way never reaches the back end", async () => {
    const t = setup();
    begin(t.unit);
    await flushPromises();
    t.start(0).resolve(answerFor(A));
    await flushPromises();

    const slowCancel = deferred<boolean>();
    t.client.cancelTranslation.mockReturnValueOnce(slowCancel.promise);
    const second = begin(t.unit);
    await flushPromises();
    const third = begin(t.unit);
    await flushPromises();
    expect(t.client.startTranslation).toHaveBeenCalledTimes(2);

    t.start(1).resolve(answerFor(C));
    await flushPromises();
    t.emit(started(C));
    slowCancel.resolve(true);
    await flushPromises();

    expect(second.error).toEqual(REPLACED_START_ERROR);
    expect(third.value).toMatchObject({ request_id: C });
    expect(t.client.startTranslation).toHaveBeenCalledTimes(2);
    expect(t.state()).toMatchObject({ requestId: C, status: "starting" });
  });
});

describe("dispose", () => {
  it("cancels whatever translation is current when starting with no id yet", async () => {
    const t = setup();
    const outcome = begin(t.unit);
    await flushPromises();
    t.unit.dispose();
    expect(t.client.cancelTranslation).toHaveBeenCalledWith(null);
    expect(t.unlisten).toHaveBeenCalled();

    t.start(0).resolve(answerFor(A));
    await flushPromises();
    expect(outcome.error).toEqual(REPLACED_START_ERROR);
  });

  it("cancels the followed request by id, and nothing when idle or finished", async () => {
    const t = setup();
    begin(t.unit);
    await flushPromises();
    t.start(0).resolve(answerFor(A));
    await flushPromises();
    t.unit.dispose();
    expect(t.client.cancelTranslation).toHaveBeenCalledWith(A);

    const idle = setup();
    idle.unit.dispose();
    expect(idle.client.cancelTranslation).not.toHaveBeenCalled();
  });
});

describe("chunks within one frame", () => {
  // A frame that comes when the test says.
  function manualFrame() {
    const frame = { due: null as (() => void) | null, run: () => {} };
    const task = (run: () => void) => ({
      schedule: () => void (frame.due = run),
      cancel: () => void (frame.due = null),
    });
    frame.run = () => {
      const due = frame.due;
      frame.due = null;
      due?.();
    };
    return { frame, task };
  }

  async function streaming() {
    const { frame, task } = manualFrame();
    const fake = fakeTranslationClient();
    const unit = useTranslationState({ client: fake.client, frameTask: task });
    const changes: string[] = [];
    watch(unit.state, (state) => changes.push(`${state.status}:${state.content}`), { flush: "sync" });
    begin(unit);
    await flushPromises();
    fake.start(0).resolve(answerFor(A));
    await flushPromises();
    fake.emit(started(A));
    changes.length = 0;
    return { ...fake, unit, frame, changes };
  }

  it("become one state change when the frame comes, in their order", async () => {
    const t = await streaming();
    t.emit(chunk(A, 1, "one "));
    t.emit(chunk(A, 2, "two "));
    t.emit(chunk(A, 2, "again "));
    t.emit(chunk(B, 3, "other "));
    t.emit(chunk(A, 4, "three"));
    expect(t.changes).toEqual([]);
    expect(t.unit.state.value).toMatchObject({ status: "starting", content: "" });
    t.frame.run();
    expect(t.changes).toEqual(["streaming:one two three"]);
    expect(t.unit.state.value.sequence).toBe(4);
    t.emit(chunk(A, 5, "!"));
    t.frame.run();
    expect(t.changes).toEqual(["streaming:one two three", "streaming:one two three!"]);
  });

  it("are applied before any other event and before a read of the whole text", async () => {
    const t = await streaming();
    t.emit(chunk(A, 1, "part"));
    expect(t.unit.current().content).toBe("part");
    t.emit(chunk(A, 2, " more"));
    t.emit(completed(A, 3, "part more."));
    expect(t.changes).toEqual(["streaming:part", "streaming:part more", "completed:part more."]);
    t.frame.run();
    expect(t.changes).toHaveLength(3);
  });

  it("waiting when a new start resets the view are not carried into it", async () => {
    const t = await streaming();
    t.emit(chunk(A, 1, "old"));
    begin(t.unit);
    await flushPromises();
    t.frame.run();
    expect(t.unit.state.value).toMatchObject({ status: "starting", requestId: null, content: "" });
  });
});
