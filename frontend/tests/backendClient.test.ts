import { afterEach, describe, expect, it, vi } from "vitest";
import { backendClient, createBackendClient, type BackendClient } from "@/api/backendClient";
import { isDesktopRuntime } from "@/api/runtime";
import type { ProviderUpdate, SpeechProviderUpdate, StartTranslationRequest, AppPreferences } from "@/api/types";
import { createFakeIpc, installFakeIpc, removeFakeIpc } from "./support/fakeIpc";

const preferences: AppPreferences = {
  theme: "light",
  primary_target: "en",
  secondary_target: "ja",
  locale: "en",
  hotkey_double_copy: true,
  hotkey_alt_space: false,
};
const update: ProviderUpdate = {
  id: "zhipu",
  active: true,
  model: "GLM-4-Flash",
  base_url: null,
  secret_change: { action: "replace", value: "sk-1" },
};
const speechUpdate: SpeechProviderUpdate = {
  id: "xiaomi",
  active: false,
  model: "mimo-v2-tts",
  base_url: "https://example.test/v1/chat/completions",
  voice: "mimo_default",
  audio_format: "wav",
  secret_change: { action: "unchanged" },
};
const translation: StartTranslationRequest = {
  text: "你好",
  language: { mode: "auto", primary_target: "zh-CN", secondary_target: "en" },
};

type Call = [method: keyof BackendClient, args: unknown[], command: string, sent: Record<string, unknown>];

const commandCalls: Call[] = [
  ["getStartupStatus", [], "get_startup_status", {}],
  ["getAppPreferences", [], "get_app_preferences", {}],
  ["saveAppPreferences", [preferences], "save_app_preferences", { preferences }],
  ["listProviderProfiles", [], "list_provider_profiles", {}],
  ["getActiveProviderStatus", [], "get_active_provider_status", {}],
  ["testProviderProfile", ["zhipu", "GLM-4-Flash"], "test_provider_profile", { request: { id: "zhipu", model: "GLM-4-Flash" } }],
  ["testProviderProfile", ["zhipu"], "test_provider_profile", { request: { id: "zhipu", model: null } }],
  ["testProviderProfile", ["zhipu", undefined], "test_provider_profile", { request: { id: "zhipu", model: null } }],
  ["listProviderModels", ["openai"], "list_provider_models", { request: { id: "openai" } }],
  ["updateProviderProfile", [update], "update_provider_profile", { update }],
  ["createProviderProfile", [update], "create_provider_profile", { update }],
  ["deleteProviderProfile", ["custom"], "delete_provider_profile", { id: "custom" }],
  ["listSpeechProviderProfiles", [], "list_speech_provider_profiles", {}],
  ["updateSpeechProviderProfile", [speechUpdate], "update_speech_provider_profile", { update: speechUpdate }],
  ["testSpeechProviderProfile", ["xiaomi", "mimo-v2-tts"], "test_speech_provider_profile", { request: { id: "xiaomi", model: "mimo-v2-tts" } }],
  ["testSpeechProviderProfile", ["xiaomi"], "test_speech_provider_profile", { request: { id: "xiaomi", model: null } }],
  ["listSpeechProviderModels", ["xiaomi"], "list_speech_provider_models", { request: { id: "xiaomi" } }],
  ["startTranslation", [translation], "start_translation", { request: translation }],
  ["cancelTranslation", ["req-1"], "cancel_translation", { requestId: "req-1" }],
  ["cancelTranslation", [], "cancel_translation", { requestId: null }],
  ["cancelTranslation", [undefined], "cancel_translation", { requestId: null }],
  ["startSpeech", ["hello"], "start_speech", { text: "hello" }],
  ["cancelSpeech", ["req-2"], "cancel_speech", { requestId: "req-2" }],
  ["cancelSpeech", [], "cancel_speech", { requestId: null }],
  ["hasSoundOutput", [], "has_sound_output", {}],
  ["getHistoryPage", [20, 40], "get_history_page", { limit: 20, offset: 40 }],
  ["getHistoryStats", [], "get_history_stats", {}],
  ["deleteHistoryEntry", [7], "delete_history_entry", { id: 7 }],
  ["clearHistory", [], "clear_history", {}],
  ["showSettingsWindow", [], "show_settings_window", {}],
  ["showPermissionsWindow", [], "show_permissions_window", {}],
  ["hideWindow", [], "hide_window", {}],
  ["getMainPinned", [], "get_main_pinned", {}],
  ["getHotkeyStatus", [], "get_hotkey_status", {}],
  ["setMainPinned", [true], "set_main_pinned", { pinned: true }],
  ["resizeMainWindow", [321.5], "resize_main_window", { height: 321.5 }],
  ["setMainWindowGrowing", [true], "set_main_window_growing", { growing: true }],
  ["resizeAdaptiveWindow", [480], "resize_adaptive_window", { contentHeight: 480 }],
  ["getLogs", [], "get_logs", {}],
  ["clearLogs", [], "clear_logs", {}],
  ["getAppInfo", [], "get_app_info", {}],
  ["enableDevMode", [], "enable_dev_mode", {}],
  ["checkAccessibility", [], "check_accessibility", {}],
  ["getAppBundlePath", [], "get_app_bundle_path", {}],
  ["openPrivacyPanel", ["accessibility"], "open_privacy_panel", { panel: "accessibility" }],
  ["revealAppInFinder", [], "reveal_app_in_finder", {}],
];

