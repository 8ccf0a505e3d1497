// The about window's version and developer mode, with the hidden switch into it:
// seven presses on the version, with no time limit between them.
import { onBeforeUnmount, onMounted, ref } from "vue";
import { useI18n } from "vue-i18n";
import { backendClient, type BackendClient } from "@/api/backendClient";
import { normalizeCommandError } from "@/api/errors";
import { isDesktopRuntime } from "@/api/runtime";
import { showToast } from "@/toast/toast";

export const DEV_MODE_PRESSES = 7;
const DOCUMENT_READY_DELAY_MS = 100;

export interface AppInfoOptions {
  client?: Pick<BackendClient, "getAppInfo" | "enableDevMode">;
  isDesktop?: () => boolean;
  notify?: typeof showToast;
}

export function useAppInfo(options: AppInfoOptions = {}) {
  const { t } = useI18n();
  const client = options.client ?? backendClient;
  const isDesktop = options.isDesktop ?? isDesktopRuntime;
  const notify = options.notify ?? showToast;

  const version = ref("");
  const devMode = ref(false);
  const loading = ref(false);
  const loadErrorOpen = ref(false);
  const loadErrorText = ref("");

  let presses = 0;
  let enabling = false;
  let loadedOnce = false;
  let disposed = false;
  let readyTimer: ReturnType<typeof setTimeout> | null = null;

  async function load(): Promise<void> {
    if (!isDesktop()) return;
    loading.value = true;
    try {
      const info = await client.getAppInfo();
      if (disposed) return;
      version.value = info.version;
      devMode.value = info.dev_mode;
    } catch (reason) {
      if (disposed) return;
      loadErrorText.value = "获取应用信息失败: " + normalizeCommandError(reason).message;
      loadErrorOpen.value = true;
    } finally {
      if (!disposed) loading.value = false;
    }
  }

  function retry(): void {
    loadErrorOpen.value = false;
    void load();
  }

  async function pressVersion(): Promise<void> {
    if (devMode.value || enabling) return;
    presses += 1;
    if (presses < DEV_MODE_PRESSES) return;
    presses = 0;
    if (!isDesktop()) return;
    enabling = true;
    try {
      await client.enableDevMode();
      if (disposed) return;
      devMode.value = true;
      notify(t("about.devModeUnlocked"));
    } catch (reason) {
      console.error("启用开发者模式失败", reason);
    } finally {
      enabling = false;
    }
  }

  // Whichever of the document's readiness, the window's focus and the page becoming
  // visible comes first loads the information, once.
  function firstTrigger(delay: number): void {
    if (loadedOnce) return;
    loadedOnce = true;
    stopListening();
    if (delay > 0) {
      readyTimer = setTimeout(() => {
        readyTimer = null;
        void load();
      }, delay);
    } else {
      void load();
    }
  }

  const onDocumentReady = () => firstTrigger(DOCUMENT_READY_DELAY_MS);
  const onFocus = () => firstTrigger(0);
  const onVisibility = () => {
    if (document.visibilityState === "visible") firstTrigger(0);
  };

  function stopListening(): void {
    document.removeEventListener("DOMContentLoaded", onDocumentReady);
    window.removeEventListener("focus", onFocus);
    document.removeEventListener("visibilitychange", onVisibility);
  }

  onMounted(() => {
    // The view mounts once its code has loaded, which can be after the document was ready
    // and after the window was shown (a page loaded on its window's show): what already
    // happened counts as having fired.
    if (document.visibilityState === "visible") {
      firstTrigger(0);
      return;
    }
    if (document.readyState !== "loading") {
      firstTrigger(DOCUMENT_READY_DELAY_MS);
      return;
    }
    document.addEventListener("DOMContentLoaded", onDocumentReady);
    window.addEventListener("focus", onFocus);
    document.addEventListener("visibilitychange", onVisibility);
  });

  onBeforeUnmount(() => {
    disposed = true;
    stopListening();
    if (readyTimer !== null) clearTimeout(readyTimer);
    readyTimer = null;
  });

  return { version, devMode, loading, loadErrorOpen, loadErrorText, retry, pressVersion };
}
