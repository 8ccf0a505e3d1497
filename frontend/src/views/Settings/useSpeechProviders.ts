// The speech-provider tab: the provider tab of `useProviderProfiles` over the speech
// commands, with voice and audio format and without add, delete or benchmark.
import { backendClient, type BackendClient } from "@/api/backendClient";
import type { SpeechProviderProfile } from "@/api/types";
import { checkSpeechEnable } from "./enableChecks";
import {
  buildSpeechProviderUpdate,
  toEditableSpeechProvider,
  type EditableSpeechProviderProfile,
} from "./providerProfiles";
import { withReason } from "@/api/errors";
import { mergeUniqueTrimmed } from "./shared";
import { useProviderProfiles, type ProviderKindAdapter, type ProviderProfilesOptions } from "./useProviderProfiles";

export type SpeechProvidersClient = Pick<
  BackendClient,
  "listSpeechProviderProfiles" | "updateSpeechProviderProfile" | "listSpeechProviderModels" | "testSpeechProviderProfile"
>;

export interface SpeechProvidersOptions extends Omit<ProviderProfilesOptions, "onSelect"> {
  client?: SpeechProvidersClient;
}

export const INITIAL_SPEECH_PROVIDER = "xiaomi";

export function speechProviderAdapter(
  client: SpeechProvidersClient,
): ProviderKindAdapter<SpeechProviderProfile, EditableSpeechProviderProfile> {
  return {
    textPrefix: "settings.speechConfig.",
    initialId: INITIAL_SPEECH_PROVIDER,
    list: () => client.listSpeechProviderProfiles(),
    toEditable: toEditableSpeechProvider,
    update: (profile) => client.updateSpeechProviderProfile(buildSpeechProviderUpdate(profile)),
    listModels: (id) => client.listSpeechProviderModels(id),
    test: (id, model) => client.testSpeechProviderProfile(id, model),
    enableFailure: checkSpeechEnable,
    suggestions: (profile, fetched) => mergeUniqueTrimmed(fetched, [profile.default_model], [profile.config.model]),
    // Every failure is told with the save-failure text, before the reload.
    saveFailure: {
      text: (error, t) => withReason(t("settings.speechConfig.saveFailed"), error),
      toastBeforeReload: true,
    },
  };
}

export function useSpeechProviders(options: SpeechProvidersOptions) {
  return useProviderProfiles(speechProviderAdapter(options.client ?? backendClient), options);
}

export type SpeechProviders = ReturnType<typeof useSpeechProviders>;
