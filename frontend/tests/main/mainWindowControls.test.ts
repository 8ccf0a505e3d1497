import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { flushPromises } from "@vue/test-utils";
import type { Unlisten } from "@/bridge/ipc";
import { useMainWindowControls, type MainWindowControlsOptions } from "@/views/MainTranslator/mainWindowControls";
import { deferred } from "./support";

type Handler = (payload: unknown) => void;

function setup(overrides: Partial<MainWindowControlsOptions> = {}) {
  const handlers = new Map<string, Handler>();
  const unlisten = new Map<string, ReturnType<typeof vi.fn<Unlisten>>>();
  const listener = (name: string) =>
    vi.fn(async (handler: Handler) => {
      handlers.set(name, handler);
      const fn = vi.fn<Unlisten>(() => handlers.delete(name));
      unlisten.set(name, fn);
      return fn;
    });
  const client = {
    getMainPinned: vi.fn(async () => false),
    setMainPinned: vi.fn(async (_pinned: boolean) => null),
    showSettingsWindow: vi.fn(async () => null),
    hideWindow: vi.fn(async () => null),
    resizeMainWindow: vi.fn(async (_height: number) => null),
    setMainWindowGrowing: vi.fn(async (_growing: boolean) => null),
    listenMainShow: listener("main-show"),
    listenProviderConfigChanged: listener("provider-config-changed"),
    listenWindowFocus: listener("focus"),
  };
  let height: number | null = 300;
  const notify = vi.fn();
  const onProviderRefresh = vi.fn();
  const onShow = vi.fn();
  const controls = useMainWindowControls({
    client: client as never,
    notify,
    getContentHeight: () => height,
    onProviderRefresh,
    onShow,
    describeError: (reason) => `described(${String((reason as { message?: string }).message ?? reason)})`,
    messages: { pinned: () => "pinned!", unpinned: () => "unpinned!", operationFailed: (text) => `failed: ${text}` },
    ...overrides,
  });
  return {
    controls,
    client,
    notify,
    onProviderRefresh,
    onShow,
    handlers,
    unlisten,
    setHeight: (value: number | null) => (height = value),
  };
}

describe("growing", () => {
  it("is sent when it changes, again after a failure or at a show while growing, and ended by dispose", async () => {
    const t = setup();
    await t.controls.install();
    const sent = () => t.client.setMainWindowGrowing.mock.calls.map(([growing]) => growing);
    t.controls.setGrowing(true);
    t.controls.setGrowing(true);
    t.controls.setGrowing(false);
    t.controls.setGrowing(false);
    await flushPromises();
    expect(sent()).toEqual([true, false]);

    t.client.setMainWindowGrowing.mockRejectedValueOnce("no window");
    t.controls.setGrowing(true); // fails
    await flushPromises();
    t.controls.setGrowing(true); // tried again
    await flushPromises();
    expect(sent().slice(2)).toEqual([true, true]);

    // The window may be shown on another monitor: the page's height is asked for again.
    t.handlers.get("main-show")!("text");
    await flushPromises();
    expect(sent().slice(4)).toEqual([true]);
    t.controls.setGrowing(true);
    await flushPromises();
    expect(sent()).toHaveLength(5);

    t.controls.dispose();
    t.controls.setGrowing(true);
    await flushPromises();
    expect(sent().slice(5)).toEqual([false]);
  });

  it("a page that was not growing sends nothing at a show or at dispose", async () => {
    const t = setup();
    await t.controls.install();
    t.controls.setGrowing(false);
    t.handlers.get("main-show")!("text");
    t.controls.dispose();
    await flushPromises();
    expect(t.client.setMainWindowGrowing.mock.calls).toEqual([[false]]);
  });
});

describe("resize debounce", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("a burst of changes resizes once, 20 ms after the last one, with the height plus 2", async () => {
    const t = setup();
    t.controls.scheduleResize();
    await vi.advanceTimersByTimeAsync(15);
    t.setHeight(310);
    t.controls.scheduleResize();
    await vi.advanceTimersByTimeAsync(15);
    t.setHeight(320);
    t.controls.scheduleResize();
    await vi.advanceTimersByTimeAsync(19);
    expect(t.client.resizeMainWindow).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(t.client.resizeMainWindow).toHaveBeenCalledTimes(1);
    expect(t.client.resizeMainWindow).toHaveBeenCalledWith(322);

    t.setHeight(330);
    t.controls.scheduleResize();
    await vi.advanceTimersByTimeAsync(20);
    expect(t.client.resizeMainWindow).toHaveBeenCalledTimes(2);
  });

  it("a scheduled resize to the height last sent is skipped until a resize fails or the window is shown", async () => {
    const t = setup();
    await t.controls.install();
    const scheduled = async () => {
      t.controls.scheduleResize();
      await vi.advanceTimersByTimeAsync(20);
    };
    await scheduled(); // 302 sent
    await scheduled(); // unchanged: skipped
    t.setHeight(310);
    await scheduled(); // 312 sent
    t.setHeight(300);
    await scheduled(); // back to 302: sent again
    expect(t.client.resizeMainWindow.mock.calls).toEqual([[302], [312], [302]]);

    await t.controls.resizeNow(); // asked for directly: always sent
    expect(t.client.resizeMainWindow).toHaveBeenCalledTimes(4);

    t.client.resizeMainWindow.mockRejectedValueOnce("no window");
    t.setHeight(400);
    await scheduled(); // fails
    await scheduled(); // the same height is tried again
    await scheduled(); // now it is the window's height
    expect(t.client.resizeMainWindow.mock.calls.slice(4)).toEqual([[402], [402]]);

    t.handlers.get("main-show")!("text");
    await scheduled(); // after a show the height is sent again
    expect(t.client.resizeMainWindow.mock.calls.slice(6)).toEqual([[402]]);
  });

  it("honours a custom delay", async () => {
    const t = setup({ resizeDelayMs: 100 });
    t.controls.scheduleResize();
    await vi.advanceTimersByTimeAsync(99);
    expect(t.client.resizeMainWindow).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(t.client.resizeMainWindow).toHaveBeenCalledTimes(1);
  });

  it("skips the resize when there is nothing to measure, and ignores a failed resize", async () => {
    const t = setup();
    t.setHeight(null);
    t.controls.scheduleResize();
    await vi.advanceTimersByTimeAsync(20);
    expect(t.client.resizeMainWindow).not.toHaveBeenCalled();

    t.setHeight(200);
    t.client.resizeMainWindow.mockRejectedValueOnce("no window");
    await expect(t.controls.resizeNow()).resolves.toBeUndefined();
    expect(t.notify).not.toHaveBeenCalled();
  });

  it("dispose cancels a pending resize, and nothing resizes afterwards", async () => {
    const t = setup();
    t.controls.scheduleResize();
    t.controls.dispose();
    await vi.advanceTimersByTimeAsync(50);
    t.controls.scheduleResize();
    await t.controls.resizeNow();
    await vi.advanceTimersByTimeAsync(50);
    expect(t.client.resizeMainWindow).not.toHaveBeenCalled();
  });
});

