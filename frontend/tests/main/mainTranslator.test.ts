import { afterEach, describe, expect, it, vi } from "vitest";
import { flushPromises } from "@vue/test-utils";
import { createBackendClient } from "@/api/backendClient";
import type { ActiveProviderStatus, AppPreferences, ProviderProfile } from "@/api/types";
import { createAppI18n } from "@/i18n";
import { useMainTranslator, type MainTranslatorOptions } from "@/views/MainTranslator/mainTranslator";
import { createFakeIpc, type FakeIpc } from "../support/fakeIpc";
import { answerFor, deferred, events } from "./support";

const A = "aaaaaaaa-0000-4000-8000-000000000001";

const profile = { id: "zhipu", display_name: "智谱 AI", model: "GLM-4-Flash" } as ProviderProfile;
const configured: ActiveProviderStatus = { configured: true, profile };
const preferences: AppPreferences = {
  theme: "dark",
  primary_target: "ja",
  secondary_target: "fr",
  locale: "zh-CN",
  hotkey_double_copy: true,
  hotkey_alt_space: true,
};

type Answer = unknown | ((args: Record<string, unknown>) => unknown);

function setup(answers: Record<string, Answer> = {}, options: Partial<MainTranslatorOptions> = {}) {
  const ipc: FakeIpc = createFakeIpc("main");
  const table: Record<string, Answer> = {
    get_main_pinned: false,
    get_app_preferences: preferences,
    get_active_provider_status: configured,
    start_translation: answerFor(A),
    cancel_translation: false,
    cancel_speech: false,
    ...answers,
  };
  ipc.invoke.mockImplementation(async (command, args) => {
    if (!(command in table)) return null;
    const answer = table[command];
    return typeof answer === "function" ? (answer as (a: Record<string, unknown>) => unknown)(args) : answer;
  });
  const i18n = createAppI18n("zh-CN");
  const targets = {
    primaryTarget: "zh-CN",
    secondaryTarget: "en",
    setPrimaryTarget(value: string) {
      this.primaryTarget = value;
    },
    setSecondaryTarget(value: string) {
      this.secondaryTarget = value;
    },
  };
  const notify = vi.fn();
  const keyTarget = new EventTarget();
  const addListener = vi.spyOn(keyTarget, "addEventListener");
  const page = useMainTranslator({
    t: (key, values) => (values ? i18n.global.t(key, values) : i18n.global.t(key)),
    preferences: targets,
    getContentHeight: () => 240,
    client: createBackendClient(() => ipc),
    isDesktop: () => true,
    notify,
    keyTarget: keyTarget as unknown as Window,
    focusTarget: { hasFocus: () => false },
    ...options,
  });
  const calls = (command: string) =>
    ipc.invoke.mock.calls.filter(([name]) => name === command).map(([, args]) => args);
  const commands = () => ipc.invoke.mock.calls.map(([name]) => name);
  const pressKey = (key: string) => keyTarget.dispatchEvent(Object.assign(new Event("keydown"), { key }));
  return { ipc, page, targets, notify, calls, commands, keyTarget, addListener, pressKey };
}

// The end of the current task, after everything it queued: what a page runs once the key
// event that started it has been dispatched.
function nextTask(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 0));
}

async function flushMicrotasks(): Promise<void> {
  for (let i = 0; i < 10; i += 1) await Promise.resolve();
}

let current: ReturnType<typeof setup> | null = null;
function start(...args: Parameters<typeof setup>) {
  current = setup(...args);
  return current;
}
afterEach(() => {
  current?.page.unmount();
  current = null;
});

