import { afterEach, describe, expect, it, vi } from "vitest";
import { flushPromises, mount } from "@vue/test-utils";
import { defineComponent, h, nextTick, ref } from "vue";
import type { FrameScheduler } from "@/composables/adaptiveResizeScheduler";
import { useAdaptiveWindow } from "@/composables/useAdaptiveWindow";

function manualFrames() {
  const queued: Array<() => void> = [];
  const frames: FrameScheduler = {
    request: (callback) => queued.push(callback),
    cancel: () => undefined,
  };
  return {
    frames,
    run: () => queued.splice(0).forEach((callback) => callback()),
  };
}

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((res) => (resolve = res));
  return { promise, resolve };
}

function setHeight(element: Element, height: number) {
  Object.defineProperty(element, "scrollHeight", { configurable: true, value: height });
}

function harness(initialRoute: string, options: { desktop?: boolean } = {}) {
  const route = ref<string | null>(initialRoute);
  const clock = manualFrames();
  const resize = vi.fn(async (height: number) => ({ height, max_height: 700, capped: height > 700 }));
  const moved = deferred<() => void>();
  const unlistenMoved = vi.fn();
  const listenMoved = vi.fn((handler: () => void) => {
    movedHandler = handler;
    return moved.promise;
  });
  let movedHandler: (() => void) | null = null;
  const listenScaleChanged = vi.fn(async () => vi.fn());
  let state!: ReturnType<typeof useAdaptiveWindow>;

  const Harness = defineComponent({
    setup() {
      const content = ref<HTMLElement | null>(null);
      state = useAdaptiveWindow(route, content, { resizeAdaptiveWindow: resize }, {
        isDesktop: () => options.desktop ?? true,
        frames: clock.frames,
        listenMoved,
        listenScaleChanged,
      });
      return () => h("div", { ref: content, id: "content" });
    },
  });
  const wrapper = mount(Harness, { attachTo: document.body });
  setHeight(wrapper.element, 400);
  return {
    wrapper,
    route,
    clock,
    resize,
    state: () => state,
    moved: {
      establish: () => moved.resolve(unlistenMoved),
      fire: () => movedHandler?.(),
      unlisten: unlistenMoved,
    },
  };
}

afterEach(() => {
  document.body.innerHTML = "";
  document.documentElement.removeAttribute("data-adaptive-window");
});

async function settle(t: ReturnType<typeof harness>) {
  await nextTick();
  await flushPromises();
  t.clock.run();
  await flushPromises();
}

describe("useAdaptiveWindow", () => {
  it.each(["History", "Logs", "About", "Permissions"])("sizes the %s window to its content plus 24", async (name) => {
    const t = harness(name);
    await settle(t);
    expect(t.state().enabled.value).toBe(true);
    expect(t.resize).toHaveBeenCalledWith(424);
    expect(document.documentElement.getAttribute("data-adaptive-window")).toBe("fit");
    t.wrapper.unmount();
  });

  it.each(["Main", "Settings", "StartupError", null])("leaves the %s window alone", async (name) => {
    const t = harness(name as string);
    await settle(t);
    expect(t.state().enabled.value).toBe(false);
    expect(t.resize).not.toHaveBeenCalled();
    expect(document.documentElement.hasAttribute("data-adaptive-window")).toBe(false);
    t.wrapper.unmount();
  });

  it("does nothing outside the desktop shell", async () => {
    const t = harness("History", { desktop: false });
    await settle(t);
    expect(t.resize).not.toHaveBeenCalled();
    t.wrapper.unmount();
  });

  it("marks the window capped when the content does not fit", async () => {
    const t = harness("History");
    setHeight(t.wrapper.element, 900);
    await settle(t);
    expect(t.state().capped.value).toBe(true);
    expect(document.documentElement.getAttribute("data-adaptive-window")).toBe("capped");
    t.wrapper.unmount();
  });

  it("makes room for an open dialog taller than the content", async () => {
    const t = harness("About");
    const overlay = document.createElement("div");
    overlay.setAttribute("data-adaptive-window-overlay", "");
    overlay.setAttribute("data-state", "open");
    setHeight(overlay, 600);
    document.body.appendChild(overlay);
    await settle(t);
    expect(t.resize).toHaveBeenLastCalledWith(632);

    overlay.setAttribute("data-state", "closed");
    await settle(t);
    expect(t.resize).toHaveBeenLastCalledWith(424);
    t.wrapper.unmount();
  });

  it("resends the same height when the window gains focus or moves", async () => {
    const t = harness("Logs");
    await settle(t);
    t.moved.establish();
    await settle(t);
    const calls = t.resize.mock.calls.length;

    window.dispatchEvent(new Event("resize"));
    await settle(t);
    expect(t.resize).toHaveBeenCalledTimes(calls);

    window.dispatchEvent(new Event("focus"));
    await settle(t);
    expect(t.resize).toHaveBeenCalledTimes(calls + 1);

    t.moved.fire();
    await settle(t);
    expect(t.resize).toHaveBeenCalledTimes(calls + 2);
    t.wrapper.unmount();
  });

  it("stops when the route leaves the sized windows", async () => {
    const t = harness("History");
    await settle(t);
    t.route.value = "Main";
    await settle(t);
    expect(t.state().enabled.value).toBe(false);
    expect(t.state().capped.value).toBe(false);
    expect(document.documentElement.hasAttribute("data-adaptive-window")).toBe(false);
    t.wrapper.unmount();
  });

  it("removes a window-event subscription established after unmount", async () => {
    const t = harness("History");
    await settle(t);
    t.wrapper.unmount();
    expect(document.documentElement.hasAttribute("data-adaptive-window")).toBe(false);
    t.moved.establish();
    await flushPromises();
    expect(t.moved.unlisten).toHaveBeenCalledTimes(1);
  });

  it("logs a failed resize and keeps the previous state", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const t = harness("History");
    await settle(t);
    t.resize.mockRejectedValueOnce("内容高度必须是正数");
    setHeight(t.wrapper.element, 500);
    window.dispatchEvent(new Event("resize"));
    await settle(t);
    expect(error).toHaveBeenCalledWith("Failed to adapt window height:", "内容高度必须是正数");
    expect(document.documentElement.getAttribute("data-adaptive-window")).toBe("fit");
    t.wrapper.unmount();
  });
});
