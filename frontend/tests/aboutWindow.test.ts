import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { flushPromises, mount, type VueWrapper } from "@vue/test-utils";
import { defineComponent, h } from "vue";
import { createAppI18n } from "@/i18n";
import type { UpdateDownloadEvent } from "@/bridge/ipc";
import AboutWindow from "@/views/AboutWindow.vue";
import { useAppUpdate } from "@/views/AboutWindow/useAppUpdate";
import { deferred } from "./support/deferred";
import { installFakeIpc, removeFakeIpc, type FakeIpc } from "./support/fakeIpc";
import { collectToasts, toastTexts } from "./support/toasts";
import { resetVisibility, setReadyState, setVisibility } from "./support/visibility";

let ipc: FakeIpc;
let wrapper: VueWrapper | null = null;
let appInfo: { version: string; dev_mode: boolean };

beforeEach(() => {
  vi.useFakeTimers();
  appInfo = { version: "1.4.1", dev_mode: false };
  ipc = installFakeIpc("about");
  // A page loaded while its window is hidden, mounted before the document is ready.
  setReadyState("loading");
  setVisibility("hidden");
  ipc.invoke.mockImplementation(async (command) => {
    if (command === "get_app_info") return { ...appInfo };
    if (command === "enable_dev_mode") {
      appInfo.dev_mode = true;
      return null;
    }
    throw new Error(`unexpected ${command}`);
  });
  vi.spyOn(console, "log").mockImplementation(() => undefined);
});

afterEach(() => {
  wrapper?.unmount();
  wrapper = null;
  removeFakeIpc();
  resetVisibility();
  vi.useRealTimers();
});

async function mountView(locale = "zh-CN") {
  wrapper = mount(AboutWindow, { attachTo: document.body, global: { plugins: [createAppI18n(locale)] } });
  await flushPromises();
  return wrapper;
}

async function showWindow() {
  window.dispatchEvent(new Event("focus"));
  await flushPromises();
}

const calls = (command: string) => ipc.invoke.mock.calls.filter(([name]) => name === command).length;

async function pressVersion(view: VueWrapper, times: number) {
  for (let i = 0; i < times; i += 1) {
    await view.get('[data-testid="about-version"]').trigger("click");
    await flushPromises();
  }
}

describe("AboutWindow information", () => {
  it("loads once, when the window is first focused or shown", async () => {
    const view = await mountView();
    expect(calls("get_app_info")).toBe(0);

    await showWindow();
    expect(view.get('[data-testid="about-version"]').text()).toBe("1.4.1");
    expect(view.find('[data-testid="about-dev-mode"]').exists()).toBe(false);

    setVisibility("hidden");
    setVisibility("visible");
    await showWindow();
    document.dispatchEvent(new Event("DOMContentLoaded"));
    await vi.advanceTimersByTimeAsync(200);
    expect(calls("get_app_info")).toBe(1);
  });

  it("loads 100 ms after the document-ready event when that comes first", async () => {
    await mountView();
    document.dispatchEvent(new Event("DOMContentLoaded"));
    await vi.advanceTimersByTimeAsync(99);
    expect(calls("get_app_info")).toBe(0);
    await showWindow();
    await vi.advanceTimersByTimeAsync(1);
    expect(calls("get_app_info")).toBe(1);
  });

  it("loads when the page becomes visible", async () => {
    const view = await mountView();
    setVisibility("visible");
    await flushPromises();
    expect(view.get('[data-testid="about-version"]').text()).toBe("1.4.1");
  });

  // A page loaded on its window's show mounts after the document was ready and the page
  // became visible: neither event comes again.
  it("loads at once when mounted in a page already shown", async () => {
    setReadyState("complete");
    setVisibility("visible");
    const view = await mountView();
    expect(calls("get_app_info")).toBe(1);
    expect(view.get('[data-testid="about-version"]').text()).toBe("1.4.1");
    await showWindow();
    expect(calls("get_app_info")).toBe(1);
  });

  it("loads 100 ms after mounting in a hidden page that is already ready", async () => {
    setReadyState("complete");
    await mountView();
    await vi.advanceTimersByTimeAsync(99);
    expect(calls("get_app_info")).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls("get_app_info")).toBe(1);
  });

  it("calls nothing outside the desktop shell", async () => {
    removeFakeIpc();
    const view = await mountView();
    await showWindow();
    expect(ipc.invoke).not.toHaveBeenCalled();
    expect(view.get('[data-testid="about-version"]').text()).toBe("");
  });

  it("shows a failed load in a dialog whose retry loads again", async () => {
    ipc.invoke.mockRejectedValueOnce("state not managed for field `state` on command `get_app_info`");
    const view = await mountView();
    await showWindow();
    expect(document.querySelector('[data-testid="about-load-error"]')?.textContent?.trim()).toBe(
      "获取应用信息失败: state not managed for field `state` on command `get_app_info`",
    );
    expect(document.querySelector('[data-slot="dialog-content"]')?.textContent).toContain("读取失败");

    (document.querySelector('[data-testid="about-load-error-retry"]') as HTMLElement).click();
    await flushPromises();
    expect(calls("get_app_info")).toBe(2);
    expect(view.get('[data-testid="about-version"]').text()).toBe("1.4.1");
    await vi.waitFor(() => expect(document.querySelector('[data-slot="dialog-content"]')).toBeNull());
  });

  it("shows the loading overlay while the information loads", async () => {
    const answer = deferred<unknown>();
    ipc.invoke.mockReturnValueOnce(answer.promise);
    const view = await mountView();
    await showWindow();
    expect(view.get('[data-testid="about-loading"]').text()).toBe("正在读取...");
    answer.resolve({ version: "1.4.1", dev_mode: false });
    await flushPromises();
    expect(view.find('[data-testid="about-loading"]').exists()).toBe(false);
  });
});