describe("mount", () => {
  it("subscribes, reads the pin, the preferences and the provider, then listens for Escape and fits the window", async () => {
    const t = start({ get_active_provider_status: { configured: false, profile: null } });
    await t.page.mount();
    expect(t.ipc.listenedEvents().sort()).toEqual(
      ["main-show", "main-text-too-long", "provider-config-changed", "translation://event", "zarvi://window-focus"].sort(),
    );
    expect(t.commands()).toEqual(["get_main_pinned", "get_app_preferences", "get_active_provider_status", "resize_main_window"]);
    expect(t.calls("resize_main_window")).toEqual([{ height: 242 }]);
    expect([t.targets.primaryTarget, t.targets.secondaryTarget]).toEqual(["ja", "fr"]);
    expect(t.page.noProviderOpen.value).toBe(true);
    expect(t.addListener).toHaveBeenCalledWith("keydown", expect.any(Function), true);

    t.pressKey("Escape");
    await nextTask();
    expect(t.calls("hide_window")).toHaveLength(1);
  });

  // WebKitGTK hands a key the page left unhandled back to GTK once the page has answered it,
  // and skips the page for the next key press until GTK has it back; a window hidden by then
  // drops it, and the first key typed at the next show never reaches the page.
  it("hides on Escape only after the key's dispatch has returned, once for a burst", async () => {
    const t = start();
    await t.page.mount();
    t.pressKey("Escape");
    t.pressKey("Escape");
    await flushMicrotasks();
    expect(t.calls("hide_window")).toEqual([]);
    await nextTask();
    expect(t.calls("hide_window")).toHaveLength(1);

    t.pressKey("Escape");
    t.page.unmount();
    await nextTask();
    expect(t.calls("hide_window")).toHaveLength(1);
  });

  it("stops at the first failure with a load-failed toast and no Escape handler", async () => {
    const t = start({ get_app_preferences: () => Promise.reject({ code: "DB_OPERATION_FAILED", message: "数据库操作失败" }) });
    await t.page.mount();
    expect(t.notify).toHaveBeenCalledWith("读取配置失败：数据库操作失败", "error");
    expect(t.commands()).not.toContain("get_active_provider_status");
    expect(t.addListener).not.toHaveBeenCalled();
    t.pressKey("Escape");
    expect(t.commands()).not.toContain("hide_window");
  });

  it("does nothing outside the desktop shell", async () => {
    const t = start({}, { isDesktop: () => false });
    await t.page.mount();
    expect(t.ipc.invoke).not.toHaveBeenCalled();
    expect(t.ipc.listen).not.toHaveBeenCalled();
  });

  it("unmount cancels a loading translation, removes the listeners and the Escape handler", async () => {
    const pending = deferred<unknown>();
    const t = start({ start_translation: () => pending.promise });
    await t.page.mount();
    t.page.sourceText.value = "Hello";
    void t.page.translateAuto();
    await flushPromises();
    t.page.unmount();
    expect(t.calls("cancel_translation")).toEqual([{ requestId: null }]);
    await flushPromises();
    expect(t.ipc.listenedEvents()).toEqual([]);
    t.pressKey("Escape");
    expect(t.commands()).not.toContain("hide_window");
  });
});

describe("translating", () => {
  it("translates the trimmed text in the automatic mode with the preferred targets", async () => {
    const t = start({ start_translation: answerFor(A, { target_lang: "ja" }) });
    await t.page.mount();
    t.page.sourceText.value = "  Hello\n";
    await t.page.translateAuto();
    expect(t.calls("start_translation")).toEqual([
      { request: { text: "Hello", language: { mode: "auto", primary_target: "ja", secondary_target: "fr" } } },
    ]);
    expect(t.page.chosenTarget.value).toBe("ja");
  });

  it("translates nothing for blank text", async () => {
    const t = start();
    await t.page.mount();
    t.page.sourceText.value = " \n\t";
    await t.page.translateAuto();
    expect(t.calls("start_translation")).toEqual([]);
  });

  it("a new translation silences the speech", async () => {
    const speech = deferred<unknown>();
    const t = start({ start_speech: () => speech.promise });
    await t.page.mount();
    t.page.sourceText.value = "Hello";
    void t.page.toggleSourceSpeech();
    await flushPromises();
    expect(t.page.speech.loadingKey.value).toBe("source-original");
    await t.page.translateAuto();
    expect(t.page.speech.loadingKey.value).toBeNull();
    expect(t.calls("cancel_speech")).toEqual([{ requestId: null }]);
  });

  it.each([
    ["NO_ACTIVE_PROVIDER", true, "翻译失败：没有已启用的翻译服务商"],
    ["INVALID_PROVIDER_CONFIG", true, "翻译失败：没有已启用的翻译服务商"],
    ["DB_OPERATION_FAILED", false, "翻译失败：没有已启用的翻译服务商"],
    ["TRANSLATION_CANCELLED", false, null],
  ])("a %s start failure: dialog %s, toast %j", async (code, dialog, toast) => {
    const t = start({
      start_translation: () => Promise.reject({ code, message_key: "errors.x", message: "没有已启用的翻译服务商", retryable: false }),
    });
    await t.page.mount();
    t.page.sourceText.value = "Hello";
    await t.page.translateAuto();
    expect(t.page.noProviderOpen.value).toBe(dialog);
    if (toast) expect(t.notify).toHaveBeenCalledWith(toast, "error");
    else expect(t.notify).not.toHaveBeenCalled();
    expect(t.page.translation.state.value.error?.code).toBe(code);
  });
});

