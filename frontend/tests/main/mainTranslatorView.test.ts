import { afterEach, describe, expect, it, vi } from "vitest";
import { flushPromises, mount, type VueWrapper } from "@vue/test-utils";
import { createPinia } from "pinia";
import type { ActiveProviderStatus, ProviderProfile } from "@/api/types";
import { createAppI18n, selectableTargetLanguages } from "@/i18n";
import { installEarlyKeyHold, takeEarlyKeys } from "@/lib/earlyKeys";
import MainTranslator from "@/views/MainTranslator.vue";
import { installFakeIpc, removeFakeIpc, type FakeIpc } from "../support/fakeIpc";
import { answerFor, deferred, events } from "./support";

const A = "aaaaaaaa-0000-4000-8000-000000000001";
const HTML = '<img src="x" onerror="window.__pwned = 1"><b>bold</b>';

type Answer = unknown | ((args: Record<string, unknown>) => unknown);

let wrapper: VueWrapper | null = null;

async function mountView(answers: Record<string, Answer> = {}) {
  const ipc: FakeIpc = installFakeIpc("main");
  const table: Record<string, Answer> = {
    get_main_pinned: false,
    get_app_preferences: {
      theme: "dark",
      primary_target: "zh-CN",
      secondary_target: "en",
      locale: "zh-CN",
      hotkey_double_copy: true,
      hotkey_alt_space: true,
    },
    get_active_provider_status: {
      configured: true,
      profile: { id: "zhipu", display_name: "智谱 AI", model: "GLM-4-Flash" } as ProviderProfile,
    } satisfies ActiveProviderStatus,
    start_translation: () => new Promise(() => undefined),
    ...answers,
  };
  ipc.invoke.mockImplementation(async (command, args) => {
    const answer = table[command];
    return typeof answer === "function" ? (answer as (a: Record<string, unknown>) => unknown)(args) : (answer ?? null);
  });
  wrapper = mount(MainTranslator, {
    attachTo: document.body,
    global: { plugins: [createPinia(), createAppI18n("zh-CN")] },
  });
  await flushPromises();
  const calls = (command: string) => ipc.invoke.mock.calls.filter(([name]) => name === command).map(([, a]) => a);
  return { ipc, view: wrapper, calls };
}

afterEach(() => {
  takeEarlyKeys();
  wrapper?.unmount();
  wrapper = null;
  removeFakeIpc();
  document.body.innerHTML = "";
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("MainTranslator keyboard", () => {
  it("Enter translates without a line break; Shift+Enter keeps the text box's own behaviour", async () => {
    const { view, calls } = await mountView();
    const textarea = view.get('[data-testid="source-textarea"]');
    await textarea.setValue("Hello");

    const shifted = new KeyboardEvent("keydown", { key: "Enter", shiftKey: true, bubbles: true, cancelable: true });
    textarea.element.dispatchEvent(shifted);
    expect(shifted.defaultPrevented).toBe(false);
    await flushPromises();
    expect(calls("start_translation")).toHaveLength(0);

    const enter = new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true });
    textarea.element.dispatchEvent(enter);
    expect(enter.defaultPrevented).toBe(true);
    await flushPromises();
    expect(calls("start_translation")).toEqual([
      { request: { text: "Hello", language: { mode: "auto", primary_target: "zh-CN", secondary_target: "en" } } },
    ]);

    // Loading: the button is disabled, but Enter still starts a new translation.
    expect(view.get('[data-testid="translate-button"]').attributes("disabled")).toBeDefined();
    await textarea.trigger("keydown", { key: "Enter", ctrlKey: true });
    await flushPromises();
    expect(calls("start_translation")).toHaveLength(2);
  });

  it("Escape hides the window, also while the no-provider dialog is open", async () => {
    const { calls } = await mountView({ get_active_provider_status: { configured: false, profile: null } });
    const dialog = document.querySelector('[data-slot="dialog-content"]');
    expect(dialog?.textContent).toContain("需要配置服务商");
    const focused = (document.activeElement ?? document.body) as HTMLElement;
    focused.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true }));
    await flushPromises();
    expect(calls("hide_window")).toHaveLength(1);
  });

  it("Escape is no longer handled after unmount", async () => {
    const { calls } = await mountView();
    wrapper!.unmount();
    wrapper = null;
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
    await flushPromises();
    expect(calls("hide_window")).toHaveLength(0);
  });
});

