// The translation-provider tab: the provider tab of `useProviderProfiles` over the
// translation commands, plus what only this tab has: the benchmark of several models,
// adding a custom profile and deleting one.
import { reactive, ref } from "vue";
import { backendClient, type BackendClient } from "@/api/backendClient";
import { isDesktopRuntime } from "@/api/runtime";
import type { ProviderProfile, ProviderTestResult } from "@/api/types";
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
import {
  baseUrlFromInput,
  buildProviderUpdate,
  localFailureResult,
  toEditableProvider,
  type EditableProviderProfile,
} from "./providerProfiles";
import { describeError, failureCode, mergeUniqueTrimmed, withReason } from "./shared";
import { useProviderProfiles, type ProviderKindAdapter, type ProviderProfilesOptions } from "./useProviderProfiles";

export type TranslationProvidersClient = Pick<
  BackendClient,
  | "listProviderProfiles"
  | "updateProviderProfile"
  | "createProviderProfile"
  | "deleteProviderProfile"
  | "listProviderModels"
  | "testProviderProfile"
>;

export interface TranslationProvidersOptions extends Omit<ProviderProfilesOptions, "onSelect"> {
  client?: TranslationProvidersClient;
  confirm?: (message: string) => boolean;
}

export const INITIAL_TRANSLATION_PROVIDER = "zhipu";
export const KEYLESS_PROVIDER = "ollama";

function browserConfirm(message: string): boolean {
  return typeof window !== "undefined" && typeof window.confirm === "function" ? window.confirm(message) : false;
}

export function translationProviderAdapter(
  client: TranslationProvidersClient,
): ProviderKindAdapter<ProviderProfile, EditableProviderProfile> {
  return {
    textPrefix: "settings.providerConfig.",
    initialId: INITIAL_TRANSLATION_PROVIDER,
    list: () => client.listProviderProfiles(),
    toEditable: toEditableProvider,
    update: (profile) => client.updateProviderProfile(buildProviderUpdate(profile)),
    listModels: (id) => client.listProviderModels(id),
    test: (id, model) => client.testProviderProfile(id, model),
    enableFailure: checkTranslationEnable,
    suggestions: (profile, fetched) => mergeUniqueTrimmed(profile.available_models, fetched, [profile.config.model]),
    // A refusal of the profile itself (a remote address without HTTPS, a missing key) is
    // shown alone, after the reload.
    saveFailure: {
      text: (error, t) =>
        failureCode(error) === "INVALID_PROVIDER_CONFIG"
          ? describeError(error)
          : withReason(t("settings.providerConfig.saveFailed"), error),
      toastBeforeReload: false,
    },
  };
}

export function useTranslationProviders(options: TranslationProvidersOptions) {
  const client = options.client ?? backendClient;
  const runtimeAvailable = options.runtimeAvailable ?? isDesktopRuntime;
  const notify = options.notify ?? showToast;
  const confirm = options.confirm ?? browserConfirm;
  const t = options.t;
  const P = "settings.providerConfig.";

  const creating = ref(false);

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

  const tab = useProviderProfiles(translationProviderAdapter(client), {
    ...options,
    runtimeAvailable,
    notify,
    onSelect: () => {
      benchmark.results = [];
      benchmark.dialogOpen = false;
    },
  });
  const { profiles, selected, saving } = tab;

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

    const generation = tab.selectionGeneration();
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
        isCurrent: () => !tab.isDisposed() && generation === tab.selectionGeneration(),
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
      await tab.loadProfiles();
      tab.reselect(name);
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
    await tab.loadProfiles();
    notify(t(`${P}deleteSuccess`, { provider: displayName }), "info");
  }

  return {
    ...tab,
    creating,
    benchmark,
    addDialog,
    openBenchmark,
    addBenchmarkRow,
    removeBenchmarkRow,
    startBenchmark,
    openAddDialog,
    createProvider,
    deleteProvider,
  };
}

export type TranslationProviders = ReturnType<typeof useTranslationProviders>;
