import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { flushPromises, mount, type VueWrapper } from "@vue/test-utils";
import { createPinia } from "pinia";
import type { AppPreferences } from "@/api/types";
import { createAppI18n } from "@/i18n";
import { subscribeToasts } from "@/toast/toast";
import Settings from "@/views/Settings.vue";
import LanguageSelector from "@/views/Settings/LanguageSelector.vue";
import ModelLatencyBox from "@/views/Settings/ModelLatencyBox.vue";
import { installFakeIpc, removeFakeIpc, type FakeIpc } from "../support/fakeIpc";
import {
  commandError,
  createProviderBackend,
  createSpeechBackend,
  providerProfile,
  speechProfile,
  testResult,
} from "./fixtures";

const STORED: AppPreferences = {
  theme: "light",
  primary_target: "ja",
  secondary_target: "ko",
  locale: "zh-CN",
  hotkey_double_copy: true,
  hotkey_alt_space: false,
};

type Handler = (args: Record<string, unknown>) => unknown;

// The fake shell answers commands from a table; anything else fails like an unknown command.
function answerCommands(ipc: FakeIpc, table: Record<string, Handler>) {
  ipc.invoke.mockImplementation(async (command, args) => {
    const handler = table[command];
    if (!handler) throw `unknown command ${command}`;
    return handler(args);
  });
}

function standardBackend(ipc: FakeIpc, profiles = [providerProfile("zhipu", { api_key_configured: true }), providerProfile("openai")]) {
  const providers = createProviderBackend(profiles);
  const speech = createSpeechBackend([speechProfile()]);
  const table: Record<string, Handler> = {
    get_app_preferences: () => ({ ...STORED }),
    save_app_preferences: () => null,
    list_provider_profiles: () => providers.listProviderProfiles(),
    update_provider_profile: (args) => providers.updateProviderProfile(args.update as never),
    test_provider_profile: (args) => {
      const request = args.request as { id: string; model: string };
      return providers.testProviderProfile(request.id, request.model);
    },
    list_speech_provider_profiles: () => speech.listSpeechProviderProfiles(),
  };
  answerCommands(ipc, table);
  return { table, providers };
}

const wrappers: VueWrapper[] = [];

function mountSettings() {
  const wrapper = mount(Settings, {
    attachTo: document.body,
    global: { plugins: [createPinia(), createAppI18n("zh-CN")] },
  });
  wrappers.push(wrapper);
  return wrapper;
}

async function afterFirstLoad() {
  await new Promise((resolve) => setTimeout(resolve, 120));
  await flushPromises();
}

// The page's loads; the hotkey section asks for its own status once when it mounts
// (shortcutSection.test.ts).
function commands(ipc: FakeIpc) {
  return ipc.invoke.mock.calls.map(([command]) => command).filter((command) => command !== "get_hotkey_status");
}

function byTestId(id: string): HTMLElement | null {
  return document.body.querySelector(`[data-testid="${id}"]`);
}

let toasts: Array<[string, string]> = [];
let stopToasts: () => void = () => undefined;

beforeEach(() => {
  toasts = [];
  stopToasts = subscribeToasts((toast) => toasts.push([toast.type, toast.message]));
});

afterEach(() => {
  for (const wrapper of wrappers.splice(0)) wrapper.unmount();
  stopToasts();
  removeFakeIpc();
  window.localStorage.clear();
  document.documentElement.classList.remove("dark");
});