describe("AboutWindow developer mode", () => {
  it("switches on with the seventh press, once, and ignores further presses", async () => {
    const toasts = collectToasts();
    const view = await mountView();
    await showWindow();
    await pressVersion(view, 6);
    expect(calls("enable_dev_mode")).toBe(0);
    await pressVersion(view, 1);
    expect(calls("enable_dev_mode")).toBe(1);
    expect(view.get('[data-testid="about-dev-mode"]').text()).toContain("开发者模式");
    expect(view.get('[data-testid="about-dev-mode"]').text()).toContain("已开启");
    expect(toastTexts(toasts)).toEqual([["info", "开发者模式已开启"]]);

    await pressVersion(view, 8);
    expect(calls("enable_dev_mode")).toBe(1);
  });

  it("keeps the count while the window is hidden and shown again", async () => {
    const view = await mountView();
    await showWindow();
    await pressVersion(view, 6);
    setVisibility("hidden");
    setVisibility("visible");
    await showWindow();
    await vi.advanceTimersByTimeAsync(60_000);
    await pressVersion(view, 1);
    expect(calls("enable_dev_mode")).toBe(1);
  });

  it("starts counting again after a failed switch and shows nothing", async () => {
    const consoleError = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const toasts = collectToasts();
    const view = await mountView();
    await showWindow();
    ipc.invoke.mockRejectedValueOnce("设置写入失败");
    await pressVersion(view, 7);
    expect(consoleError).toHaveBeenCalledWith("启用开发者模式失败", "设置写入失败");
    expect(view.find('[data-testid="about-dev-mode"]').exists()).toBe(false);
    expect(toasts).toEqual([]);

    await pressVersion(view, 6);
    expect(calls("enable_dev_mode")).toBe(1);
    await pressVersion(view, 1);
    expect(calls("enable_dev_mode")).toBe(2);
    expect(view.find('[data-testid="about-dev-mode"]').exists()).toBe(true);
  });

  it("shows developer mode reported at load and then ignores presses", async () => {
    appInfo.dev_mode = true;
    const view = await mountView();
    await showWindow();
    expect(view.find('[data-testid="about-dev-mode"]').exists()).toBe(true);
    await pressVersion(view, 7);
    expect(calls("enable_dev_mode")).toBe(0);
  });
});

