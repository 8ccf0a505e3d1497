import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { flushPromises, mount, type VueWrapper } from "@vue/test-utils";
import { createAppI18n } from "@/i18n";
import type { LogEntry } from "@/api/types";
import LogsWindow from "@/views/LogsWindow.vue";
import LogLine from "@/views/LogsWindow/LogLine.vue";
import { installFakeIpc, removeFakeIpc, type FakeIpc } from "./support/fakeIpc";

const entry = (index: number, level = "INFO", message = `message ${index}`): LogEntry => ({
  timestamp: `2026-12-14 11:25:${String(index % 60).padStart(2, "0")}.000`,
  level,
  message,
});

const entries = (count: number, from = 0) => Array.from({ length: count }, (_, i) => entry(from + i));

/** The frame of the root view, which scrolls the window's content. */
function makeFrame(metrics: { scrollHeight: number; clientHeight: number }) {
  const frame = document.createElement("div");
  frame.setAttribute("data-adaptive-window", "capped");
  Object.defineProperty(frame, "scrollHeight", { configurable: true, get: () => metrics.scrollHeight });
  Object.defineProperty(frame, "clientHeight", { configurable: true, get: () => metrics.clientHeight });
  document.body.appendChild(frame);
  return frame;
}

let ipc: FakeIpc;
let logs: LogEntry[];
let wrapper: VueWrapper | null = null;
let frame: HTMLElement;
const metrics = { scrollHeight: 2000, clientHeight: 500 };

beforeEach(() => {
  vi.useFakeTimers();
  logs = [];
  metrics.scrollHeight = 2000;
  metrics.clientHeight = 500;
  ipc = installFakeIpc("logs");
  ipc.invoke.mockImplementation(async (command) => {
    if (command === "get_logs") return logs.map((item) => ({ ...item }));
    if (command === "clear_logs") {
      logs = [];
      return null;
    }
    throw new Error(`unexpected ${command}`);
  });
  frame = makeFrame(metrics);
});

afterEach(() => {
  wrapper?.unmount();
  wrapper = null;
  frame.remove();
  removeFakeIpc();
  vi.useRealTimers();
});

async function mountView(locale = "zh-CN") {
  const host = document.createElement("div");
  frame.appendChild(host);
  wrapper = mount(LogsWindow, { attachTo: host, global: { plugins: [createAppI18n(locale)] } });
  await flushPromises();
  return wrapper;
}

const logCalls = () => ipc.invoke.mock.calls.filter(([command]) => command === "get_logs").length;
const lines = (view: VueWrapper) => view.findAll('[data-testid="log-line"]');

