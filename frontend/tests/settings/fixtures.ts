// Provider profiles and a small stateful stand-in for the profile commands: saves
// change what the next list answers, as the back end's would.
import { vi } from "vitest";
import type {
  ProviderProfile,
  ProviderTestResult,
  ProviderUpdate,
  SpeechProviderProfile,
  SpeechProviderUpdate,
} from "@/api/types";

export function providerProfile(id: string, overrides: Partial<ProviderProfile> = {}): ProviderProfile {
  const preset = ["zhipu", "openai", "deepseek", "xiaomi", "minimax", "moonshot", "claude", "ollama"].includes(id);
  const defaultBaseUrl = id === "ollama" ? "http://localhost:11434" : preset ? `https://api.${id}.example/v1/chat/completions` : null;
  return {
    id,
    display_name: preset ? id.toUpperCase() : id,
    active: false,
    model: `${id}-model`,
    base_url: defaultBaseUrl,
    api_key_configured: false,
    available_models: preset ? [`${id}-model`, `${id}-large`] : [],
    available_model_configs: [],
    supports_base_url: true,
    supports_custom_model: true,
    is_preset: preset,
    api_key_optional: id === "ollama",
    default_base_url: defaultBaseUrl,
    ...overrides,
  };
}

export function speechProfile(overrides: Partial<SpeechProviderProfile> = {}): SpeechProviderProfile {
  return {
    id: "xiaomi",
    display_name: "小米 MiMo TTS",
    active: false,
    model: "mimo-v2-tts",
    base_url: "https://api.xiaomi.example/v1/chat/completions",
    voice: "mimo_default",
    audio_format: "wav",
    api_key_configured: false,
    is_preset: true,
    api_key_optional: false,
    default_base_url: "https://api.xiaomi.example/v1/chat/completions",
    default_model: "mimo-v2-tts",
    default_voice: "mimo_default",
    default_audio_format: "wav",
    ...overrides,
  };
}

export function testResult(overrides: Partial<ProviderTestResult> = {}): ProviderTestResult {
  return {
    success: true,
    status_code: 200,
    response_time_ms: 420,
    raw_response: { ok: true },
    request_payload: { model: "m" },
    error: null,
    provider: "zhipu",
    model: "m",
    ...overrides,
  };
}

function applyKey<T extends { api_key_configured: boolean }>(profile: T, update: ProviderUpdate | SpeechProviderUpdate) {
  const change = update.secret_change;
  if (change.action === "replace") profile.api_key_configured = change.value.trim() !== "";
  if (change.action === "clear") profile.api_key_configured = false;
}

export function createProviderBackend(initial: ProviderProfile[]) {
  let profiles = initial.map((profile) => ({ ...profile }));
  const backend = {
    get profiles() {
      return profiles;
    },
    listProviderProfiles: vi.fn(async () => profiles.map((profile) => ({ ...profile }))),
    updateProviderProfile: vi.fn(async (update: ProviderUpdate) => {
      const id = update.id.trim();
      let target = profiles.find((profile) => profile.id === id);
      if (!target) {
        target = providerProfile(id);
        profiles.push(target);
      }
      if (update.active) for (const profile of profiles) profile.active = false;
      target.active = update.active;
      target.model = update.model;
      target.base_url = update.base_url ?? target.default_base_url;
      applyKey(target, update);
      return null;
    }),
    createProviderProfile: vi.fn(async (update: ProviderUpdate) => {
      const id = update.id.trim();
      profiles = profiles.filter((profile) => profile.id !== id);
      profiles.push(providerProfile(id, { model: update.model, base_url: update.base_url ?? null }));
      return null;
    }),
    deleteProviderProfile: vi.fn(async (id: string) => {
      profiles = profiles.filter((profile) => profile.id !== id);
      return null;
    }),
    listProviderModels: vi.fn(async (id: string) => ({ provider: id, models: [`${id}-fetched-a`, `${id}-fetched-b`] })),
    testProviderProfile: vi.fn(async (id: string, model?: string | null) =>
      testResult({ provider: id, model: model ?? "" }),
    ),
  };
  return backend;
}

export function createSpeechBackend(initial: SpeechProviderProfile[]) {
  const profiles = initial.map((profile) => ({ ...profile }));
  return {
    get profiles() {
      return profiles;
    },
    listSpeechProviderProfiles: vi.fn(async () => profiles.map((profile) => ({ ...profile }))),
    updateSpeechProviderProfile: vi.fn(async (update: SpeechProviderUpdate) => {
      const target = profiles.find((profile) => profile.id === update.id.trim());
      if (!target) throw { code: "INVALID_PROVIDER_CONFIG", message: "语音服务商不存在" };
      if (update.active) for (const profile of profiles) profile.active = false;
      target.active = update.active;
      target.model = update.model;
      target.voice = update.voice;
      target.audio_format = update.audio_format;
      target.base_url = update.base_url ?? target.default_base_url;
      applyKey(target, update);
      return null;
    }),
    listSpeechProviderModels: vi.fn(async (id: string) => ({ provider: id, models: ["mimo-v2-tts", "mimo-v2-tts-pro"] })),
    testSpeechProviderProfile: vi.fn(async (id: string, model?: string | null) =>
      testResult({ provider: id, model: model ?? "" }),
    ),
  };
}

export function commandError(code: string, message: string) {
  return { code, message_key: "errors.x", message, retryable: false };
}

/** Collects toasts as [type, message] pairs. */
export function toastLog() {
  const toasts: Array<[string, string]> = [];
  const notify = (message: string, type: string) => {
    toasts.push([type, message]);
  };
  return { toasts, notify };
}
