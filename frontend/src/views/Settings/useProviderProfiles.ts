// State and actions of one provider tab, translation or speech: the list of editable
// profiles, the selection, save, switch, model fetch and connection test. What differs
// between the two kinds comes from a `ProviderKindAdapter`. Every command that changes a
// profile is followed by a reload of the whole list, which drops all unsaved edits.
import { computed, reactive, ref, type Ref } from "vue";
import { isDesktopRuntime } from "@/api/runtime";
import type { ProviderModelList, ProviderTestResult } from "@/api/types";
import { showToast } from "@/toast/toast";
import { forgetTypedKey, hasKeyChange, type KeyEdit } from "./keyField";
import { baseUrlFromInput, localFailureResult } from "./providerProfiles";
import { describeError, withReason } from "./shared";
import type { Notify, Translate } from "./types";

/** What the tab needs of a working copy, whatever its kind. */
export interface EditableProfile {
  name: string;
  display_name: string;
  config: KeyEdit & { enabled: boolean; model: string; base_url: string | null };
}

/** How one kind of provider is listed, stored, fetched and tested. */
export interface ProviderKindAdapter<Profile, Editable extends EditableProfile> {
  /** The text-key prefix of the tab, "settings.providerConfig." for instance. */
  textPrefix: string;
  /** The profile selected at mount. */
  initialId: string;
  list(): Promise<Profile[]>;
  toEditable(profile: Profile): Editable;
  /** Sends the working copy's update record. */
  update(profile: Editable): Promise<unknown>;
  listModels(id: string): Promise<ProviderModelList>;
  test(id: string, model: string): Promise<ProviderTestResult>;
  /** The text key of the first unmet enable requirement, or null. */
  enableFailure(profile: Editable): string | null;
  /** The model suggestions of the selected profile. */
  suggestions(profile: Editable, fetched: string[] | undefined): string[];
  /**
   * How a failed save is told: the toast's text, and whether it comes before the list is
   * reloaded (the speech tab) or after (the translation tab, which shows some refusals alone).
   */
  saveFailure: { text(error: unknown, t: Translate): string; toastBeforeReload: boolean };
}

export interface ProviderProfilesOptions {
  t: Translate;
  onLoadError: (description: string) => void;
  runtimeAvailable?: () => boolean;
  notify?: Notify;
  /** Called after the selection moved to another profile. */
  onSelect?: () => void;
}

export function useProviderProfiles<Profile, Editable extends EditableProfile>(
  adapter: ProviderKindAdapter<Profile, Editable>,
  options: ProviderProfilesOptions,
) {
  const runtimeAvailable = options.runtimeAvailable ?? isDesktopRuntime;
  const notify = options.notify ?? showToast;
  const t = options.t;
  const prefix = adapter.textPrefix;

  const profiles = ref([]) as Ref<Editable[]>;
  const selectedId = ref(adapter.initialId);
  const selected = computed(() => profiles.value.find((profile) => profile.name === selectedId.value) ?? null);

  const saving = ref(false);
  const testing = ref(false);
  const fetchingId = ref<string | null>(null);
  const fetchedModels = reactive<Record<string, string[]>>({});
  const lastResult = ref<ProviderTestResult | null>(null);

  let disposed = false;
  let loadGeneration = 0;
  // Raised whenever the selection changes, so answers for the profile left behind are dropped.
  let selectionGeneration = 0;

  const suggestions = computed(() => {
    const profile = selected.value;
    return profile ? adapter.suggestions(profile, fetchedModels[profile.name]) : [];
  });

  function select(id: string) {
    if (id === selectedId.value) return;
    selectedId.value = id;
    selectionGeneration += 1;
    lastResult.value = null;
    options.onSelect?.();
  }

  /** The user's pick of a provider tab; the tabs do not switch while a save runs. */
  function choose(id: string) {
    if (!saving.value) select(id);
  }

  function reselect(id: string) {
    if (profiles.value.some((profile) => profile.name === id)) select(id);
  }

  async function loadProfiles(): Promise<boolean> {
    if (!runtimeAvailable()) return false;
    const generation = ++loadGeneration;
    try {
      const list = await adapter.list();
      if (disposed || generation !== loadGeneration) return false;
      profiles.value = (Array.isArray(list) ? list : []).map((profile) => adapter.toEditable(profile));
      if (profiles.value.length > 0 && !profiles.value.some((profile) => profile.name === selectedId.value)) {
        select(profiles.value[0].name);
      }
      return true;
    } catch (error) {
      if (!disposed && generation === loadGeneration) options.onLoadError(describeError(error));
      return false;
    }
  }

  function enableRequirementsMet(profile: Editable): boolean {
    const failure = adapter.enableFailure(profile);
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
      try {
        await adapter.update(profile);
      } catch (error) {
        forgetTypedKey(profile.config);
        const { text, toastBeforeReload } = adapter.saveFailure;
        if (toastBeforeReload) notify(text(error, t), "error");
        await loadProfiles();
        reselect(id);
        if (!toastBeforeReload) notify(text(error, t), "error");
        return false;
      }
      forgetTypedKey(profile.config);
      profile.config.clear_api_key = false;
      await loadProfiles();
      reselect(id);
      if (announce) notify(t(`${prefix}configSaved`, { provider: displayName }), "info");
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
        const answer = await adapter.listModels(id);
        const models = Array.isArray(answer?.models) ? [...answer.models] : [];
        if (disposed) return;
        fetchedModels[id] = models;
        if (models.length > 0) {
          notify(t(`${prefix}fetchModelsSuccess`, { provider: displayName, count: models.length }), "info");
        } else {
          notify(t(`${prefix}fetchModelsEmpty`, { provider: displayName }), "error");
        }
      } catch (error) {
        if (!disposed) notify(withReason(t(`${prefix}fetchModelsFailed`), error), "error");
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
        const result = await adapter.test(id, model);
        if (disposed) return;
        if (generation === selectionGeneration) lastResult.value = result;
        const verdict = result?.success ? `${prefix}connectionSuccess` : `${prefix}connectionFailed`;
        notify(`${displayName} ${t(verdict)}`, result?.success ? "info" : "error");
      } catch (error) {
        if (disposed) return;
        if (generation === selectionGeneration) lastResult.value = localFailureResult(id, model, error);
        notify(withReason(t(`${prefix}testFailed`), error), "error");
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
    reselect,
    loadProfiles,
    save,
    setEnabled,
    setBaseUrl,
    toggleClearKey,
    fetchModels,
    testConnection,
    dispose,
    /** For the kind's own actions: whether the view has gone. */
    isDisposed: () => disposed,
    /** For the kind's own actions: the selection's generation at this moment. */
    selectionGeneration: () => selectionGeneration,
  };
}

export type ProviderProfiles<Profile, Editable extends EditableProfile> = ReturnType<
  typeof useProviderProfiles<Profile, Editable>
>;
