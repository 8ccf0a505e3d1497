import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { flushPromises, mount } from "@vue/test-utils";
import { createAppI18n } from "@/i18n";
import { resetStartupStatusCacheForTests, waitForStartupStatus } from "@/startup/startupStatus";
import StartupError from "@/views/StartupError.vue";
import { installFakeIpc, removeFakeIpc } from "./support/fakeIpc";

function mountView(locale = "zh-CN") {
  return mount(StartupError, { global: { plugins: [createAppI18n(locale)] } });
}

beforeEach(resetStartupStatusCacheForTests);
afterEach(removeFakeIpc);

describe("StartupError", () => {
  it("shows the cached failure with its code and scrubbed detail", async () => {
    const ipc = installFakeIpc();
    ipc.invoke.mockResolvedValue({
      status: "failed",
      error: { code: "SECRET_STORE_FAILED", message: "系统钥匙串不可用", detail: "D:\\data\\x\r\nmore" },
    });
    await waitForStartupStatus(() => ipc.invoke("get_startup_status", {}) as never);
    ipc.invoke.mockClear();

    const wrapper = mountView();
    await flushPromises();
    expect(ipc.invoke).not.toHaveBeenCalled();
    expect(wrapper.text()).toContain("Zarvi Translator 无法完成初始化");
    expect(wrapper.get('[data-testid="startup-message"]').text()).toBe("系统钥匙串不可用");
    const diagnostics = wrapper.get('[data-testid="startup-diagnostics"]').text();
    expect(diagnostics).toContain("诊断代码：SECRET_STORE_FAILED");
    expect(diagnostics).toContain("技术详情： [path] more");
    expect(wrapper.text()).toContain("现有设置和密钥没有被删除。请检查系统钥匙串权限后重试。");
  });

  it("reads the status itself when nothing is cached, and shows the unknown text meanwhile", async () => {
    const ipc = installFakeIpc();
    let answer!: (value: unknown) => void;
    ipc.invoke.mockImplementation(() => new Promise((resolve) => (answer = resolve)));
    const wrapper = mountView("en");
    await flushPromises();
    expect(wrapper.get('[data-testid="startup-message"]').text()).toBe("Reading the initialization failure…");
    expect(wrapper.find('[data-testid="startup-diagnostics"]').exists()).toBe(false);

    answer({ status: "failed", error: { code: "X", message: "", detail: "d" } });
    await flushPromises();
    // An empty message still shows the unknown text, now with the diagnostics.
    expect(wrapper.get('[data-testid="startup-message"]').text()).toBe("Reading the initialization failure…");
    expect(wrapper.get('[data-testid="startup-diagnostics"]').text()).toContain("X");
  });

  it("restarts the process once and keeps the button disabled", async () => {
    const ipc = installFakeIpc();
    ipc.invoke.mockResolvedValue({ status: "failed", error: { code: "A", message: "m", detail: "" } });
    const wrapper = mountView();
    await flushPromises();

    const button = wrapper.get("button");
    expect(button.text()).toBe("重试");
    await button.trigger("click");
    await button.trigger("click");
    await flushPromises();
    await vi.dynamicImportSettled();
    await flushPromises();
    expect(ipc.process.restart).toHaveBeenCalledTimes(1);
    expect(button.attributes("disabled")).toBeDefined();
  });

  it("reloads the page when the restart is refused", async () => {
    const ipc = installFakeIpc();
    ipc.invoke.mockResolvedValue({ status: "failed", error: { code: "A", message: "m", detail: "" } });
    vi.mocked(ipc.process.restart).mockRejectedValue(new Error("not permitted"));
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    const reload = vi.fn();
    const location = window.location;
    vi.spyOn(window, "location", "get").mockReturnValue({ ...location, reload } as unknown as Location);

    const wrapper = mountView();
    await flushPromises();
    await wrapper.get("button").trigger("click");
    await vi.dynamicImportSettled();
    await flushPromises();
    expect(reload).toHaveBeenCalledTimes(1);
  });
});