// The keys typed between the window's show and the view's mount: held by the page, then the view's.
describe("MainTranslator and the keys typed before it was there", () => {
  function typeKey(key: string): KeyboardEvent {
    const event = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true });
    (document.activeElement ?? document.body).dispatchEvent(event);
    return event;
  }

  it.each([
    ["a provider is enabled", { configured: true, profile: { id: "zhipu", display_name: "智谱 AI" } }],
    ["no provider is enabled (the dialog opens)", { configured: false, profile: null }],
  ])("go into the source box as it mounts when %s; then no key is held", async (_name, status) => {
    installEarlyKeyHold();
    expect(["h", "i", " ", "x"].map(typeKey).every((event) => event.defaultPrevented)).toBe(true);
    const { view } = await mountView({ get_active_provider_status: status });
    const box = view.get('[data-testid="source-textarea"]').element as HTMLTextAreaElement;
    expect(box.value).toBe("hi x");
    expect(takeEarlyKeys()).toBe("");
    if (status.configured) {
      expect(document.activeElement).toBe(box);
      expect([box.selectionStart, box.selectionEnd]).toEqual([4, 4]);
    } else {
      // The dialog's buttons have the focus: Space is theirs (it presses a focused button).
      const buttons = ["go-to-settings-button", "later-button"].map(
        (id) => document.querySelector<HTMLElement>(`[data-testid="${id}"]`)!,
      );
      for (const button of buttons) {
        button.focus();
        expect(document.activeElement).toBe(button);
        expect(typeKey(" ").defaultPrevented).toBe(false);
      }
    }
  });

  it("keeps what is typed into the box while the view still loads: the end of the mount selects nothing", async () => {
    const status = deferred<ActiveProviderStatus>();
    installEarlyKeyHold();
    typeKey("a");
    const { view } = await mountView({ get_active_provider_status: () => status.promise });
    const box = view.get('[data-testid="source-textarea"]').element as HTMLTextAreaElement;
    expect(document.activeElement).toBe(box);
    box.setRangeText("bc", box.selectionStart, box.selectionEnd, "end");
    box.dispatchEvent(new Event("input", { bubbles: true }));
    status.resolve({ configured: true, profile: { id: "zhipu", display_name: "智谱 AI" } as ProviderProfile });
    await flushPromises();
    expect(box.value).toBe("abc");
    expect([box.selectionStart, box.selectionEnd]).toEqual([3, 3]);
  });
});