describe("install and the subscriptions", () => {
  it("subscribes to the three events, then reads the pinned flag", async () => {
    const t = setup();
    t.client.getMainPinned.mockResolvedValue(true);
    await t.controls.install();
    expect([...t.handlers.keys()].sort()).toEqual(["focus", "main-show", "provider-config-changed"]);
    expect(t.controls.pinned.value).toBe(true);

    t.handlers.get("main-show")!("copied text");
    t.handlers.get("provider-config-changed")!("openai");
    t.handlers.get("focus")!(true);
    expect(t.onShow).toHaveBeenCalledWith("copied text");
    expect(t.onProviderRefresh).toHaveBeenCalledTimes(2);
  });

  it("a failing handler shows a toast, whether it throws at once or later", async () => {
    const t = setup();
    await t.controls.install();
    t.onProviderRefresh.mockImplementationOnce(() => {
      throw new Error("at once");
    });
    t.handlers.get("focus")!(true);
    t.onShow.mockRejectedValueOnce(new Error("later"));
    t.handlers.get("main-show")!("x");
    await flushPromises();
    expect(t.notify.mock.calls).toEqual([
      ["failed: described(at once)", "error"],
      ["failed: described(later)", "error"],
    ]);
  });

  it("a failing install disposes the unit and passes the failure on", async () => {
    const t = setup();
    t.client.getMainPinned.mockRejectedValue("no state");
    await expect(t.controls.install()).rejects.toBe("no state");
    expect(t.handlers.size).toBe(0);
    t.controls.scheduleResize();
    await t.controls.resizeNow();
    expect(t.client.resizeMainWindow).not.toHaveBeenCalled();
  });

  it("dispose before the pinned flag answers keeps pinned false and removes the listeners", async () => {
    const t = setup();
    const answer = deferred<boolean>();
    t.client.getMainPinned.mockReturnValue(answer.promise);
    const installing = t.controls.install();
    await flushPromises();
    t.controls.dispose();
    t.controls.dispose();
    answer.resolve(true);
    await installing;
    expect(t.controls.pinned.value).toBe(false);
    expect(t.handlers.size).toBe(0);
    expect([...t.unlisten.values()].every((fn) => fn.mock.calls.length === 1)).toBe(true);
  });
});

describe("pin, settings and hide", () => {
  it("toggles the pin and says so; a failure keeps it", async () => {
    const t = setup();
    await t.controls.togglePin();
    expect(t.client.setMainPinned).toHaveBeenLastCalledWith(true);
    expect(t.controls.pinned.value).toBe(true);
    await t.controls.togglePin();
    expect(t.client.setMainPinned).toHaveBeenLastCalledWith(false);
    expect(t.notify.mock.calls).toEqual([
      ["pinned!", "info"],
      ["unpinned!", "info"],
    ]);

    t.client.setMainPinned.mockRejectedValueOnce(new Error("窗口不存在"));
    await t.controls.togglePin();
    expect(t.controls.pinned.value).toBe(false);
    expect(t.notify).toHaveBeenLastCalledWith("failed: described(窗口不存在)", "error");
  });

  it("openSettings answers whether the settings window was shown", async () => {
    const t = setup();
    await expect(t.controls.openSettings()).resolves.toBe(true);
    t.client.showSettingsWindow.mockRejectedValueOnce("boom");
    await expect(t.controls.openSettings()).resolves.toBe(false);
    expect(t.notify).toHaveBeenCalledWith("failed: described(boom)", "error");
  });

  it("hide ignores a failure", async () => {
    const t = setup();
    t.client.hideWindow.mockRejectedValueOnce("boom");
    await expect(t.controls.hide()).resolves.toBeUndefined();
    expect(t.notify).not.toHaveBeenCalled();
  });
});