describe("backendClient commands", () => {
  it.each(commandCalls)("%s(%j) invokes %s with %j", async (method, args, command, sent) => {
    const ipc = createFakeIpc();
    ipc.invoke.mockResolvedValueOnce("answer");
    const client = createBackendClient(() => ipc);
    const call = client[method] as (...a: unknown[]) => Promise<unknown>;

    await expect(call(...args)).resolves.toBe("answer");

    expect(ipc.invoke).toHaveBeenCalledTimes(1);
    const [name, argumentObject] = ipc.invoke.mock.calls[0]!;
    expect(name).toBe(command);
    // Exact keys: an absent optional argument is sent as null, never left out.
    expect(argumentObject).toStrictEqual(sent);
  });

  it("covers all 40 back-end commands, each by one method", () => {
    const commands = new Set(commandCalls.map((call) => call[2]));
    const methods = new Set(commandCalls.map((call) => call[0]));
    expect(commands.size).toBe(40);
    expect(methods.size).toBe(40);
    const listenMethods = Object.keys(backendClient).filter((name) => name.startsWith("listen"));
    expect(Object.keys(backendClient).length).toBe(40 + listenMethods.length);
  });

  it("passes a rejection through unchanged", async () => {
    const ipc = createFakeIpc();
    const error = { code: "DB_OPERATION_FAILED", message_key: "errors.database", message: "x", retryable: true };
    ipc.invoke.mockRejectedValueOnce(error);
    await expect(createBackendClient(() => ipc).getHistoryStats()).rejects.toBe(error);
    ipc.invoke.mockRejectedValueOnce("仅支持 macOS");
    await expect(createBackendClient(() => ipc).getAppBundlePath()).rejects.toBe("仅支持 macOS");
  });

  it("rejects instead of throwing when the page runs outside the shell", async () => {
    const client = createBackendClient(() => undefined);
    const pending = client.getLogs();
    expect(pending).toBeInstanceOf(Promise);
    await expect(pending).rejects.toThrow(/bridge/);
    await expect(client.listenTranslation(() => undefined)).rejects.toThrow(/bridge/);
  });
});

describe("backendClient subscriptions", () => {
  it.each([
    ["listenTranslation", "translation://event", { type: "chunk", data: { request_id: "r", sequence: 1, content: "Hi" } }, "payload"],
    ["listenSettingsChanged", "settings-changed", preferences, "payload"],
    ["listenHotkeyStatusChanged", "hotkey-status-changed", { alt_space_held_elsewhere: true }, "payload"],
    ["listenMainShow", "main-show", "copied text", "payload"],
    ["listenProviderConfigChanged", "provider-config-changed", "zhipu", "event"],
    ["listenWindowFocus", "zarvi://window-focus", true, "event"],
  ] as const)("%s follows %s and hands on the %s", async (method, event, payload, shape) => {
    const ipc = createFakeIpc();
    const client = createBackendClient(() => ipc);
    const handler = vi.fn();
    const unlisten = await (client[method] as (h: (v: unknown) => void) => Promise<() => void>)(handler);

    expect(ipc.listenedEvents()).toEqual([event]);
    ipc.emit(event, payload);
    const expected = shape === "payload" ? payload : { event, id: 1, payload };
    expect(handler).toHaveBeenCalledWith(expected);

    unlisten();
    unlisten();
    expect(ipc.unlisten).toHaveBeenCalledTimes(1);
    expect(ipc.unlisten).toHaveBeenCalledWith(1);
    expect(ipc.listenedEvents()).toEqual([]);
  });

  it.each([
    [undefined, ""],
    [null, ""],
    ["", ""],
    ["text", "text"],
  ])("listenMainShow hands on %j as %j", async (payload, text) => {
    const ipc = createFakeIpc();
    const handler = vi.fn();
    await createBackendClient(() => ipc).listenMainShow(handler);
    ipc.emit("main-show", payload);
    expect(handler).toHaveBeenCalledWith(text);
  });

  it("rejects when the shell refuses the subscription", async () => {
    const ipc = createFakeIpc();
    vi.mocked(ipc.listen).mockRejectedValueOnce(new Error("not permitted"));
    await expect(createBackendClient(() => ipc).listenSettingsChanged(() => undefined)).rejects.toThrow(
      "not permitted",
    );
  });
});

describe("isDesktopRuntime", () => {
  afterEach(removeFakeIpc);

  it("is true exactly while the shell's bridge is present", () => {
    expect(isDesktopRuntime()).toBe(false);
    installFakeIpc();
    expect(isDesktopRuntime()).toBe(true);
  });

  it("makes the default client use the bridge present at call time", async () => {
    const ipc = installFakeIpc();
    ipc.invoke.mockResolvedValueOnce({ status: "ready" });
    await expect(backendClient.getStartupStatus()).resolves.toEqual({ status: "ready" });
    expect(ipc.invoke).toHaveBeenCalledWith("get_startup_status", {});
  });
});