describe("MainTranslator display", () => {
  it("renders provider, server and streamed texts as text, never as markup", async () => {
    const { ipc, view } = await mountView({
      get_active_provider_status: {
        configured: true,
        profile: { id: "custom", display_name: HTML, model: "m" } as ProviderProfile,
      },
    });
    await view.get('[data-testid="source-textarea"]').setValue("Hello");
    await view.get('[data-testid="translate-button"]').trigger("click");
    await flushPromises();
    ipc.emit("translation://event", events.started(A, { model: HTML, source: "th" }));
    ipc.emit("translation://event", events.chunk(A, 1, HTML));
    ipc.emit("translation://event", events.failed(A, 2, { message: HTML }));
    await flushPromises();

    expect(view.get('[data-testid="result-text"]').text()).toBe(HTML);
    expect(view.get('[data-testid="provider-line"]').text()).toBe(HTML);
    expect(view.get('[data-testid="model-line"]').text()).toBe(HTML);
    expect(view.get('[data-testid="error-alert"]').text()).toContain(HTML);
    expect(view.get('[data-testid="detected-language"]').text()).toBe("th");
    expect(view.find("img").exists()).toBe(false);
    expect(view.find("b").exists()).toBe(false);
    expect((window as { __pwned?: number }).__pwned).toBeUndefined();
  });

  it("shows the typing indicator while waiting, the result actions once done", async () => {
    const { ipc, view } = await mountView({ start_translation: answerFor(A) });
    expect(view.get('[data-testid="detected-language"]').text()).toBe("...");
    expect(view.get('[data-testid="target-select"]').text()).toBe("...");
    await view.get('[data-testid="source-textarea"]').setValue("Hello");
    await view.get('[data-testid="translate-button"]').trigger("click");
    await flushPromises();
    expect(view.find('[data-testid="typing-indicator"]').exists()).toBe(true);
    expect(view.get('[data-testid="status-dot"]').attributes("data-status")).toBe("starting");

    ipc.emit("translation://event", events.started(A));
    ipc.emit("translation://event", events.chunk(A, 1, "你"));
    await flushPromises();
    expect(view.find('[data-testid="typing-indicator"]').exists()).toBe(false);
    expect(view.find('[data-testid="copy-button"]').exists()).toBe(false);

    ipc.emit("translation://event", events.completed(A, 2, "你好"));
    await flushPromises();
    expect(view.get('[data-testid="result-text"]').text()).toBe("你好");
    expect(view.get('[data-testid="status-dot"]').classes()).toContain("bg-emerald-500");
    expect(view.find('[data-testid="copy-button"]').exists()).toBe(true);
    expect(view.get('[data-testid="detected-language"]').text()).toBe("英语");
    expect(view.get('[data-testid="target-select"]').text()).toBe("简体中文");
    expect(view.get('[data-testid="provider-line"]').text()).toBe("智谱 AI");
  });

  // Pieces of every kind a model streams: plain words, CJK, line breaks, blanks, emoji
  // split from nothing, markup-looking text and an empty piece.
  const piece = (i: number) => ["Hello ", "世界", "\n", "  ", "😀", "<b>", "", `#${i}`][i % 8];

  it("shows exactly the streamed text after a long fast stream, appended to one text node", async () => {
    const { ipc, view } = await mountView({ start_translation: answerFor(A) });
    await view.get('[data-testid="source-textarea"]').setValue("Hello");
    await view.get('[data-testid="translate-button"]').trigger("click");
    await flushPromises();
    ipc.emit("translation://event", events.started(A));

    let expected = "";
    let sequence = 0;
    const streamed = () => view.get('[data-testid="streamed-text"]').element;
    ipc.emit("translation://event", events.chunk(A, ++sequence, "first"));
    expected += "first";
    await flushPromises();
    const node = streamed().firstChild;
    // Bursts of many events in one go (as one script from the shell), then single ones.
    for (const burst of [500, 1, 2000, 1, 1, 300]) {
      for (let i = 0; i < burst; i += 1) {
        const text = piece(sequence);
        ipc.emit("translation://event", events.chunk(A, ++sequence, text));
        expected += text;
      }
      await flushPromises();
      expect(view.get('[data-testid="result-text"]').text()).toBe(expected.trim());
      expect(streamed().textContent).toBe(expected);
    }
    expect(streamed().childNodes).toHaveLength(1);
    expect(streamed().firstChild).toBe(node);
    expect(view.get('[data-testid="status-dot"]').attributes("data-status")).toBe("streaming");
  });

  it("follows the end of the streamed text in the frame that shows it, not one frame later", async () => {
    const frames: FrameRequestCallback[] = [];
    vi.stubGlobal("requestAnimationFrame", (callback: FrameRequestCallback) => frames.push(callback));
    vi.stubGlobal("cancelAnimationFrame", () => undefined);
    const runFrame = async () => {
      for (const callback of frames.splice(0)) callback(performance.now());
      await flushPromises();
    };
    const { ipc, view } = await mountView({ start_translation: answerFor(A) });
    await view.get('[data-testid="source-textarea"]').setValue("Hello");
    await view.get('[data-testid="translate-button"]').trigger("click");
    await flushPromises();
    ipc.emit("translation://event", events.started(A));
    await runFrame();
    const body = view.get('[data-testid="result-body"]').element as HTMLElement;
    Object.defineProperty(body, "scrollHeight", { configurable: true, value: 900 });

    ipc.emit("translation://event", events.chunk(A, 1, "one"));
    ipc.emit("translation://event", events.chunk(A, 2, " two"));
    await flushPromises();
    expect(body.scrollTop).toBe(0);
    await runFrame();
    expect(view.get('[data-testid="streamed-text"]').element.textContent).toBe("one two");
    expect(body.scrollTop).toBe(900);
  });

  it.each([
    ["completed", (seq: number) => events.completed(A, seq, "cleaned text"), "cleaned text", "completed"],
    ["failed", (seq: number) => events.failed(A, seq), "one two three", "failed"],
    ["cancelled", () => events.cancelled(A), "one two three", "cancelled"],
  ])("keeps the last chunk that arrives in one burst with %s", async (_name, terminal, shown, status) => {
    const { ipc, view } = await mountView({ start_translation: answerFor(A) });
    await view.get('[data-testid="source-textarea"]').setValue("Hello");
    await view.get('[data-testid="translate-button"]').trigger("click");
    await flushPromises();
    ipc.emit("translation://event", events.started(A));
    ipc.emit("translation://event", events.chunk(A, 1, "one"));
    await flushPromises();
    ipc.emit("translation://event", events.chunk(A, 2, " two"));
    ipc.emit("translation://event", events.chunk(A, 3, " three"));
    ipc.emit("translation://event", terminal(4));
    await flushPromises();
    expect(view.get('[data-testid="streamed-text"]').text()).toBe(shown);
    expect(view.get('[data-testid="status-dot"]').attributes("data-status")).toBe(status);
  });

  it("hides the result card with no provider, nothing loading and no text", async () => {
    const { view } = await mountView({ get_active_provider_status: { configured: false, profile: null } });
    expect(view.find('[data-testid="result-card"]').exists()).toBe(false);
    expect(view.get('[data-testid="translate-button"]').attributes("disabled")).toBeDefined();
  });

  it("builds the target menu's items when it first opens; a pick shows in the trigger", async () => {
    const { view } = await mountView();
    const options = () => [...document.querySelectorAll<HTMLElement>('[role="option"]')];
    const trigger = view.get('[data-testid="target-select"]');
    await trigger.trigger("keydown", { key: "Enter" });
    await flushPromises();
    expect(options().map((option) => option.textContent?.trim())).toEqual(selectableTargetLanguages.map((option) => option.label));
    const japanese = options().find((option) => option.textContent?.includes("日语"));
    japanese!.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true }));
    await flushPromises();
    expect(trigger.text()).toBe("日语");
  });

  it("pin shows its state in the icon, tint and tooltip", async () => {
    const { view, calls } = await mountView();
    const pin = view.get('[data-testid="pin-button"]');
    expect(pin.attributes("title")).toBe("固定窗口");
    await pin.trigger("click");
    await flushPromises();
    expect(calls("set_main_pinned")).toEqual([{ pinned: true }]);
    expect(pin.attributes("title")).toBe("取消固定");
    expect(pin.classes()).toContain("text-primary");
  });
});

