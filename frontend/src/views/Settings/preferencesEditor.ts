// The general tab's editor: every change is shown at once and saved through a
// serial queue, so the back end receives the records in the order they were made.
import { computed, ref, type ComputedRef, type Ref } from "vue";
import { backendClient, type BackendClient } from "@/api/backendClient";
import { isDesktopRuntime } from "@/api/runtime";
import type { AppPreferences } from "@/api/types";
import { showToast, type ToastType } from "@/toast/toast";
import { describeError as defaultDescribeError } from "@/api/errors";

export const DEFAULT_PREFERENCES: Readonly<AppPreferences> = Object.freeze({
  theme: "dark",
  primary_target: "zh-CN",
  secondary_target: "en",
  locale: "zh-CN",
  hotkey_double_copy: true,
  hotkey_alt_space: true,
});

/** A success text, or a function giving it when the save is announced (after the language may have changed). */
export type SuccessText = string | (() => string);

export type PreferencesClient = Pick<BackendClient, "getAppPreferences" | "saveAppPreferences">;

export interface PreferencesEditorOptions {
  /** Shows a record in the window (theme, language, targets). */
  apply: (preferences: AppPreferences) => void;
  messages: {
    notInRuntime: () => string;
    saveFailed: (description: string) => string;
  };
  client?: PreferencesClient;
  runtimeAvailable?: () => boolean;
  notify?: (message: string, type: ToastType) => void;
  describeError?: (failure: unknown) => string;
}

export interface PreferencesEditor {
  preferences: Ref<AppPreferences>;
  isLoading: Ref<boolean>;
  isSaving: ComputedRef<boolean>;
  loadError: Ref<string>;
  load: () => Promise<boolean>;
  patchAndSave: (patch: Partial<AppPreferences>, successText: SuccessText) => Promise<boolean>;
  replaceAndSave: (record: AppPreferences, successText: SuccessText) => Promise<boolean>;
  dispose: () => void;
}

function copyOf(record: AppPreferences): AppPreferences {
  return {
    theme: record.theme,
    primary_target: record.primary_target,
    secondary_target: record.secondary_target,
    locale: record.locale,
    hotkey_double_copy: record.hotkey_double_copy,
    hotkey_alt_space: record.hotkey_alt_space,
  };
}

export function usePreferencesEditor(options: PreferencesEditorOptions): PreferencesEditor {
  const client = options.client ?? backendClient;
  const runtimeAvailable = options.runtimeAvailable ?? isDesktopRuntime;
  const notify = options.notify ?? showToast;
  const describe = options.describeError ?? defaultDescribeError;

  const preferences = ref<AppPreferences>(copyOf(DEFAULT_PREFERENCES));
  const isLoading = ref(false);
  const loadError = ref("");
  const pendingSaves = ref(0);
  const isSaving = computed(() => pendingSaves.value > 0);

  let disposed = false;
  let loadGeneration = 0;
  let saveGeneration = 0;
  let queueTail: Promise<unknown> = Promise.resolve();

  function show(record: AppPreferences) {
    preferences.value = copyOf(record);
    options.apply(copyOf(record));
  }

  async function load(): Promise<boolean> {
    if (!runtimeAvailable()) return false;
    const generation = ++loadGeneration;
    isLoading.value = true;
    loadError.value = "";
    try {
      const loaded = await client.getAppPreferences();
      if (disposed || generation !== loadGeneration) return false;
      show(loaded);
      return true;
    } catch (error) {
      if (!disposed && generation === loadGeneration) loadError.value = describe(error);
      return false;
    } finally {
      if (disposed || generation === loadGeneration) isLoading.value = false;
    }
  }

  // Whether a save may still touch the view; judged when the save finishes.
  function isNewest(generation: number): boolean {
    return !disposed && generation === saveGeneration;
  }

  async function runSave(generation: number, record: AppPreferences, successText: SuccessText): Promise<boolean> {
    try {
      await client.saveAppPreferences(record);
      if (isNewest(generation)) notify(typeof successText === "function" ? successText() : successText, "info");
      return true;
    } catch (error) {
      if (isNewest(generation)) {
        try {
          const stored = await client.getAppPreferences();
          if (isNewest(generation)) show(stored);
        } catch {
          // The optimistic record stays on screen; the toast below names the save failure.
        }
        if (isNewest(generation)) notify(options.messages.saveFailed(describe(error)), "error");
      }
      return false;
    } finally {
      pendingSaves.value -= 1;
    }
  }

  function replaceAndSave(record: AppPreferences, successText: SuccessText): Promise<boolean> {
    if (!disposed) show(record);
    if (!runtimeAvailable()) {
      notify(options.messages.notInRuntime(), "error");
      return Promise.resolve(false);
    }
    const generation = ++saveGeneration;
    const payload = copyOf(record);
    pendingSaves.value += 1;
    // Each save starts only once every earlier one has settled, whatever its outcome.
    const run = queueTail.then(() => runSave(generation, payload, successText));
    queueTail = run.catch(() => undefined);
    return run;
  }

  function patchAndSave(patch: Partial<AppPreferences>, successText: SuccessText): Promise<boolean> {
    return replaceAndSave({ ...preferences.value, ...patch }, successText);
  }

  function dispose() {
    disposed = true;
    loadGeneration += 1;
  }

  return { preferences, isLoading, isSaving, loadError, load, patchAndSave, replaceAndSave, dispose };
}