// The back end refuses arguments above 1 MiB: a text whose JSON string is longer than the
// limit (1 MiB less 1 KiB) is not sent, and the user reads why.
describe("a text too long to translate", () => {
  const LIMIT = 1047552;
  const tooLong = "文本过长，无法翻译：1.0 MB，上限为 1.0 MB。";

  it.each([
    ["at the limit", "a".repeat(LIMIT - 2), true],
    ["one byte above it", "a".repeat(LIMIT - 1), false],
    ["above it in UTF-8, not in characters", "é".repeat(LIMIT / 2), false],
    ["above it by its escapes", '"'.repeat(LIMIT / 2), false],
  ])("a typed text %s is %s sent", async (_name, text, sent) => {
    const t = start();
    await t.page.mount();
    t.page.sourceText.value = text;
    await t.page.translateAuto();
    expect(t.calls("start_translation")).toHaveLength(sent ? 1 : 0);
    if (sent) expect(t.notify).not.toHaveBeenCalled();
    else expect(t.notify).toHaveBeenCalledWith(tooLong, "error");
  });

  it("a new target language for a text too long sends nothing either", async () => {
    const t = start();
    await t.page.mount();
    t.page.sourceText.value = "Hello";
    await t.page.translateAuto();
    t.ipc.emit("translation://event", events.started(A));
    t.page.sourceText.value = "x".repeat(LIMIT);
    await t.page.chooseTarget("de");
    expect(t.calls("start_translation")).toHaveLength(1);
    expect(t.notify).toHaveBeenCalledWith(tooLong, "error");
  });

  it("a copied text the back end kept back is said, in the interface's language, and nothing else changes", async () => {
    const t = start();
    await t.page.mount();
    t.page.sourceText.value = "Hello";
    await t.page.translateAuto();
    t.ipc.emit("translation://event", events.started(A));
    t.ipc.emit("translation://event", events.chunk(A, 1, "你好"));
    await flushPromises();
    expect(t.page.translation.state.value.content).toBe("你好");
    const before = { text: t.page.sourceText.value, state: t.page.translation.state.value };
    t.ipc.emit("main-text-too-long", { bytes: 5452595, limit: LIMIT });
    await flushPromises();
    expect(t.notify).toHaveBeenCalledWith("文本过长，无法翻译：5.2 MB，上限为 1.0 MB。", "error");
    expect({ text: t.page.sourceText.value, state: t.page.translation.state.value }).toEqual(before);
    expect(t.calls("start_translation")).toHaveLength(1);
    expect(t.calls("cancel_translation")).toHaveLength(0);
  });

  it("is said in English in the English interface", () => {
    const i18n = createAppI18n("en");
    expect(i18n.global.t("translator.textTooLong", { size: "5.2 MB", limit: "1.0 MB" })).toBe(
      "The text is too long to translate: 5.2 MB, the limit is 1.0 MB.",
    );
  });
});