describe("AboutWindow updates", () => {
  function progressOf(view: VueWrapper) {
    return view.get('[data-testid="about-download"]').text();
  }

  it("says up to date as a toast and a line when the check finds nothing", async () => {
    const toasts = collectToasts();
    vi.mocked(ipc.updater.check).mockResolvedValue(null);
    const view = await mountView();
    await view.get('[data-testid="about-check"]').trigger("click");
    await flushPromises();
    expect(view.get('[data-testid="about-up-to-date"]').text()).toBe("已是最新版本");
    expect(toastTexts(toasts)).toEqual([["info", "已是最新版本"]]);
    expect(view.find('[data-testid="about-download"]').exists()).toBe(false);
  });

  it("shows the shell's refusal as the check's failure, without the up-to-date line", async () => {
    const consoleError = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const toasts = collectToasts();
    vi.mocked(ipc.updater.check).mockRejectedValue("此版本未配置更新服务器，无法检查更新");
    const view = await mountView("en");
    const check = view.get('[data-testid="about-check"]');
    await check.trigger("click");
    await flushPromises();
    expect(view.get('[data-testid="about-update-error"]').text()).toBe("此版本未配置更新服务器，无法检查更新");
    expect(view.find('[data-testid="about-up-to-date"]').exists()).toBe(false);
    expect(toastTexts(toasts)).toEqual([["error", "Failed to check for updates"]]);
    expect(consoleError).toHaveBeenCalledWith("检查更新失败", "此版本未配置更新服务器，无法检查更新");
    expect(check.attributes("disabled")).toBeUndefined();
    expect(check.text()).toBe("Check for Updates");
  });

  it("disables the check button and shows the checking text while a check runs", async () => {
    const answer = deferred<null>();
    vi.mocked(ipc.updater.check).mockReturnValue(answer.promise);
    const view = await mountView();
    await view.get('[data-testid="about-check"]').trigger("click");
    expect(view.get('[data-testid="about-check"]').attributes("disabled")).toBeDefined();
    expect(view.get('[data-testid="about-check"]').text()).toBe("正在检查更新...");
    answer.resolve(null);
    await flushPromises();
    expect(view.get('[data-testid="about-check"]').attributes("disabled")).toBeUndefined();
  });

  it("offers a found update with its notes, and reports progress 30, 60 and 100 %", async () => {
    const toasts = collectToasts();
    vi.mocked(ipc.updater.check).mockResolvedValue({ version: "1.5.0", body: "修复若干问题\n<b>新功能</b>" });
    const steps = [deferred<void>(), deferred<void>(), deferred<void>(), deferred<void>()];
    vi.mocked(ipc.updater.downloadAndInstall).mockImplementation(async (onEvent) => {
      const send = onEvent as (event: UpdateDownloadEvent) => void;
      send({ event: "started", contentLength: 1000 });
      await steps[0]!.promise;
      send({ event: "progress", chunkLength: 300 });
      await steps[1]!.promise;
      send({ event: "progress", chunkLength: 300 });
      await steps[2]!.promise;
      send({ event: "progress", chunkLength: 400 });
      await steps[3]!.promise;
      send({ event: "finished" });
    });
    const view = await mountView();
    await view.get('[data-testid="about-check"]').trigger("click");
    await flushPromises();

    expect(toastTexts(toasts)).toEqual([["info", "发现新版本 1.5.0"]]);
    expect(view.get('[data-testid="about-new-version"]').text()).toContain("1.5.0");
    const notes = view.get('[data-testid="about-notes"]');
    expect(notes.element.textContent).toBe("修复若干问题\n<b>新功能</b>");
    expect(notes.find("b").exists()).toBe(false);
    expect(progressOf(view)).toBe("下载并安装");

    await view.get('[data-testid="about-download"]').trigger("click");
    await flushPromises();
    expect(progressOf(view)).toBe("正在下载");
    expect(view.get('[data-testid="about-download"]').attributes("disabled")).toBeDefined();
    for (const [index, shown] of ["正在下载 30%", "正在下载 60%", "正在下载 100%"].entries()) {
      steps[index]!.resolve();
      await flushPromises();
      expect(progressOf(view)).toBe(shown);
    }
    steps[3]!.resolve();
    await flushPromises();
    expect(toastTexts(toasts).at(-1)).toEqual(["info", "更新已安装，即将重启应用"]);
    expect(progressOf(view)).toBe("下载并安装");
    expect(console.log).toHaveBeenCalledWith("开始下载，总大小: 1000 字节");
    expect(console.log).toHaveBeenCalledWith("下载完成");

    await vi.advanceTimersByTimeAsync(999);
    expect(ipc.process.restart).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    await vi.dynamicImportSettled();
    await flushPromises();
    expect(ipc.process.restart).toHaveBeenCalledTimes(1);
  });

  it("keeps progress at 0 without a length until the end sets 100", async () => {
    const toasts = collectToasts();
    vi.mocked(ipc.updater.check).mockResolvedValue({ version: "1.5.0" });
    const chunk = deferred<void>();
    const end = deferred<void>();
    vi.mocked(ipc.updater.downloadAndInstall).mockImplementation(async (onEvent) => {
      const send = onEvent as (event: UpdateDownloadEvent) => void;
      send({ event: "started" });
      await chunk.promise;
      send({ event: "progress", chunkLength: 4096 });
      await end.promise;
      send({ event: "finished" });
    });
    const view = await mountView();
    await view.get('[data-testid="about-check"]').trigger("click");
    await flushPromises();
    expect(view.find('[data-testid="about-notes"]').exists()).toBe(false);

    await view.get('[data-testid="about-download"]').trigger("click");
    chunk.resolve();
    await flushPromises();
    expect(progressOf(view)).toBe("正在下载");
    expect(console.log).toHaveBeenCalledWith("开始下载，总大小: 0 字节");
    end.resolve();
    await flushPromises();
    expect(toastTexts(toasts).at(-1)).toEqual(["info", "更新已安装，即将重启应用"]);
  });

  it("shows a failed download as a toast and the error line", async () => {
    const consoleError = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const toasts = collectToasts();
    vi.mocked(ipc.updater.check).mockResolvedValue({ version: "1.5.0" });
    vi.mocked(ipc.updater.downloadAndInstall).mockRejectedValue(new Error("signature mismatch"));
    const view = await mountView();
    await view.get('[data-testid="about-check"]').trigger("click");
    await flushPromises();
    await view.get('[data-testid="about-download"]').trigger("click");
    await flushPromises();

    expect(view.get('[data-testid="about-update-error"]').text()).toBe("signature mismatch");
    expect(toastTexts(toasts).at(-1)).toEqual(["error", "下载更新失败"]);
    expect(consoleError).toHaveBeenCalledWith("下载更新失败", expect.any(Error));
    expect(view.get('[data-testid="about-download"]').attributes("disabled")).toBeUndefined();
    await vi.advanceTimersByTimeAsync(5000);
    expect(ipc.process.restart).not.toHaveBeenCalled();
  });

  it("shows a failed restart with the error text", async () => {
    const consoleError = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const toasts = collectToasts();
    vi.mocked(ipc.updater.check).mockResolvedValue({ version: "1.5.0" });
    vi.mocked(ipc.process.restart).mockRejectedValue("plugin:process|restart not allowed");
    const view = await mountView();
    await view.get('[data-testid="about-check"]').trigger("click");
    await flushPromises();
    await view.get('[data-testid="about-download"]').trigger("click");
    await flushPromises();
    await vi.advanceTimersByTimeAsync(1000);
    await vi.dynamicImportSettled();
    await flushPromises();

    expect(consoleError).toHaveBeenCalledWith("重启失败", "plugin:process|restart not allowed");
    expect(toastTexts(toasts).at(-1)).toEqual(["error", "错误: plugin:process|restart not allowed"]);
    expect(view.get('[data-testid="about-update-error"]').text()).toBe("plugin:process|restart not allowed");
  });

  it("forgets a found update and an old error while a new check runs", async () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    vi.mocked(ipc.updater.check).mockResolvedValueOnce({ version: "1.5.0" });
    vi.mocked(ipc.updater.downloadAndInstall).mockRejectedValueOnce("网络中断");
    const view = await mountView();
    await view.get('[data-testid="about-check"]').trigger("click");
    await flushPromises();
    await view.get('[data-testid="about-download"]').trigger("click");
    await flushPromises();
    expect(view.find('[data-testid="about-update-error"]').exists()).toBe(true);

    const answer = deferred<null>();
    vi.mocked(ipc.updater.check).mockReturnValueOnce(answer.promise);
    await view.get('[data-testid="about-check"]').trigger("click");
    expect(view.find('[data-testid="about-update-error"]').exists()).toBe(false);
    expect(view.find('[data-testid="about-download"]').exists()).toBe(false);
    answer.resolve(null);
    await flushPromises();
    expect(view.find('[data-testid="about-up-to-date"]').exists()).toBe(true);
  });

  it("refuses to download when no update was found", async () => {
    const toasts = collectToasts();
    let update!: ReturnType<typeof useAppUpdate>;
    const Host = defineComponent({
      setup() {
        update = useAppUpdate({ updater: { check: async () => null } });
        return () => h("div");
      },
    });
    wrapper = mount(Host, { global: { plugins: [createAppI18n("en")] } });
    await update.downloadAndInstall();
    expect(toastTexts(toasts)).toEqual([["error", "No update available"]]);
    expect(update.downloading.value).toBe(false);
  });
});
