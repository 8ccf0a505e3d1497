import { describe, expect, it } from "vitest";
import { checkSpeechEnable, checkTranslationEnable } from "@/views/Settings/enableChecks";
import { toEditableProvider, toEditableSpeechProvider } from "@/views/Settings/providerProfiles";
import { providerProfile, speechProfile } from "./fixtures";

type Edit = {
  model?: string;
  base_url?: string | null;
  default_base_url?: string | null;
  api_key?: string;
  clear_api_key?: boolean;
  stored?: boolean;
  optional?: boolean;
};

function translationProfile(edit: Edit) {
  const profile = toEditableProvider(
    providerProfile("openai", {
      api_key_configured: edit.stored ?? false,
      api_key_optional: edit.optional ?? false,
      default_base_url: edit.default_base_url === undefined ? "https://api.openai.example/v1" : edit.default_base_url,
    }),
  );
  profile.config.model = edit.model ?? "gpt";
  profile.config.base_url = edit.base_url === undefined ? null : edit.base_url;
  profile.config.api_key = edit.api_key ?? "";
  profile.config.clear_api_key = edit.clear_api_key ?? false;
  return profile;
}

const P = "settings.providerConfig.";

describe("translation enable requirements, checked in order", () => {
  it.each<[string, Edit, string | null]>([
    ["everything missing reports the model first", { model: " ", default_base_url: null, base_url: null }, `${P}enableValidationModel`],
    ["no address at all", { default_base_url: null }, `${P}enableValidationBaseUrl`],
    ["a blank own address falls back to nothing", { base_url: "   ", default_base_url: null }, `${P}enableValidationBaseUrl`],
    ["bad scheme beats a missing key", { base_url: "ftp://x.example" }, `${P}enableValidationBaseUrlFormat`],
    ["address without a scheme", { base_url: "api.example.com/v1" }, `${P}enableValidationBaseUrlFormat`],
    ["remote address without any key", {}, `${P}enableValidationApiKey`],
    ["a key of blanks is no key", { api_key: "   " }, `${P}enableValidationApiKey`],
    ["a stored key whose removal is pending", { stored: true, clear_api_key: true }, `${P}enableValidationApiKey`],
    ["a typed key does not count while removal is pending", { stored: true, clear_api_key: true, api_key: "sk-new" }, `${P}enableValidationApiKey`],
    ["a typed key", { api_key: " sk-1 " }, null],
    ["a stored key", { stored: true }, null],
    ["an optional key", { optional: true }, null],
    ["localhost needs no key", { base_url: "http://localhost:8000/v1" }, null],
    ["127.0.0.1 needs no key", { base_url: "http://127.0.0.1:8000/v1" }, null],
    ["IPv6 loopback needs no key", { base_url: "http://[::1]:8000/v1" }, null],
    ["the preset's default address is used when none is set", { default_base_url: "http://localhost:11434" }, null],
    ["plain http to a remote host passes here (the back end refuses it)", { base_url: "http://api.example.com", stored: true }, null],
  ])("%s", (_name, edit, expected) => {
    expect(checkTranslationEnable(translationProfile(edit))).toBe(expected);
  });
});

const S = "settings.speechConfig.";

describe("speech enable requirements, checked in order", () => {
  function speech(edit: Edit & { voice?: string; audio_format?: string }) {
    const profile = toEditableSpeechProvider(
      speechProfile({ api_key_configured: edit.stored ?? false, default_base_url: edit.default_base_url ?? "https://tts.example/v1" }),
    );
    profile.config.model = edit.model ?? "mimo-v2-tts";
    profile.config.voice = edit.voice ?? "mimo_default";
    profile.config.audio_format = edit.audio_format ?? "wav";
    profile.config.base_url = edit.base_url === undefined ? null : edit.base_url;
    profile.config.api_key = edit.api_key ?? "";
    profile.config.clear_api_key = edit.clear_api_key ?? false;
    return profile;
  }

  it.each<[string, Parameters<typeof speech>[0], string | null]>([
    ["model first", { model: "", voice: "", audio_format: "" }, `${S}enableValidationModel`],
    ["then the voice", { voice: " ", audio_format: "" }, `${S}enableValidationVoice`],
    ["then the audio format", { audio_format: " " }, `${S}enableValidationAudioFormat`],
    ["then the address", { default_base_url: "", base_url: null }, `${S}enableValidationBaseUrl`],
    ["then its scheme", { base_url: "tts.example" }, `${S}enableValidationBaseUrlFormat`],
    ["then the key", {}, `${S}enableValidationApiKey`],
    ["a typed key passes", { api_key: "k" }, null],
    ["a local address passes without a key", { base_url: "http://127.0.0.1:9000/v1/chat/completions" }, null],
  ])("%s", (_name, edit, expected) => {
    expect(checkSpeechEnable(speech(edit))).toBe(expected);
  });
});