describe("choosing a target language", () => {
  it("before any detection changes only the chosen target", async () => {
    const t = start();
    await t.page.mount();
    t.page.sourceText.value = "Hello";
    await t.page.chooseTarget("de");
    expect(t.page.chosenTarget.value).toBe("de");
    expect(t.calls("start_translation")).toEqual([]);
  });

  it("after a translation retranslates the untrimmed text from the detected source into the code", async () => {
    const t = start({
      start_translation: (args: Record<string, unknown>) => {
        const language = (args.request as { language: { mode: string; target_lang?: string } }).language;
        return answerFor(A, { detected_source_lang: "en", target_lang: language.target_lang ?? "zh-CN" });
      },
    });
    await t.page.mount();
    t.page.sourceText.value = " Hello ";
    await t.page.translateAuto();
    expect(t.page.translation.state.value.detectedSourceLang).toBe("en");
    expect(t.page.chosenTarget.value).toBe("zh-CN");

    await t.page.chooseTarget("ko");
    expect(t.calls("start_translation")[1]).toEqual({
      request: { text: " Hello ", language: { mode: "specified", source_lang: "en", target_lang: "ko" } },
    });
    expect(t.page.chosenTarget.value).toBe("ko");
  });

  it("follows the target language that the started event reports", async () => {
    const t = start({ start_translation: () => new Promise(() => undefined) });
    await t.page.mount();
    t.page.sourceText.value = "Hello";
    void t.page.translateAuto();
    await flushPromises();
    t.ipc.emit("translation://event", events.started(A, { target: "ru" }));
    await flushPromises();
    expect(t.page.chosenTarget.value).toBe("ru");
  });

  it("does nothing more for an empty code or blank source", async () => {
    const t = start();
    await t.page.mount();
    t.page.sourceText.value = "Hello";
    await t.page.translateAuto();
    await t.page.chooseTarget("");
    t.page.sourceText.value = "  ";
    await t.page.chooseTarget("ko");
    expect(t.calls("start_translation")).toHaveLength(1);
  });
});

describe("main-show and the provider status", () => {
  it("fills the text box and translates, after the page was updated", async () => {
    const order: string[] = [];
    const t = start({}, { afterShow: () => void order.push("afterShow") });
    await t.page.mount();
    t.ipc.invoke.mockImplementation(async (command) => {
      order.push(command);
      return command === "start_translation" ? answerFor(A) : null;
    });
    t.ipc.emit("main-show", "  copied\n");
    await flushPromises();
    expect(t.page.sourceText.value).toBe("  copied\n");
    expect(order).toEqual(["afterShow", "start_translation"]);
  });

  it("blank text fills the text box, white space kept, and translates nothing", async () => {
    const t = start();
    await t.page.mount();
    t.ipc.emit("main-show", " \n ");
    await flushPromises();
    expect(t.page.sourceText.value).toBe(" \n ");
    expect(t.calls("start_translation")).toEqual([]);
  });

  it("a missing payload arrives as empty text", async () => {
    const t = start();
    await t.page.mount();
    t.page.sourceText.value = "old";
    t.ipc.emit("main-show", null);
    await flushPromises();
    expect(t.page.sourceText.value).toBe("");
  });

  it("refreshes on provider changes and window focus, opening and closing the dialog", async () => {
    let status: ActiveProviderStatus = configured;
    const t = start({ get_active_provider_status: () => status });
    await t.page.mount();
    expect(t.page.noProviderOpen.value).toBe(false);
    expect(t.page.providerProfile.value).toEqual(profile);

    status = { configured: false, profile: null };
    t.ipc.emit("provider-config-changed", "zhipu");
    await flushPromises();
    expect(t.page.noProviderOpen.value).toBe(true);
    expect(t.page.providerProfile.value).toBeNull();

    status = configured;
    t.ipc.emit("zarvi://window-focus", true);
    await flushPromises();
    expect(t.page.noProviderOpen.value).toBe(false);
  });

  it("a failed refresh after an event shows the message alone and changes nothing", async () => {
    const t = start();
    await t.page.mount();
    t.ipc.invoke.mockImplementation(async () => {
      throw { code: "DB_OPERATION_FAILED", message_key: "errors.db", message: "数据库忙", retryable: true };
    });
    t.ipc.emit("zarvi://window-focus", true);
    await flushPromises();
    expect(t.notify).toHaveBeenCalledWith("数据库忙", "error");
    expect(t.page.providerProfile.value).toEqual(profile);
  });

  it("an older provider answer arriving after a newer one is dropped", async () => {
    const first = deferred<ActiveProviderStatus>();
    let calls = 0;
    const t = start({
      // The mount's read, then a slow one, then a quick one.
      get_active_provider_status: () => (++calls === 2 ? first.promise : configured),
    });
    await t.page.mount();
    t.ipc.emit("provider-config-changed", "zhipu");
    t.ipc.emit("provider-config-changed", "zhipu");
    await flushPromises();
    first.resolve({ configured: false, profile: null });
    await flushPromises();
    expect(t.page.noProviderOpen.value).toBe(false);
  });
});