describe("MainTranslator window", () => {
  it("drags the window from the header, not from its buttons", async () => {
    const { ipc, view } = await mountView();
    await view.get('[data-testid="drag-region"] span').trigger("mousedown", { button: 0 });
    expect(ipc.window.startDragging).toHaveBeenCalledTimes(1);
    await view.get('[data-testid="pin-button"]').trigger("mousedown", { button: 0 });
    await view.get('[data-testid="drag-region"]').trigger("mousedown", { button: 2 });
    await view.get('[data-testid="source-textarea"]').trigger("mousedown", { button: 0 });
    expect(ipc.window.startDragging).toHaveBeenCalledTimes(1);
  });

  it("fits the window to the card 20 ms after the last change", async () => {
    const { view, calls } = await mountView();
    Object.defineProperty(view.get('[data-testid="main-container"]').element, "scrollHeight", {
      configurable: true,
      value: 333,
    });
    const before = calls("resize_main_window").length;
    vi.useFakeTimers();
    const textarea = view.get('[data-testid="source-textarea"]');
    await textarea.setValue("a");
    await textarea.setValue("ab");
    await textarea.setValue("abc");
    await vi.advanceTimersByTimeAsync(19);
    expect(calls("resize_main_window")).toHaveLength(before);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls("resize_main_window").slice(before)).toEqual([{ height: 335 }]);
  });

  it("says that the window grows while a translation loads, not while the language list is open", async () => {
    const { ipc, view, calls } = await mountView({ start_translation: answerFor(A) });
    const growing = () => calls("set_main_window_growing").map((args) => args.growing);
    await view.get('[data-testid="source-textarea"]').setValue("Hello");
    expect(growing()).toEqual([]);
    await view.get('[data-testid="translate-button"]').trigger("click");
    await flushPromises();
    ipc.emit("translation://event", events.started(A));
    ipc.emit("translation://event", events.chunk(A, 1, "你"));
    await flushPromises();
    expect(growing()).toEqual([true]);

    // The list places itself within the window's own height.
    const trigger = view.get('[data-testid="target-select"]');
    await trigger.trigger("keydown", { key: "Enter" });
    await flushPromises();
    expect(document.querySelector('[role="listbox"]')).not.toBeNull();
    expect(growing()).toEqual([true, false]);
    document.activeElement!.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true }));
    await flushPromises();
    expect(growing()).toEqual([true, false, true]);

    ipc.emit("translation://event", events.completed(A, 2, "你好"));
    await flushPromises();
    expect(growing()).toEqual([true, false, true, false]);
  });

  it("fits the text box to its text on input", async () => {
    const { view } = await mountView();
    const textarea = view.get('[data-testid="source-textarea"]');
    Object.defineProperty(textarea.element, "scrollHeight", { configurable: true, value: 64 });
    await textarea.setValue("one\ntwo\nthree");
    expect((textarea.element as HTMLTextAreaElement).style.height).toBe("64px");
  });
});