describe("settings frame", () => {
  it.each([
    ['"speech"', "speech"],
    ['"translation"', "translation"],
    ['"history"', "general"],
    ["7", "general"],
    ["{oops", "general"],
  ])("stored tab %s opens %s with every panel mounted", async (stored, tab) => {
    window.localStorage.setItem("settings-active-tab-v1", stored);
    const wrapper = mountSettings();
    for (const name of ["general", "translation", "speech"]) {
      const panel = wrapper.get(`[data-testid="settings-panel-${name}"]`);
      expect(panel.attributes("hidden") === undefined).toBe(name === tab);
      expect(panel.element.children.length).toBeGreaterThan(0);
    }
  });

  it("remembers the tab the user picks", async () => {
    const wrapper = mountSettings();
    await wrapper.get('[data-testid="settings-tab-translation"]').trigger("mousedown", { button: 0 });
    expect(window.localStorage.getItem("settings-active-tab-v1")).toBe('"translation"');
  });

  it("loads preferences shortly after mounting, then both provider lists, translation first", async () => {
    const ipc = installFakeIpc("settings");
    standardBackend(ipc);
    const wrapper = mountSettings();
    expect(commands(ipc)).toEqual([]);
    await afterFirstLoad();
    expect(commands(ipc)).toEqual(["get_app_preferences", "list_provider_profiles", "list_speech_provider_profiles"]);
    expect(document.documentElement.classList.contains("dark")).toBe(false);
    expect(window.localStorage.getItem("app-locale")).toBe("zh-CN");
    expect(wrapper.get('[data-testid="hotkey-alt-space-switch"]').attributes("data-state")).toBe("unchecked");
    expect(wrapper.get('[data-testid="theme-light"]').attributes("aria-pressed")).toBe("true");
    expect(wrapper.get('[data-testid="primaryTarget-select"]').text()).toContain("日语");
    // Loaded values are shown without any save or toast.
    expect(toasts).toEqual([]);

    window.dispatchEvent(new Event("focus"));
    await flushPromises();
    expect(commands(ipc)).toHaveLength(3);
  });

  it("shows a failed load in the dialog and tries again when the window gains focus", async () => {
    const ipc = installFakeIpc("settings");
    const { table } = standardBackend(ipc);
    const load = table.get_app_preferences;
    table.get_app_preferences = () => {
      throw commandError("DB_OPERATION_FAILED", "数据库文件被锁定");
    };
    mountSettings();
    await afterFirstLoad();
    expect(byTestId("settings-load-error-dialog")?.textContent).toContain("加载设置失败");
    expect(byTestId("settings-load-error-message")?.textContent).toContain("数据库文件被锁定");
    expect(commands(ipc)).toEqual(["get_app_preferences"]);

    table.get_app_preferences = load;
    window.dispatchEvent(new Event("focus"));
    await flushPromises();
    expect(commands(ipc)).toEqual([
      "get_app_preferences",
      "get_app_preferences",
      "list_provider_profiles",
      "list_speech_provider_profiles",
    ]);
  });

  it("saves a switch change and announces it", async () => {
    const ipc = installFakeIpc("settings");
    standardBackend(ipc);
    const wrapper = mountSettings();
    await afterFirstLoad();
    await wrapper.get('[data-testid="hotkey-double-copy-switch"]').trigger("click");
    await flushPromises();
    const save = ipc.invoke.mock.calls.find(([command]) => command === "save_app_preferences");
    expect(save?.[1]).toEqual({ preferences: { ...STORED, hotkey_double_copy: false } });
    expect(toasts).toEqual([["info", "快捷键配置已保存"]]);
  });

  it("outside the desktop shell loads nothing and says so on a change", async () => {
    const wrapper = mountSettings();
    await afterFirstLoad();
    await wrapper.get('[data-testid="theme-light"]').trigger("click");
    expect(document.documentElement.classList.contains("dark")).toBe(false);
    expect(toasts).toEqual([["error", "当前页面未运行在 Zarvi Translator 桌面应用中，无法读取或保存设置。"]]);
  });
});

