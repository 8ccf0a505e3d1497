// State and actions of the translation-provider tab. Every command that changes a
// profile is followed by a reload of the whole list, which drops all unsaved edits.
import { computed, reactive, ref } from "vue";
import { backendClient, type BackendClient } from "@/api/backendClient";
import { isDesktopRuntime } from "@/api/runtime";
import type { ProviderTestResult } from "@/api/types";
import { showToast } from "@/toast/toast";
import {
  benchmarkModels,
  initialBenchmarkRows,
  readBenchmarkCache,
  runBenchmark,
  withoutRow,
  writeBenchmarkCache,
} from "./benchmark";
import { checkTranslationEnable } from "./enableChecks";
import { forgetTypedKey, hasKeyChange } from "./keyField";
import {
  baseUrlFromInput,
  buildProviderUpdate,
  localFailureResult,
  toEditableProvider,
  type EditableProviderProfile,
} from "./providerProfiles";
import { describeError, failureCode, mergeUniqueTrimmed, withReason } from "./shared";
import type { Notify, Translate } from "./types";

export type TranslationProvidersClient = Pick<
  BackendClient,
  | "listProviderProfiles"
  | "updateProviderProfile"
  | "createProviderProfile"
  | "deleteProviderProfile"
  | "listProviderModels"
  | "testProviderProfile"
>;

export interface TranslationProvidersOptions {
  t: Translate;
  onLoadError: (description: string) => void;
  client?: TranslationProvidersClient;
  runtimeAvailable?: () => boolean;
  notify?: Notify;
  confirm?: (message: string) => boolean;
}

export const INITIAL_TRANSLATION_PROVIDER = "zhipu";
export const KEYLESS_PROVIDER = "ollama";
const INVALID_PROVIDER_CONFIG = "INVALID_PROVIDER_CONFIG";

function browserConfirm(message: string): boolean {
  return typeof window !== "undefined" && typeof window.confirm === "function" ? window.confirm(message) : false;
}