describe("LogsWindow", () => {
  it("loads at once and then every 2,000 ms, until unmounted", async () => {
    logs = entries(2);
    const view = await mountView();
    expect(logCalls()).toBe(1);
    expect(lines(view)).toHaveLength(2);
    expect(view.get('[data-testid="logs-total"]').text()).toBe("共 2 条日志");

    logs = entries(3);
    await vi.advanceTimersByTimeAsync(1999);
    expect(logCalls()).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(logCalls()).toBe(2);
    expect(lines(view)).toHaveLength(3);

    view.unmount();
    wrapper = null;
    await vi.advanceTimersByTimeAsync(10_000);
    expect(logCalls()).toBe(2);
  });

  it("stops the timed loads while automatic refresh is off, and still refreshes on demand", async () => {
    const view = await mountView("en");
    await view.get("#auto-refresh").setValue(false);
    expect(view.get('[data-testid="logs-refresh-state"]').text()).toBe("Auto refreshoff");
    await vi.advanceTimersByTimeAsync(6000);
    expect(logCalls()).toBe(1);

    logs = entries(1);
    await view.get('[data-testid="logs-refresh"]').trigger("click");
    await flushPromises();
    expect(logCalls()).toBe(2);
    expect(lines(view)).toHaveLength(1);

    await view.get("#auto-refresh").setValue(true);
    expect(view.get('[data-testid="logs-refresh-state"]').text()).toBe("Auto refreshon");
    await vi.advanceTimersByTimeAsync(2000);
    expect(logCalls()).toBe(3);
  });

  it("keeps polling while the page is hidden", async () => {
    await mountView();
    Object.defineProperty(document, "visibilityState", { configurable: true, get: () => "hidden" });
    document.dispatchEvent(new Event("visibilitychange"));
    await vi.advanceTimersByTimeAsync(4000);
    delete (document as unknown as Record<string, unknown>).visibilityState;
    expect(logCalls()).toBe(3);
  });

  // Each poll answers a fresh copy: a taken answer gives every line a new entry object.
  it("renders nothing again for an unchanged log, and takes one that moved on at its limit", async () => {
    logs = entries(500);
    const view = await mountView();
    const firstShown = () => view.findAllComponents(LogLine)[0].props("entry");
    const before = firstShown();

    await vi.advanceTimersByTimeAsync(2000);
    expect(logCalls()).toBe(2);
    expect(firstShown()).toBe(before);

    logs = entries(500, 1);
    await vi.advanceTimersByTimeAsync(2000);
    expect(firstShown()).toEqual(entry(1));
    expect(lines(view).at(-1)?.text()).toContain("message 500");
  });

  it("colours lines by level and shows messages as text, never as markup", async () => {
    logs = [entry(1, "INFO"), entry(2, "DEBUG"), entry(3, "ERROR", '<script>window.__owned = 1</script><b>x</b>')];
    const view = await mountView();
    const [info, debug, error] = lines(view);
    expect(info!.classes()).toContain("text-green-600");
    expect(debug!.classes()).toContain("text-yellow-600");
    expect(error!.classes()).toContain("text-destructive");
    expect(error!.get('[data-slot="badge"]').classes()).toContain("bg-destructive-solid");
    expect(info!.get('[data-slot="badge"]').classes()).toContain("bg-secondary");
    expect(error!.get('[data-testid="log-message"]').text()).toBe("<script>window.__owned = 1</script><b>x</b>");
    expect(error!.find("b").exists()).toBe(false);
    expect(info!.text()).toContain("2026-12-14 11:25:01.000");
  });

  it("clears the log, and leaves the list as it is when a call fails", async () => {
    const consoleError = vi.spyOn(console, "error").mockImplementation(() => undefined);
    logs = entries(3);
    const view = await mountView();
    await view.get('[data-testid="logs-clear"]').trigger("click");
    await flushPromises();
    expect(view.get('[data-testid="logs-empty"]').text()).toBe("暂无日志");
    expect(view.get('[data-testid="logs-total"]').text()).toBe("共 0 条日志");

    logs = entries(2);
    await view.get('[data-testid="logs-refresh"]').trigger("click");
    await flushPromises();
    ipc.invoke.mockRejectedValue("日志不可用");
    await view.get('[data-testid="logs-clear"]').trigger("click");
    await vi.advanceTimersByTimeAsync(2000);
    expect(lines(view)).toHaveLength(2);
    expect(consoleError).toHaveBeenCalledWith("清空日志失败:", "日志不可用");
    expect(consoleError).toHaveBeenCalledWith("获取日志失败:", "日志不可用");
  });

  it("follows new entries to the bottom, but not when the list kept its length", async () => {
    logs = entries(500);
    await mountView();
    expect(frame.scrollTop).toBe(2000);

    frame.scrollTop = 1500; // programmatic, no scroll event: automatic scrolling stays on
    logs = entries(500, 1);
    await vi.advanceTimersByTimeAsync(2000);
    expect(frame.scrollTop).toBe(1500);

    logs = entries(501);
    metrics.scrollHeight = 2100;
    await vi.advanceTimersByTimeAsync(2000);
    expect(frame.scrollTop).toBe(2100);
  });

  it("stops following when the user scrolls 50 px up, and follows again when ticked", async () => {
    logs = entries(10);
    const view = await mountView();
    const autoScroll = view.get<HTMLInputElement>("#auto-scroll");
    expect(autoScroll.element.checked).toBe(true);

    frame.scrollTop = 1451; // 49 px above the bottom
    frame.dispatchEvent(new Event("scroll"));
    expect(autoScroll.element.checked).toBe(true);
    frame.scrollTop = 1450;
    frame.dispatchEvent(new Event("scroll"));
    await flushPromises();
    expect(autoScroll.element.checked).toBe(false);

    logs = entries(12);
    await vi.advanceTimersByTimeAsync(2000);
    expect(frame.scrollTop).toBe(1450);

    await autoScroll.setValue(true);
    await flushPromises();
    expect(frame.scrollTop).toBe(2000);
  });

  it("shows the answer that arrives last when loads overlap", async () => {
    let answers: Array<(value: LogEntry[]) => void> = [];
    ipc.invoke.mockImplementation(
      (command) => (command === "get_logs" ? new Promise((resolve) => answers.push(resolve)) : Promise.resolve(null)),
    );
    const view = await mountView();
    await view.get('[data-testid="logs-refresh"]').trigger("click");
    const [first, second] = answers;
    answers = [];
    second!(entries(2));
    await flushPromises();
    first!(entries(5));
    await flushPromises();
    expect(lines(view)).toHaveLength(5);
  });
});
