import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from "vitest";
import { flushPromises, mount, type VueWrapper } from "@vue/test-utils";
import { defineComponent, h } from "vue";
import { createAppI18n } from "@/i18n";
import PermissionGuide from "@/views/PermissionGuide.vue";
import PermissionFlowVisual from "@/views/PermissionGuide/PermissionFlowVisual.vue";
import { usePermissionGuide } from "@/views/PermissionGuide/usePermissionGuide";
import { deferred } from "./support/deferred";
import { installFakeIpc, removeFakeIpc, type FakeIpc } from "./support/fakeIpc";
import { collectToasts, toastTexts } from "./support/toasts";

const MAC = () => "MacIntel";
const WINDOWS = () => "Win32";

let ipc: FakeIpc;
let granted: boolean;
let wrapper: VueWrapper | null = null;

beforeEach(() => {
  vi.useFakeTimers();
  granted = false;
  ipc = installFakeIpc("permissions");
  ipc.invoke.mockImplementation(async (command) => {
    switch (command) {
      case "check_accessibility":
        return granted;
      case "get_app_bundle_path":
        return "/Applications/Zarvi Translator.app";
      case "open_privacy_panel":
      case "reveal_app_in_finder":
        return null;
      default:
        throw new Error(`unexpected ${command}`);
    }
  });
});

afterEach(() => {
  wrapper?.unmount();
  wrapper = null;
  removeFakeIpc();
  vi.useRealTimers();
});

async function mountView(platform: () => string, locale = "zh-CN") {
  wrapper = mount(PermissionGuide, {
    props: { platform },
    attachTo: document.body,
    global: { plugins: [createAppI18n(locale)] },
  });
  await flushPromises();
  return wrapper;
}

const calls = (command: string) => ipc.invoke.mock.calls.filter(([name]) => name === command);

describe("PermissionGuide off macOS", () => {
  it("shows the header with the pending pill and the macOS-only notice, and calls nothing", async () => {
    const view = await mountView(WINDOWS);
    expect(view.text()).toContain("Zarvi Translator · macOS");
    expect(view.get('[data-testid="permission-status"]').text()).toBe("待授权");
    expect(view.get('[data-testid="permission-mac-only"]').text()).toContain("当前系统无需授权");
    expect(view.find('[data-testid="permission-panel"]').exists()).toBe(false);
    expect(view.find('[data-testid="permission-flow"]').exists()).toBe(false);
    expect(view.find('[data-testid="support-panel"]').exists()).toBe(false);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(ipc.invoke).not.toHaveBeenCalled();
  });
});

