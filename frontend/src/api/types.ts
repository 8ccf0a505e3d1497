// Records exchanged with the back end. Field names are those of the JSON on the wire.

export interface CommandError {
  code: string;
  message_key: string;
  message: string;
  retryable: boolean;
}

export interface StartupErrorInfo {
  code: string;
  message: string;
  detail: string;
}

export type StartupStatus =
  | { status: "initializing" }
  | { status: "ready" }
  | { status: "failed"; error?: StartupErrorInfo };

export interface AppPreferences {
  theme: string;
  primary_target: string;
  secondary_target: string;
  locale: string;
  hotkey_double_copy: boolean;
  hotkey_alt_space: boolean;
}

export interface PresetModelConfig {
  id: string;
  rate_limit: number;
  free: boolean;
}

export interface ProviderProfile {
  id: string;
  display_name: string;
  active: boolean;
  model: string;
  base_url: string | null;
  api_key_configured: boolean;
  available_models: string[];
  available_model_configs: PresetModelConfig[];
  supports_base_url: boolean;
  supports_custom_model: boolean;
  is_preset: boolean;
  api_key_optional: boolean;
  default_base_url: string | null;
}

export interface SpeechProviderProfile {
  id: string;
  display_name: string;
  active: boolean;
  model: string;
  base_url: string | null;
  voice: string;
  audio_format: string;
  api_key_configured: boolean;
  is_preset: boolean;
  api_key_optional: boolean;
  default_base_url: string | null;
  default_model: string;
  default_voice: string;
  default_audio_format: string;
}

export interface ActiveProviderStatus {
  configured: boolean;
  profile: ProviderProfile | null;
}

export type SecretChange =
  | { action: "unchanged" }
  | { action: "replace"; value: string }
  | { action: "clear" };

export interface ProviderUpdate {
  id: string;
  active: boolean;
  model: string;
  base_url?: string | null;
  secret_change: SecretChange;
}

export interface SpeechProviderUpdate {
  id: string;
  active: boolean;
  model: string;
  base_url?: string | null;
  voice: string;
  audio_format: string;
  secret_change: SecretChange;
}

export interface ProviderTestResult {
  success: boolean;
  status_code: number;
  response_time_ms: number;
  raw_response: unknown;
  request_payload: unknown;
  error: string | null;
  provider: string;
  model: string;
}

export interface ProviderModelList {
  provider: string;
  models: string[];
}

export type LanguageMode =
  | { mode: "auto"; primary_target: string; secondary_target: string }
  | { mode: "specified"; source_lang: string; target_lang: string };

export interface StartTranslationRequest {
  text: string;
  language: LanguageMode;
}

export interface StartTranslationResponse {
  request_id: string;
  detected_source_lang: string;
  target_lang: string;
  provider: string;
  model: string;
}

interface TranslationEventBase {
  request_id: string;
  sequence: number;
}

export type TranslationEvent =
  | {
      type: "started";
      data: TranslationEventBase & {
        provider: string;
        model: string;
        detected_source_lang: string;
        target_lang: string;
      };
    }
  | { type: "chunk"; data: TranslationEventBase & { content: string } }
  | { type: "completed"; data: TranslationEventBase & { full_translation: string } }
  | { type: "failed"; data: TranslationEventBase & { error: CommandError } }
  | { type: "cancelled"; data: TranslationEventBase };

export interface SpeechResult {
  request_id: string;
  provider: string;
  model: string;
  audio_format: string;
  audio_base64: string;
}

export interface HistoryEntry {
  id: number;
  source_text: string;
  translated_text: string;
  source_lang: string;
  target_lang: string;
  provider: string | null;
  model: string | null;
  created_at: string;
}

export interface HistoryStats {
  count: number;
  size: number;
}

export interface AdaptiveResizeResult {
  height: number;
  max_height: number;
  capped: boolean;
}

export interface LogEntry {
  timestamp: string;
  level: string;
  message: string;
}

/** Result of get_hotkey_status and payload of "hotkey-status-changed". */
export interface HotkeyStatus {
  /** Another program holds Alt+Space: the gesture sees the keys but cannot keep them. */
  alt_space_held_elsewhere: boolean;
}

/** Payload of "main-text-too-long": a copied text the back end kept from the page. */
export interface TextTooLong {
  /** The text's length written as a JSON string, in UTF-8 bytes. */
  bytes: number;
  limit: number;
}

export interface AppInfo {
  version: string;
  dev_mode: boolean;
}