export function useTranslationProviders(options: TranslationProvidersOptions) {
  const client = options.client ?? backendClient;
  const runtimeAvailable = options.runtimeAvailable ?? isDesktopRuntime;
  const notify = options.notify ?? showToast;
  const confirm = options.confirm ?? browserConfirm;
  const t = options.t;
  const P = "settings.providerConfig.";

  const profiles = ref<EditableProviderProfile[]>([]);
  const selectedId = ref(INITIAL_TRANSLATION_PROVIDER);
  const selected = computed(() => profiles.value.find((profile) => profile.name === selectedId.value) ?? null);

  const saving = ref(false);
  const testing = ref(false);
  const creating = ref(false);
  const fetchingId = ref<string | null>(null);
  const fetchedModels = reactive<Record<string, string[]>>({});
  const lastResult = ref<ProviderTestResult | null>(null);

  const benchmark = reactive({
    running: false,
    results: [] as ProviderTestResult[],
    dialogOpen: false,
    rows: [""] as string[],
    providerId: null as string | null,
  });

  const addDialog = reactive({
    open: false,
    form: { providerName: "", model: "", baseUrl: "" },
  });

  let disposed = false;
  let loadGeneration = 0;
  // Raised whenever the selection changes, so answers for the profile left behind are dropped.
  let selectionGeneration = 0;

  const suggestions = computed(() => {
    const profile = selected.value;
    if (!profile) return [];
    return mergeUniqueTrimmed(profile.available_models, fetchedModels[profile.name], [profile.config.model]);
  });

  function select(id: string) {
    if (id === selectedId.value) return;
    selectedId.value = id;
    selectionGeneration += 1;
    lastResult.value = null;
    benchmark.results = [];
    benchmark.dialogOpen = false;
  }

  async function loadProfiles(): Promise<boolean> {
    if (!runtimeAvailable()) return false;
    const generation = ++loadGeneration;
    try {
      const list = await client.listProviderProfiles();
      if (disposed || generation !== loadGeneration) return false;
      profiles.value = (Array.isArray(list) ? list : []).map(toEditableProvider);
      if (profiles.value.length > 0 && !profiles.value.some((profile) => profile.name === selectedId.value)) {
        select(profiles.value[0].name);
      }
      return true;
    } catch (error) {
      if (!disposed && generation === loadGeneration) options.onLoadError(describeError(error));
      return false;
    }
  }

  /** The user's pick of a provider tab; the tabs do not switch while a save runs. */
  function choose(id: string) {
    if (!saving.value) select(id);
  }

  function reselect(id: string) {
    if (profiles.value.some((profile) => profile.name === id)) select(id);
  }

  function enableRequirementsMet(profile: EditableProviderProfile): boolean {
    const failure = checkTranslationEnable(profile);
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
      const update = buildProviderUpdate(profile);
      try {
        await client.updateProviderProfile(update);
      } catch (error) {
        forgetTypedKey(profile.config);
        await loadProfiles();
        reselect(id);
        notify(
          failureCode(error) === INVALID_PROVIDER_CONFIG ? describeError(error) : withReason(t(`${P}saveFailed`), error),
          "error",
        );
        return false;
      }
      forgetTypedKey(profile.config);
      profile.config.clear_api_key = false;
      await loadProfiles();
      reselect(id);
      if (announce) notify(t(`${P}configSaved`, { provider: displayName }), "info");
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
        const answer = await client.listProviderModels(id);
        const models = Array.isArray(answer?.models) ? [...answer.models] : [];
        if (disposed) return;
        fetchedModels[id] = models;
        if (models.length > 0) {
          notify(t(`${P}fetchModelsSuccess`, { provider: displayName, count: models.length }), "info");
        } else {
          notify(t(`${P}fetchModelsEmpty`, { provider: displayName }), "error");
        }
      } catch (error) {
        if (!disposed) notify(withReason(t(`${P}fetchModelsFailed`), error), "error");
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
        const result = await client.testProviderProfile(id, model);
        if (disposed) return;
        if (generation === selectionGeneration) lastResult.value = result;
        const verdict = result?.success ? `${P}connectionSuccess` : `${P}connectionFailed`;
        notify(`${displayName} ${t(verdict)}`, result?.success ? "info" : "error");
      } catch (error) {
        if (disposed) return;
        if (generation === selectionGeneration) lastResult.value = localFailureResult(id, model, error);
        notify(withReason(t(`${P}testFailed`), error), "error");
      }
    } finally {
      testing.value = false;
    }
  }

  function openBenchmark() {
    const profile = selected.value;
    if (!profile) return;
    benchmark.providerId = profile.name;
    benchmark.rows = initialBenchmarkRows(profile.config.model, readBenchmarkCache()[profile.name]);
    benchmark.dialogOpen = true;
  }

  function addBenchmarkRow() {
    benchmark.rows = [...benchmark.rows, ""];
  }

  function removeBenchmarkRow(index: number) {
    benchmark.rows = withoutRow(benchmark.rows, index);
  }

  async function startBenchmark(): Promise<void> {
    if (benchmark.running) return;
    const id = benchmark.providerId;
    const profile = id === null ? undefined : profiles.value.find((candidate) => candidate.name === id);
    if (!runtimeAvailable() || !profile || id === null) {
      notify(t(`${P}benchmarkProviderMissing`), "error");
      return;
    }
    const models = benchmarkModels(benchmark.rows);
    if (models.length === 0) {
      notify(t(`${P}noModelForBenchmark`), "error");
      return;
    }
    writeBenchmarkCache(id, models);

    const generation = selectionGeneration;
    benchmark.running = true;
    benchmark.results = [];
    try {
      await runBenchmark({
        models,
        test: (model) => client.testProviderProfile(id, model),
        failure: (model, error) => localFailureResult(id, model, error),
        onResult: (result) => {
          benchmark.results = [...benchmark.results, result];
        },
        isCurrent: () => !disposed && generation === selectionGeneration,
      });
    } finally {
      benchmark.running = false;
      benchmark.dialogOpen = false;
    }
  }

  function openAddDialog() {
    addDialog.form = { providerName: "", model: "", baseUrl: "" };
    addDialog.open = true;
  }

  async function createProvider(): Promise<void> {
    if (!runtimeAvailable() || creating.value) return;
    const name = addDialog.form.providerName.trim();
    if (name === "") {
      notify(t(`${P}providerNameRequired`), "error");
      return;
    }
    const model = addDialog.form.model.trim();
    if (model === "") {
      notify(t(`${P}enableValidationModel`), "error");
      return;
    }
    creating.value = true;
    try {
      await client.createProviderProfile({
        id: name,
        active: false,
        model,
        base_url: baseUrlFromInput(addDialog.form.baseUrl),
        secret_change: { action: "unchanged" },
      });
    } catch (error) {
      notify(withReason(t(`${P}createFailed`), error), "error");
      creating.value = false;
      return;
    }
    try {
      await loadProfiles();
      reselect(name);
      addDialog.open = false;
      notify(t(`${P}providerCreated`, { provider: name }), "info");
    } finally {
      creating.value = false;
    }
  }

  async function deleteProvider(): Promise<void> {
    const profile = selected.value;
    if (!runtimeAvailable() || !profile || profile.is_preset || saving.value) return;
    const displayName = profile.display_name;
    if (!confirm(t(`${P}deleteConfirm`, { provider: displayName }))) return;
    try {
      await client.deleteProviderProfile(profile.name);
    } catch (error) {
      notify(withReason(t(`${P}deleteFailed`), error), "error");
      return;
    }
    await loadProfiles();
    notify(t(`${P}deleteSuccess`, { provider: displayName }), "info");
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
    creating,
    fetchingId,
    fetchedModels,
    lastResult,
    benchmark,
    addDialog,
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
    openBenchmark,
    addBenchmarkRow,
    removeBenchmarkRow,
    startBenchmark,
    openAddDialog,
    createProvider,
    deleteProvider,
    dispose,
  };
}

export type TranslationProviders = ReturnType<typeof useTranslationProviders>;