describe("PermissionGuide on macOS", () => {
  it("checks and locates at mount, polls every 1,500 ms and stops once granted", async () => {
    const view = await mountView(MAC);
    expect(calls("check_accessibility")).toHaveLength(1);
    expect(calls("get_app_bundle_path")).toHaveLength(1);
    expect(view.get('[data-testid="permission-heading"]').text()).toBe("为什么需要辅助功能权限");
    expect(view.get('[data-testid="permission-app-path"]').text()).toBe("已找到应用位置");

    await vi.advanceTimersByTimeAsync(1500);
    expect(calls("check_accessibility")).toHaveLength(2);
    granted = true;
    await vi.advanceTimersByTimeAsync(1500);
    expect(calls("check_accessibility")).toHaveLength(3);
    expect(view.get('[data-testid="permission-status"]').text()).toBe("已授权");
    expect(view.get('[data-testid="permission-heading"]').text()).toBe("辅助功能权限已开启");

    await vi.advanceTimersByTimeAsync(15_000);
    expect(calls("check_accessibility")).toHaveLength(3);
  });

  it("still checks on demand after the permission was granted", async () => {
    granted = true;
    const toasts = collectToasts();
    const view = await mountView(MAC);
    await vi.advanceTimersByTimeAsync(5000);
    expect(calls("check_accessibility")).toHaveLength(1);

    await view.get('[data-testid="permission-recheck"]').trigger("click");
    await flushPromises();
    expect(calls("check_accessibility")).toHaveLength(2);
    expect(toastTexts(toasts)).toEqual([["info", "已检测到辅助功能权限"]]);
  });

  it("tells the outcome of a manual check, and a failure only when the check was manual", async () => {
    const toasts = collectToasts();
    const view = await mountView(MAC);
    await view.get('[data-testid="permission-recheck"]').trigger("click");
    await flushPromises();
    expect(toastTexts(toasts)).toEqual([["info", "尚未检测到辅助功能权限"]]);

    ipc.invoke.mockRejectedValue("权限查询失败");
    await vi.advanceTimersByTimeAsync(1500);
    expect(toasts).toHaveLength(1);
    await view.get('[data-testid="permission-recheck"]').trigger("click");
    await flushPromises();
    expect(toastTexts(toasts).at(-1)).toEqual(["error", "权限查询失败"]);
  });

  it("does not start a check while one runs", async () => {
    const answer = deferred<boolean>();
    ipc.invoke.mockImplementation((command) =>
      command === "check_accessibility" ? answer.promise : Promise.resolve("/Applications/Zarvi Translator.app"),
    );
    const view = await mountView(MAC);
    const recheck = view.get('[data-testid="permission-recheck"]');
    expect(recheck.attributes("disabled")).toBeDefined();
    await vi.advanceTimersByTimeAsync(4500);
    expect(calls("check_accessibility")).toHaveLength(1);
    answer.resolve(false);
    await flushPromises();
    expect(recheck.attributes("disabled")).toBeUndefined();
  });

  it("opens the privacy settings, says so and polls again", async () => {
    const toasts = collectToasts();
    granted = true;
    const view = await mountView(MAC);
    granted = false;
    await view.get('[data-testid="permission-recheck"]').trigger("click");
    await flushPromises();
    await vi.advanceTimersByTimeAsync(3000);
    const checksBefore = calls("check_accessibility").length;

    await view.get('[data-testid="permission-open-settings"]').trigger("click");
    await flushPromises();
    expect(calls("open_privacy_panel")[0]![1]).toEqual({ panel: "accessibility" });
    expect(toastTexts(toasts).at(-1)).toEqual(["info", "已打开系统设置，请在列表中开启本应用"]);
    await vi.advanceTimersByTimeAsync(1500);
    expect(calls("check_accessibility")).toHaveLength(checksBefore + 1);
  });

  it("reveals the app in Finder and shows the failures of every action as their message", async () => {
    const toasts = collectToasts();
    const view = await mountView(MAC, "en");
    await view.get('[data-testid="permission-reveal"]').trigger("click");
    await flushPromises();
    expect(calls("reveal_app_in_finder")).toHaveLength(1);
    expect(toastTexts(toasts)).toEqual([["info", "App shown in Finder"]]);

    ipc.invoke.mockRejectedValue("仅支持 macOS");
    await view.get('[data-testid="permission-reveal"]').trigger("click");
    await flushPromises();
    await view.get('[data-testid="permission-open-settings"]').trigger("click");
    await flushPromises();
    expect(toastTexts(toasts).slice(1)).toEqual([
      ["error", "仅支持 macOS"],
      ["error", "仅支持 macOS"],
    ]);
  });

  it("says the app location is unavailable when it cannot be found", async () => {
    const toasts = collectToasts();
    const path = deferred<string>();
    ipc.invoke.mockImplementation((command) =>
      command === "get_app_bundle_path" ? path.promise : Promise.resolve(false),
    );
    const view = await mountView(MAC);
    expect(view.get('[data-testid="permission-app-path"]').text()).toBe("正在定位应用位置...");
    path.reject({ code: "UNKNOWN", message: "找不到应用包" });
    await flushPromises();
    expect(view.get('[data-testid="permission-app-path"]').text()).toBe("无法获取应用位置");
    expect(toastTexts(toasts)).toEqual([["error", "找不到应用包"]]);
  });

  it("stops polling when unmounted", async () => {
    const view = await mountView(MAC);
    view.unmount();
    wrapper = null;
    await vi.advanceTimersByTimeAsync(10_000);
    expect(calls("check_accessibility")).toHaveLength(1);
  });

  it("calls nothing outside the desktop shell and refuses the actions", async () => {
    removeFakeIpc();
    const toasts = collectToasts();
    const view = await mountView(MAC);
    for (const id of ["permission-open-settings", "permission-reveal", "permission-recheck"]) {
      expect(view.get(`[data-testid="${id}"]`).attributes("disabled")).toBeDefined();
    }
    await vi.advanceTimersByTimeAsync(5000);
    expect(ipc.invoke).not.toHaveBeenCalled();

    let guide!: ReturnType<typeof usePermissionGuide>;
    const Host = defineComponent({
      setup() {
        guide = usePermissionGuide({ platform: MAC });
        return () => h("div");
      },
    });
    const host = mount(Host, { global: { plugins: [createAppI18n("zh-CN")] } });
    onTestFinished(() => host.unmount());
    await guide.openSettings();
    await guide.revealInFinder();
    await guide.recheck();
    expect(toastTexts(toasts)).toEqual([
      ["error", "当前页面未运行在 Zarvi Translator 桌面应用中，无法读取或保存设置。"],
      ["error", "当前页面未运行在 Zarvi Translator 桌面应用中，无法读取或保存设置。"],
    ]);
  });

  it("shows the three steps and opens the chosen payment code enlarged", async () => {
    const view = await mountView(MAC);
    const readd = view.get('[data-testid="permission-step-readd"]');
    expect(readd.classes()).toContain("border-dashed");
    expect(readd.text()).toContain("03");
    expect(view.findAllComponents(PermissionFlowVisual).map((visual) => visual.props("step"))).toEqual([
      "open",
      "toggle",
      "readd",
    ]);

    await view.get('[data-testid="support-alipay"]').trigger("click");
    await flushPromises();
    expect(document.querySelector('[data-testid="support-dialog-title"]')?.textContent?.trim()).toBe("支付宝赞赏");
    expect(document.querySelector('[data-testid="support-dialog-image"]')?.getAttribute("alt")).toBe("支付宝收款码");
  });
});
