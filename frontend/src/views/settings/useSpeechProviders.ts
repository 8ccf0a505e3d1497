// State and actions of the speech-provider tab. It follows the translation tab's
// save-then-reload pattern, with voice and audio format and without add, delete or benchmark.
import { computed, reactive, ref } from "vue";
import { backendClient, type BackendClient } from "@/api/backendClient";
import { isDesktopRuntime } from "@/api/runtime";
import type { ProviderTestResult } from "@/api/types";
import { showToast } from "@/toast/toast";
import { checkSpeechEnable } from "./enableChecks";
import { forgetTypedKey, hasKeyChange } from "./keyField";
import {
  baseUrlFromInput,
  buildSpeechProviderUpdate,
  localFailureResult,
  toEditableSpeechProvider,
  type EditableSpeechProviderProfile,
} from "./providerProfiles";
import { describeError, mergeUniqueTrimmed, withReason } from "./shared";
import type { Notify, Translate } from "./types";

export type SpeechProvidersClient = Pick<
  BackendClient,
  "listSpeechProviderProfiles" | "updateSpeechProviderProfile" | "listSpeechProviderModels" | "testSpeechProviderProfile"
>;

export interface SpeechProvidersOptions {
  t: Translate;
  onLoadError: (description: string) => void;
  client?: SpeechProvidersClient;
  runtimeAvailable?: () => boolean;
  notify?: Notify;
}

export const INITIAL_SPEECH_PROVIDER = "xiaomi";