describe("provider tabs in the window", () => {
  it("renders provider and server texts as text, never as markup", async () => {
    const ipc = installFakeIpc("settings");
    const hostile = '<img src=x onerror="alert(1)"><b>bold</b>';
    const { providers } = standardBackend(ipc, [providerProfile("zhipu"), providerProfile("evil", { display_name: hostile })]);
    providers.testProviderProfile.mockResolvedValueOnce({
      success: false,
      status_code: 500,
      response_time_ms: 3,
      raw_response: { html: "<script>x()</script>" },
      request_payload: null,
      error: "<i>upstream</i>",
      provider: "evil",
      model: "m",
    });
    const wrapper = mountSettings();
    await afterFirstLoad();
    await wrapper.get('[data-testid="provider-tab-evil"]').trigger("mousedown", { button: 0 });
    await wrapper.get('[data-testid="provider-test-button"]').trigger("click");
    await flushPromises();

    const panel = wrapper.get('[data-testid="settings-panel-translation"]');
    expect(panel.text()).toContain(hostile);
    expect(panel.text()).toContain("<i>upstream</i>");
    expect(panel.text()).toContain("<script>x()</script>");
    expect(panel.find("img").exists()).toBe(false);
    expect(panel.find("b").exists()).toBe(false);
    expect(panel.find("i").exists()).toBe(false);
    expect(panel.find("script").exists()).toBe(false);
  });

  it("sends a typed key once and empties the field after the save", async () => {
    const ipc = installFakeIpc("settings");
    standardBackend(ipc);
    const log = vi.spyOn(console, "log");
    const wrapper = mountSettings();
    await afterFirstLoad();
    await wrapper.get('[data-testid="provider-tab-openai"]').trigger("mousedown", { button: 0 });
    const input = wrapper.get<HTMLInputElement>('[data-testid="provider-api-key-input"]');
    expect(input.attributes("type")).toBe("password");
    await input.setValue("  sk-live-123  ");
    await wrapper.get('[data-testid="provider-save-button"]').trigger("click");
    await flushPromises();

    const updates = ipc.invoke.mock.calls.filter(([command]) => command === "update_provider_profile");
    expect(updates).toHaveLength(1);
    expect(updates[0][1]).toMatchObject({ update: { id: "openai", secret_change: { action: "replace", value: "sk-live-123" } } });
    const field = wrapper.get<HTMLInputElement>('[data-testid="provider-api-key-input"]');
    expect(field.element.value).toBe("");
    expect(document.body.innerHTML).not.toContain("sk-live-123");
    expect(wrapper.get('[data-testid="provider-key-configured"]').text()).toBe("API Key 已安全保存到系统钥匙串");
    expect(log.mock.calls.flat().join(" ")).not.toContain("sk-live");
  });

  it("has no key field for ollama and marks the enabled profile", async () => {
    const ipc = installFakeIpc("settings");
    standardBackend(ipc, [providerProfile("zhipu"), providerProfile("ollama", { active: true })]);
    const wrapper = mountSettings();
    await afterFirstLoad();
    expect(wrapper.get('[data-testid="provider-tab-ollama"]').attributes("data-enabled")).toBe("true");
    expect(wrapper.find('[data-testid="provider-api-key-input"]').exists()).toBe(true);
    await wrapper.get('[data-testid="provider-tab-ollama"]').trigger("mousedown", { button: 0 });
    expect(wrapper.find('[data-testid="provider-api-key-input"]').exists()).toBe(false);
    expect(wrapper.get('[data-testid="provider-form"]').text()).toContain("请先在本机使用 ollama pull 下载模型");
  });
});

describe("LanguageSelector", () => {
  it("shows a value set by its owner without reporting it back", async () => {
    const wrapper = mount(LanguageSelector, {
      props: { modelValue: "en", placeholder: "选择语言", id: "primaryTarget" },
      attachTo: document.body,
    });
    wrappers.push(wrapper);
    await wrapper.setProps({ modelValue: "ja" });
    await wrapper.setProps({ modelValue: "xx-unknown" });
    expect(wrapper.emitted("update:modelValue")).toBeUndefined();
  });
});

describe("ModelLatencyBox", () => {
  it("colours each timing by its threshold and shows failures with their error", () => {
    const results = [999, 1000, 1999, 2000].map((ms) => testResult({ model: `m${ms}`, response_time_ms: ms }));
    results.push(testResult({ model: "broken", success: false, status_code: 0, error: "连接被拒绝", raw_response: null }));
    const wrapper = mount(ModelLatencyBox, {
      props: { results, running: false },
      global: { plugins: [createAppI18n("zh-CN")] },
    });
    const rows = wrapper.findAll('[data-testid="model-latency-result"]');
    expect(rows.map((row) => [row.attributes("data-model"), row.attributes("data-tone")])).toEqual([
      ["m999", "fast"],
      ["m1000", "medium"],
      ["m1999", "medium"],
      ["m2000", "slow"],
      ["broken", "failed"],
    ]);
    const seconds = wrapper.findAll('[data-testid="model-latency-seconds"]');
    expect(seconds.map((cell) => cell.text())).toEqual(["1.00s", "1.00s", "2.00s", "2.00s"]);
    expect(seconds.map((cell) => cell.classes().find((name) => /^text-(emerald|amber|red)-600$/.test(name)))).toEqual([
      "text-emerald-600",
      "text-amber-600",
      "text-amber-600",
      "text-red-600",
    ]);
    expect(rows[4].text()).toContain("请求失败");
    const error = rows[4].get('[data-testid="model-latency-error"]');
    expect(error.text()).toBe("连接被拒绝");
    expect(error.attributes("title")).toBe("连接被拒绝");
    expect(rows[0].text()).toContain("HTTP 200");
  });

  it("says when there are no results yet", () => {
    const wrapper = mount(ModelLatencyBox, {
      props: { results: [], running: true },
      global: { plugins: [createAppI18n("zh-CN")] },
    });
    expect(wrapper.get('[data-testid="model-latency-running"]').text()).toBe("正在测试模型...");
    expect(wrapper.get('[data-testid="model-latency-empty"]').text()).toBe("暂无测速结果");
  });
});
