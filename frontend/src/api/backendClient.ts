// One method per back-end command and per event the views follow. Each method is
// exactly one bridge call: no validation, retries, time-outs or caching here.
import {
  getIpc,
  IpcUnavailableError,
  listenIpc,
  WINDOW_FOCUS_EVENT,
  type IpcEvent,
  type IpcEventHandler,
  type Unlisten,
  type ZarviIpc,
} from "../bridge/ipc";
import type {
  ActiveProviderStatus,
  AdaptiveResizeResult,
  AppInfo,
  AppPreferences,
  HistoryEntry,
  HistoryStats,
  HotkeyStatus,
  LogEntry,
  ProviderModelList,
  ProviderProfile,
  ProviderTestResult,
  ProviderUpdate,
  SpeechProviderProfile,
  SpeechProviderUpdate,
  SpeechResult,
  StartTranslationRequest,
  StartTranslationResponse,
  StartupStatus,
  TextTooLong,
  TranslationEvent,
} from "./types";
import type { CommandName } from "../lib/commands";

export type BridgeSource = () => ZarviIpc | undefined;

export function createBackendClient(bridge: BridgeSource = getIpc) {
  function connect(): ZarviIpc {
    const ipc = bridge();
    if (!ipc) throw new IpcUnavailableError();
    return ipc;
  }

  // Failures, including a missing bridge, always arrive as a rejected promise.
  async function invoke<T>(command: CommandName, args: Record<string, unknown> = {}): Promise<T> {
    return (await connect().invoke(command, args)) as T;
  }

  async function listen<T>(event: string, handler: IpcEventHandler<T>): Promise<Unlisten> {
    return listenIpc(event, handler, connect());
  }

  return {
    getStartupStatus: () => invoke<StartupStatus>("get_startup_status"),
    getAppPreferences: () => invoke<AppPreferences>("get_app_preferences"),
    saveAppPreferences: (preferences: AppPreferences) =>
      invoke<null>("save_app_preferences", { preferences }),

    listProviderProfiles: () => invoke<ProviderProfile[]>("list_provider_profiles"),
    getActiveProviderStatus: () => invoke<ActiveProviderStatus>("get_active_provider_status"),
    testProviderProfile: (id: string, model?: string | null) =>
      invoke<ProviderTestResult>("test_provider_profile", { request: { id, model: model ?? null } }),
    listProviderModels: (id: string) =>
      invoke<ProviderModelList>("list_provider_models", { request: { id } }),
    updateProviderProfile: (update: ProviderUpdate) =>
      invoke<null>("update_provider_profile", { update }),
    createProviderProfile: (update: ProviderUpdate) =>
      invoke<null>("create_provider_profile", { update }),
    deleteProviderProfile: (id: string) => invoke<null>("delete_provider_profile", { id }),

    listSpeechProviderProfiles: () =>
      invoke<SpeechProviderProfile[]>("list_speech_provider_profiles"),
    updateSpeechProviderProfile: (update: SpeechProviderUpdate) =>
      invoke<null>("update_speech_provider_profile", { update }),
    testSpeechProviderProfile: (id: string, model?: string | null) =>
      invoke<ProviderTestResult>("test_speech_provider_profile", {
        request: { id, model: model ?? null },
      }),
    listSpeechProviderModels: (id: string) =>
      invoke<ProviderModelList>("list_speech_provider_models", { request: { id } }),

    startTranslation: (request: StartTranslationRequest) =>
      invoke<StartTranslationResponse>("start_translation", { request }),
    cancelTranslation: (requestId?: string | null) =>
      invoke<boolean>("cancel_translation", { requestId: requestId ?? null }),
    startSpeech: (text: string) => invoke<SpeechResult>("start_speech", { text }),
    cancelSpeech: (requestId?: string | null) =>
      invoke<boolean>("cancel_speech", { requestId: requestId ?? null }),
    hasSoundOutput: () => invoke<boolean>("has_sound_output"),

    getHistoryPage: (limit: number, offset: number) =>
      invoke<HistoryEntry[]>("get_history_page", { limit, offset }),
    getHistoryStats: () => invoke<HistoryStats>("get_history_stats"),
    deleteHistoryEntry: (id: number) => invoke<boolean>("delete_history_entry", { id }),
    clearHistory: () => invoke<number>("clear_history"),

    showSettingsWindow: () => invoke<null>("show_settings_window"),
    showPermissionsWindow: () => invoke<null>("show_permissions_window"),
    hideWindow: () => invoke<null>("hide_window"),
    getMainPinned: () => invoke<boolean>("get_main_pinned"),
    getHotkeyStatus: () => invoke<HotkeyStatus>("get_hotkey_status"),
    setMainPinned: (pinned: boolean) => invoke<null>("set_main_pinned", { pinned }),
    resizeMainWindow: (height: number) => invoke<null>("resize_main_window", { height }),
    setMainWindowGrowing: (growing: boolean) => invoke<null>("set_main_window_growing", { growing }),
    resizeAdaptiveWindow: (contentHeight: number) =>
      invoke<AdaptiveResizeResult>("resize_adaptive_window", { contentHeight }),

    getLogs: () => invoke<LogEntry[]>("get_logs"),
    clearLogs: () => invoke<null>("clear_logs"),
    getAppInfo: () => invoke<AppInfo>("get_app_info"),
    enableDevMode: () => invoke<null>("enable_dev_mode"),

    checkAccessibility: () => invoke<boolean>("check_accessibility"),
    getAppBundlePath: () => invoke<string>("get_app_bundle_path"),
    openPrivacyPanel: (panel: string) => invoke<null>("open_privacy_panel", { panel }),
    revealAppInFinder: () => invoke<null>("reveal_app_in_finder"),

    listenTranslation: (handler: (event: TranslationEvent) => void) =>
      listen<TranslationEvent>("translation://event", (e) => handler(e.payload)),
    listenMainShow: (handler: (text: string) => void) =>
      listen<unknown>("main-show", (e) =>
        handler(e.payload == null ? "" : typeof e.payload === "string" ? e.payload : String(e.payload)),
      ),
    listenMainTextTooLong: (handler: (payload: TextTooLong) => void) =>
      listen<TextTooLong>("main-text-too-long", (e) => handler(e.payload)),
    listenProviderConfigChanged: (handler: (event: IpcEvent<string>) => void) =>
      listen<string>("provider-config-changed", handler),
    listenWindowFocus: (handler: (event: IpcEvent<boolean>) => void) =>
      listen<boolean>(WINDOW_FOCUS_EVENT, handler),
    listenHotkeyStatusChanged: (handler: (status: HotkeyStatus) => void) =>
      listen<HotkeyStatus>("hotkey-status-changed", (e) => handler(e.payload)),
    listenSettingsChanged: (handler: (preferences: AppPreferences) => void) =>
      listen<AppPreferences>("settings-changed", (e) => handler(e.payload)),
  };
}

export type BackendClient = ReturnType<typeof createBackendClient>;

export const backendClient: BackendClient = createBackendClient();
