// What a provider profile needs before it may be switched on. The first unmet
// requirement is reported as its text key; null means the profile may be enabled.
import { keyAvailableAfterSave } from "./keyField";
import type { EditableProviderProfile, EditableSpeechProviderProfile } from "./providerProfiles";
import { endpointOf } from "./providerProfiles";
import { isLocalEndpoint } from "./shared";

export type TranslationEnableFailure =
  | "settings.providerConfig.enableValidationModel"
  | "settings.providerConfig.enableValidationBaseUrl"
  | "settings.providerConfig.enableValidationBaseUrlFormat"
  | "settings.providerConfig.enableValidationApiKey";

export type SpeechEnableFailure =
  | "settings.speechConfig.enableValidationModel"
  | "settings.speechConfig.enableValidationVoice"
  | "settings.speechConfig.enableValidationAudioFormat"
  | "settings.speechConfig.enableValidationBaseUrl"
  | "settings.speechConfig.enableValidationBaseUrlFormat"
  | "settings.speechConfig.enableValidationApiKey";

type EndpointProfile = Pick<EditableProviderProfile, "config" | "default_base_url" | "api_key_optional" | "api_key_configured">;

function hasHttpScheme(endpoint: string): boolean {
  return endpoint.startsWith("http://") || endpoint.startsWith("https://");
}

function keyMissing(profile: EndpointProfile, endpoint: string): boolean {
  return (
    !profile.api_key_optional &&
    !keyAvailableAfterSave(profile.api_key_configured, profile.config) &&
    !isLocalEndpoint(endpoint)
  );
}

export function checkTranslationEnable(profile: EndpointProfile): TranslationEnableFailure | null {
  if (profile.config.model.trim() === "") return "settings.providerConfig.enableValidationModel";
  const endpoint = endpointOf(profile);
  if (endpoint === "") return "settings.providerConfig.enableValidationBaseUrl";
  if (!hasHttpScheme(endpoint)) return "settings.providerConfig.enableValidationBaseUrlFormat";
  if (keyMissing(profile, endpoint)) return "settings.providerConfig.enableValidationApiKey";
  return null;
}

type SpeechEndpointProfile = EndpointProfile & Pick<EditableSpeechProviderProfile, "config">;

export function checkSpeechEnable(profile: SpeechEndpointProfile): SpeechEnableFailure | null {
  if (profile.config.model.trim() === "") return "settings.speechConfig.enableValidationModel";
  if (profile.config.voice.trim() === "") return "settings.speechConfig.enableValidationVoice";
  if (profile.config.audio_format.trim() === "") return "settings.speechConfig.enableValidationAudioFormat";
  const endpoint = endpointOf(profile);
  if (endpoint === "") return "settings.speechConfig.enableValidationBaseUrl";
  if (!hasHttpScheme(endpoint)) return "settings.speechConfig.enableValidationBaseUrlFormat";
  if (keyMissing(profile, endpoint)) return "settings.speechConfig.enableValidationApiKey";
  return null;
}