export function useSpeechProviders(options: SpeechProvidersOptions) {
  const client = options.client ?? backendClient;
  const runtimeAvailable = options.runtimeAvailable ?? isDesktopRuntime;
  const notify = options.notify ?? showToast;
  const t = options.t;
  const S = "settings.speechConfig.";

  const profiles = ref<EditableSpeechProviderProfile[]>([]);
  const selectedId = ref(INITIAL_SPEECH_PROVIDER);
  const selected = computed(() => profiles.value.find((profile) => profile.name === selectedId.value) ?? null);

  const saving = ref(false);
  const testing = ref(false);
  const fetchingId = ref<string | null>(null);
  const fetchedModels = reactive<Record<string, string[]>>({});
  const lastResult = ref<ProviderTestResult | null>(null);

  let disposed = false;
  let loadGeneration = 0;
  let selectionGeneration = 0;

  const suggestions = computed(() => {
    const profile = selected.value;
    if (!profile) return [];
    return mergeUniqueTrimmed(fetchedModels[profile.name], [profile.default_model], [profile.config.model]);
  });

  function select(id: string) {
    if (id === selectedId.value) return;
    selectedId.value = id;
    selectionGeneration += 1;
    lastResult.value = null;
  }

  function choose(id: string) {
    if (!saving.value) select(id);
  }

  async function loadProfiles(): Promise<boolean> {
    if (!runtimeAvailable()) return false;
    const generation = ++loadGeneration;
    try {
      const list = await client.listSpeechProviderProfiles();
      if (disposed || generation !== loadGeneration) return false;
      profiles.value = (Array.isArray(list) ? list : []).map(toEditableSpeechProvider);
      if (profiles.value.length > 0 && !profiles.value.some((profile) => profile.name === selectedId.value)) {
        select(profiles.value[0].name);
      }
      return true;
    } catch (error) {
      if (!disposed && generation === loadGeneration) options.onLoadError(describeError(error));
      return false;
    }
  }

  function reselect(id: string) {
    if (profiles.value.some((profile) => profile.name === id)) select(id);
  }

  function enableRequirementsMet(profile: EditableSpeechProviderProfile): boolean {
    const failure = checkSpeechEnable(profile);
    if (failure) notify(t(failure), "error");
    return failure === null;
  }

  async function save(announce: boolean): Promise<boolean> {
    const profile = selected.value;
    if (saving.value || !runtimeAvailable() || !profile) return false;
    if (profile.config.enabled && !enableRequirementsMet(profile)) return false;

    saving.value = true;
    const id = profile.name;
    const displayName = profile.display_name;
    try {
      const update = buildSpeechProviderUpdate(profile);
      try {
        await client.updateSpeechProviderProfile(update);
      } catch (error) {
        forgetTypedKey(profile.config);
        notify(withReason(t(`${S}saveFailed`), error), "error");
        await loadProfiles();
        reselect(id);
        return false;
      }
      forgetTypedKey(profile.config);
      profile.config.clear_api_key = false;
      await loadProfiles();
      reselect(id);
      if (announce) notify(t(`${S}configSaved`, { provider: displayName }), "info");
      return true;
    } finally {
      saving.value = false;
    }
  }

  async function setEnabled(enabled: boolean): Promise<void> {
    const profile = selected.value;
    if (saving.value || !profile) return;
    if (enabled) {
      if (!enableRequirementsMet(profile)) return;
      for (const other of profiles.value) other.config.enabled = other.name === profile.name;
    } else {
      profile.config.enabled = false;
    }
    await save(true);
  }

  function setBaseUrl(text: string) {
    const profile = selected.value;
    if (profile) profile.config.base_url = baseUrlFromInput(text);
  }

  function toggleClearKey() {
    const profile = selected.value;
    if (profile && !saving.value) profile.config.clear_api_key = !profile.config.clear_api_key;
  }

  async function fetchModels(): Promise<void> {
    const profile = selected.value;
    if (!runtimeAvailable() || !profile || fetchingId.value !== null) return;
    const id = profile.name;
    const displayName = profile.display_name;
    fetchingId.value = id;
    try {
      if (!(await save(false))) return;
      try {
        const answer = await client.listSpeechProviderModels(id);
        const models = Array.isArray(answer?.models) ? [...answer.models] : [];
        if (disposed) return;
        fetchedModels[id] = models;
        if (models.length > 0) {
          notify(t(`${S}fetchModelsSuccess`, { provider: displayName, count: models.length }), "info");
        } else {
          notify(t(`${S}fetchModelsEmpty`, { provider: displayName }), "error");
        }
      } catch (error) {
        if (!disposed) notify(withReason(t(`${S}fetchModelsFailed`), error), "error");
      }
    } finally {
      fetchingId.value = null;
    }
  }

  async function testConnection(): Promise<void> {
    const profile = selected.value;
    if (!runtimeAvailable() || !profile || testing.value) return;
    testing.value = true;
    lastResult.value = null;
    const id = profile.name;
    const displayName = profile.display_name;
    const model = profile.config.model.trim();
    try {
      if (hasKeyChange(profile.config) && !(await save(true))) return;
      const generation = selectionGeneration;
      try {
        const result = await client.testSpeechProviderProfile(id, model);
        if (disposed) return;
        if (generation === selectionGeneration) lastResult.value = result;
        const verdict = result?.success ? `${S}connectionSuccess` : `${S}connectionFailed`;
        notify(`${displayName} ${t(verdict)}`, result?.success ? "info" : "error");
      } catch (error) {
        if (disposed) return;
        if (generation === selectionGeneration) lastResult.value = localFailureResult(id, model, error);
        notify(withReason(t(`${S}testFailed`), error), "error");
      }
    } finally {
      testing.value = false;
    }
  }

  function dispose() {
    disposed = true;
    loadGeneration += 1;
  }

  return {
    profiles,
    selectedId,
    selected,
    saving,
    testing,
    fetchingId,
    fetchedModels,
    lastResult,
    suggestions,
    select,
    choose,
    loadProfiles,
    save,
    setEnabled,
    setBaseUrl,
    toggleClearKey,
    fetchModels,
    testConnection,
    dispose,
  };
}

export type SpeechProviders = ReturnType<typeof useSpeechProviders>;
