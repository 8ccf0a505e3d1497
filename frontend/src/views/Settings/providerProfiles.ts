// Working copies of provider profiles and the update records built from them.
import type {
  ProviderProfile,
  ProviderTestResult,
  ProviderUpdate,
  SpeechProviderProfile,
  SpeechProviderUpdate,
} from "@/api/types";
import { secretChangeFor, type KeyEdit } from "./keyField";
import { describeError } from "@/api/errors";

export interface ProviderConfig extends KeyEdit {
  enabled: boolean;
  model: string;
  /** The base-URL field's text trimmed, or null when empty. */
  base_url: string | null;
}

export interface SpeechProviderConfig extends ProviderConfig {
  voice: string;
  audio_format: string;
}

export interface EditableProviderProfile extends ProviderProfile {
  name: string;
  config: ProviderConfig;
}

export interface EditableSpeechProviderProfile extends SpeechProviderProfile {
  name: string;
  config: SpeechProviderConfig;
}

/** A fresh working copy: the stored state, an empty key field and no pending removal. */
export function toEditableProvider(profile: ProviderProfile): EditableProviderProfile {
  return {
    ...profile,
    name: profile.id,
    config: {
      enabled: Boolean(profile.active),
      api_key: "",
      model: profile.model ?? "",
      base_url: profile.base_url ?? null,
      clear_api_key: false,
    },
  };
}

export function toEditableSpeechProvider(profile: SpeechProviderProfile): EditableSpeechProviderProfile {
  return {
    ...profile,
    name: profile.id,
    config: {
      enabled: Boolean(profile.active),
      api_key: "",
      model: profile.model ?? "",
      base_url: profile.base_url ?? null,
      voice: profile.voice ?? "",
      audio_format: profile.audio_format ?? "",
      clear_api_key: false,
    },
  };
}

/** What a base-URL field's text is stored as: trimmed, or null when nothing is left. */
export function baseUrlFromInput(text: string | null | undefined): string | null {
  const value = (text ?? "").trim();
  return value === "" ? null : value;
}

/** The address a profile would use: its own, else the preset's default, trimmed. */
export function endpointOf(profile: { config: { base_url: string | null }; default_base_url: string | null }): string {
  return (profile.config.base_url ?? profile.default_base_url ?? "").trim();
}

export function buildProviderUpdate(profile: EditableProviderProfile): ProviderUpdate {
  return {
    id: profile.name,
    active: profile.config.enabled,
    model: profile.config.model.trim(),
    base_url: profile.config.base_url,
    secret_change: secretChangeFor(profile.config),
  };
}

export function buildSpeechProviderUpdate(profile: EditableSpeechProviderProfile): SpeechProviderUpdate {
  return {
    id: profile.name,
    active: profile.config.enabled,
    model: profile.config.model.trim(),
    base_url: profile.config.base_url,
    voice: profile.config.voice.trim(),
    audio_format: profile.config.audio_format.trim().toLowerCase(),
    secret_change: secretChangeFor(profile.config),
  };
}

/** The result shown in place of a test whose call itself failed. */
export function localFailureResult(provider: string, model: string, failure: unknown): ProviderTestResult {
  return {
    success: false,
    status_code: 0,
    response_time_ms: 0,
    raw_response: null,
    request_payload: null,
    error: describeError(failure),
    provider,
    model,
  };
}

/** A JSON value as text indented by two spaces, for the collapsible result sections. */
export function formatJson(value: unknown): string {
  if (typeof value === "string") return value;
  try {
    return JSON.stringify(value, null, 2) ?? String(value);
  } catch {
    return String(value);
  }
}