describe("the dialog, copy and speech", () => {
  it("go-to-settings closes the dialog and hides the window only when settings were shown", async () => {
    let fail = true;
    const t = start({ show_settings_window: () => (fail ? Promise.reject("no settings window") : null) });
    await t.page.mount();
    t.page.noProviderOpen.value = true;
    await t.page.goToSettings();
    expect(t.page.noProviderOpen.value).toBe(false);
    expect(t.calls("hide_window")).toEqual([]);
    expect(t.notify).toHaveBeenCalledWith("no settings window", "error");

    fail = false;
    await t.page.goToSettings();
    expect(t.calls("hide_window")).toHaveLength(1);
  });

  it("copies the translation and reports the result", async () => {
    const writeClipboard = vi.fn(async (_text: string) => undefined);
    const t = start({}, { writeClipboard });
    await t.page.mount();
    t.page.translation.receive(events.chunk(A, 1, "你好"));
    await t.page.copyResult();
    expect(writeClipboard).toHaveBeenCalledWith("你好");
    expect(t.notify).toHaveBeenLastCalledWith("已复制翻译内容", "info");

    writeClipboard.mockRejectedValueOnce(new DOMException("Write permission denied.", "NotAllowedError"));
    await t.page.copyResult();
    expect(t.notify).toHaveBeenLastCalledWith("复制失败：Write permission denied.", "error");
  });

  it("the two speech buttons speak the source text and the translation", async () => {
    const t = start({ start_speech: () => Promise.reject({ code: "SPEECH_SYNTHESIS_FAILED", message: "无音频" }) });
    await t.page.mount();
    t.page.sourceText.value = " source ";
    await t.page.toggleSourceSpeech();
    t.page.translation.receive(events.completed(A, 1, "result"));
    await t.page.toggleResultSpeech();
    expect(t.calls("start_speech")).toEqual([{ text: "source" }, { text: "result" }]);
    expect(t.notify).toHaveBeenCalledWith("语音合成失败：无音频", "error");
  });
});

describe("focus and visibility", () => {
  it("a focus gain with no translation running puts the caret in the source box", async () => {
    const focusSource = vi.fn();
    const t = start({ start_translation: () => new Promise(() => undefined) }, { focusSource });
    await t.page.mount();

    // Rows: what the window reports, then how often the box has been focused so far.
    t.ipc.emit("zarvi://window-focus", false);
    expect(focusSource).toHaveBeenCalledTimes(0);
    t.ipc.emit("zarvi://window-focus", true);
    expect(focusSource).toHaveBeenCalledTimes(1);

    t.page.noProviderOpen.value = true;
    t.ipc.emit("zarvi://window-focus", true);
    expect(focusSource).toHaveBeenCalledTimes(1);
    t.page.noProviderOpen.value = false;

    t.page.sourceText.value = "Hello";
    void t.page.translateAuto();
    await flushPromises();
    expect(t.page.translation.isLoading.value).toBe(true);
    t.ipc.emit("zarvi://window-focus", true);
    expect(focusSource).toHaveBeenCalledTimes(1);
  });

  // The window took the focus while the page was still starting: its event came before the
  // view listened, so the view puts the caret in the box once it is ready.
  it("a view that mounts in a window already focused puts the caret in the source box", async () => {
    for (const [focused, times] of [[true, 1], [false, 0]] as const) {
      const focusSource = vi.fn();
      const t = start({}, { focusSource, focusTarget: { hasFocus: () => focused } });
      await t.page.mount();
      expect(focusSource, `window focused: ${focused}`).toHaveBeenCalledTimes(times);
    }
  });

  it("hiding the window stops the speech", async () => {
    const visibility = Object.assign(new EventTarget(), { visibilityState: "visible" as DocumentVisibilityState });
    const t = start({ start_speech: () => new Promise(() => undefined) }, {
      visibilityTarget: visibility as unknown as Document,
    });
    await t.page.mount();
    t.page.sourceText.value = "speak";
    void t.page.toggleSourceSpeech();
    await flushPromises();
    expect(t.page.speech.loadingKey.value).toBe("source-original");

    visibility.dispatchEvent(new Event("visibilitychange"));
    expect(t.page.speech.loadingKey.value).toBe("source-original");
    visibility.visibilityState = "hidden";
    visibility.dispatchEvent(new Event("visibilitychange"));
    await flushPromises();
    expect(t.page.speech.loadingKey.value).toBeNull();
    expect(t.calls("cancel_speech")).toEqual([{ requestId: null }]);
  });
});
