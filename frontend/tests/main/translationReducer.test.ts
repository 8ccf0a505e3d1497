import { describe, expect, it } from "vitest";
import type { TranslationEvent } from "@/api/types";
import {
  eventSequence,
  idleState,
  reduceTranslationEvent,
  type TranslationViewState,
} from "@/views/MainTranslator/translationState";
import { events } from "./support";

const A = "3f2b8c1e-5d47-4a9b-9e21-7c0d4b6a8f13";
const B = "9a7d1c22-0b3e-4f5a-8c6d-1e2f3a4b5c6d";
const { started, chunk, completed, failed, cancelled } = events;

function afterStart(): TranslationViewState {
  return { ...idleState(), status: "starting" };
}

function run(order: TranslationEvent[], from: TranslationViewState = afterStart()) {
  return order.reduce(reduceTranslationEvent, from);
}

describe("reduceTranslationEvent", () => {
  it.each<[string, TranslationEvent[], Partial<TranslationViewState>]>([
    [
      "a whole stream",
      [started(A), chunk(A, 1, "你"), chunk(A, 2, "好"), completed(A, 3, "你好。")],
      { status: "completed", requestId: A, sequence: 3, content: "你好。" },
    ],
    ["started alone keeps starting", [started(A)], { status: "starting", requestId: A, sequence: 0, content: "" }],
    ["a chunk moves to streaming", [started(A), chunk(A, 1, "x")], { status: "streaming", content: "x" }],
    [
      "completed replaces the streamed text even when it differs",
      [started(A), chunk(A, 1, "Hello "), chunk(A, 2, "world"), completed(A, 3, "Hello, world.")],
      { status: "completed", content: "Hello, world." },
    ],
    ["no chunk, then completed at 1", [started(A), completed(A, 1, "")], { status: "completed", sequence: 1 }],
    ["a repeated sequence is dropped", [started(A), chunk(A, 1, "a"), chunk(A, 1, "a")], { content: "a", sequence: 1 }],
    ["a lower sequence is dropped", [started(A), chunk(A, 2, "b"), chunk(A, 1, "a")], { content: "b", sequence: 2 }],
    [
      "another request's chunk changes nothing while one is followed",
      [started(A), chunk(B, 1, "other")],
      { requestId: A, status: "starting", content: "" },
    ],
    [
      "with no request followed, the first event takes the view",
      [chunk(A, 1, "early")],
      { requestId: A, status: "streaming", content: "early" },
    ],
    [
      "nothing after completed",
      [started(A), completed(A, 1, "done"), chunk(A, 2, "late"), failed(A, 3), cancelled(A)],
      { status: "completed", content: "done", error: null },
    ],
    [
      "failed keeps the streamed text and sets the error",
      [started(A), chunk(A, 1, "partial"), failed(A, 2)],
      { status: "failed", content: "partial", sequence: 2 },
    ],
    [
      "cancelled ends a stream; a chunk still under way is dropped",
      [started(A), chunk(A, 1, "one"), cancelled(A), chunk(A, 2, "two")],
      { status: "cancelled", content: "one" },
    ],
    [
      "cancelled overtaking started ends the translation; the late started is dropped",
      [cancelled(A), started(A)],
      { status: "cancelled", requestId: A, provider: "" },
    ],
    [
      "cancelled of another request changes nothing while one is followed",
      [started(A), cancelled(B)],
      { status: "starting", requestId: A },
    ],
  ])("%s", (_name, order, expected) => {
    expect(run(order)).toMatchObject(expected);
  });

  it("takes the four fields of started and clears an old error", () => {
    const before = { ...afterStart(), error: { code: "X", message_key: "k", message: "m", retryable: false } };
    const state = run([started(A, { provider: "claude", model: "m1", source: "ja", target: "en" })], before);
    expect(state).toMatchObject({ provider: "claude", model: "m1", detectedSourceLang: "ja", targetLang: "en", error: null });
  });

  it("stores the failed event's error record", () => {
    const state = run([started(A), failed(A, 1, { code: "TRANSLATION_FAILED", message: "上游错误" })]);
    expect(state.error).toEqual({
      code: "TRANSLATION_FAILED",
      message_key: "errors.translationFailed",
      message: "上游错误",
      retryable: true,
    });
  });

  it("returns the same object for a dropped event and a new one for an applied event", () => {
    const state = run([started(A)]);
    expect(reduceTranslationEvent(state, chunk(B, 1, "x"))).toBe(state);
    expect(reduceTranslationEvent(state, { type: "unknown", data: { request_id: A, sequence: 5 } } as never)).toBe(state);
    const next = reduceTranslationEvent(state, chunk(A, 1, "x"));
    expect(next).not.toBe(state);
    expect(state.content).toBe("");
  });

  it("drops events without a request id or a numeric sequence", () => {
    const state = run([started(A)]);
    expect(reduceTranslationEvent(state, { type: "chunk", data: { sequence: 1, content: "x" } } as never)).toBe(state);
    expect(reduceTranslationEvent(state, { type: "chunk", data: { request_id: A, content: "x" } } as never)).toBe(state);
    expect(reduceTranslationEvent(state, null as never)).toBe(state);
  });
});

describe("the cancelled sequence", () => {
  it("arrives as a finite number above every other sequence", () => {
    const sequence = eventSequence(cancelled(A));
    expect(sequence).toBe(1.8446744073709552e19);
    expect(Number.isFinite(sequence)).toBe(true);
    expect(sequence!).toBeGreaterThan(Number.MAX_SAFE_INTEGER);
    expect(sequence!).toBeGreaterThan(2 ** 63);
  });

  it("ends a stream that had many chunks, and an equal sequence afterwards is still dropped", () => {
    const state = run([started(A), chunk(A, 2 ** 53, "big"), cancelled(A)]);
    expect(state.status).toBe("cancelled");
    const reopened = { ...state, status: "streaming" as const };
    expect(reduceTranslationEvent(reopened, cancelled(A))).toBe(reopened);
  });
});