describe("MainTranslator focus and long text", () => {
  it("a focus gain selects the source text so that typing replaces it", async () => {
    const { ipc, view } = await mountView();
    const textarea = view.get('[data-testid="source-textarea"]').element as HTMLTextAreaElement;
    await view.get('[data-testid="source-textarea"]').setValue("old text");
    (document.activeElement as HTMLElement | null)?.blur();
    ipc.emit("zarvi://window-focus", true);
    await flushPromises();
    expect(document.activeElement).toBe(textarea);
    expect([textarea.selectionStart, textarea.selectionEnd]).toEqual([0, "old text".length]);
  });

  it("lays out right-to-left text by its own direction", async () => {
    const { view } = await mountView();
    expect(view.get('[data-testid="source-textarea"]').attributes("dir")).toBe("auto");
    expect(view.get('[data-testid="result-text"]').attributes("dir")).toBe("auto");
  });

  // The result's dashed frame is drawn by an element inside the text's box; it must add
  // nothing to the text (which its direction is taken from, with dir="auto"), whatever the
  // direction of the text streamed, and a new translation shows its own text alone.
  it("shows exactly the streamed text inside the result's frame, right to left and after a new start", async () => {
    const B = "bbbbbbbb-0000-4000-8000-000000000002";
    const ids = [A, B];
    const { ipc, view } = await mountView({ start_translation: () => answerFor(ids.shift()!) });
    const text = view.get('[data-testid="result-text"]');
    const translate = async (source: string, id: string, pieces: string[]) => {
      await view.get('[data-testid="source-textarea"]').setValue(source);
      await view.get('[data-testid="translate-button"]').trigger("click");
      await flushPromises();
      ipc.emit("translation://event", events.started(id));
      pieces.forEach((piece, i) => ipc.emit("translation://event", events.chunk(id, i + 1, piece)));
      await flushPromises();
    };

    const arabic = ["مرحبا", " ", "بالعالم", "\n", "سطر ثان "];
    await translate("Hello world", A, arabic);
    expect(text.element.textContent).toBe(arabic.join(""));
    const sides = text.get(".dashed-frame-sides");
    expect(sides.attributes("aria-hidden")).toBe("true");
    expect(sides.element.childNodes).toHaveLength(0);
    ipc.emit("translation://event", events.completed(A, arabic.length + 1, arabic.join("")));
    await flushPromises();

    const hebrew = ["שלום", " ", "עולם"];
    await translate("Hello again", B, hebrew);
    expect(text.element.textContent).toBe(hebrew.join(""));
    expect(text.attributes("dir")).toBe("auto");
  });

  it("shows a fade while the card holds more below what the window shows", async () => {
    const { view } = await mountView();
    const card = view.get('[data-testid="main-container"]').element as HTMLElement;
    const metrics = (scrollTop: number) => {
      Object.defineProperty(card, "clientHeight", { configurable: true, value: 600 });
      Object.defineProperty(card, "scrollHeight", { configurable: true, value: 900 });
      card.scrollTop = scrollTop;
      card.dispatchEvent(new Event("scroll"));
    };
    expect(view.find('[data-testid="scroll-cue"]').exists()).toBe(false);
    metrics(0);
    await flushPromises();
    expect(view.find('[data-testid="scroll-cue"]').exists()).toBe(true);
    metrics(300);
    await flushPromises();
    expect(view.find('[data-testid="scroll-cue"]').exists()).toBe(false);
  });
});
