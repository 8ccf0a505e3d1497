// The accessibility permission that the global gestures need on macOS: checking
// it (on demand and by polling), opening the system settings and locating the app.
// On every other platform nothing here calls the back end.
import { onBeforeUnmount, onMounted, ref } from "vue";
import { useI18n } from "vue-i18n";
import { backendClient, type BackendClient } from "@/api/backendClient";
import { normalizeCommandError } from "@/api/errors";
import { isDesktopRuntime } from "@/api/runtime";
import { showToast } from "@/toast/toast";

export const PERMISSION_POLL_INTERVAL_MS = 1500;

export type PermissionClient = Pick<
  BackendClient,
  "checkAccessibility" | "getAppBundlePath" | "openPrivacyPanel" | "revealAppInFinder"
>;

export interface PermissionGuideOptions {
  client?: PermissionClient;
  isDesktop?: () => boolean;
  notify?: typeof showToast;
  /** The page's platform name; macOS when it contains "MAC". */
  platform?: () => string;
}

function pagePlatform(): string {
  return typeof navigator === "undefined" ? "" : navigator.platform ?? "";
}

export function usePermissionGuide(options: PermissionGuideOptions = {}) {
  const { t } = useI18n();
  const client = options.client ?? backendClient;
  const isDesktop = options.isDesktop ?? isDesktopRuntime;
  const notify = options.notify ?? showToast;

  const isMac = (options.platform ?? pagePlatform)().toUpperCase().includes("MAC");
  const authorized = ref(false);
  const checking = ref(false);
  const openingSettings = ref(false);
  const revealing = ref(false);
  const locating = ref(false);
  const appPath = ref("");

  let timer: ReturnType<typeof setInterval> | null = null;
  let disposed = false;

  const active = () => isMac && isDesktop() && !disposed;
  const failureToast = (reason: unknown) => notify(normalizeCommandError(reason).message, "error");

  function stopPolling(): void {
    if (timer !== null) clearInterval(timer);
    timer = null;
  }

  function startPolling(): void {
    if (!active() || timer !== null || authorized.value) return;
    timer = setInterval(() => void checkPermission(false), PERMISSION_POLL_INTERVAL_MS);
  }

  async function checkPermission(manual: boolean): Promise<void> {
    if (!active() || checking.value) return;
    checking.value = true;
    try {
      const granted = Boolean(await client.checkAccessibility());
      if (disposed) return;
      authorized.value = granted;
      if (granted) stopPolling();
      if (manual) notify(t(granted ? "permissions.check.authorized" : "permissions.check.pending"));
    } catch (reason) {
      if (manual && !disposed) failureToast(reason);
    } finally {
      checking.value = false;
    }
  }

  async function locateApp(): Promise<void> {
    if (!active()) return;
    locating.value = true;
    try {
      const path = await client.getAppBundlePath();
      if (!disposed) appPath.value = typeof path === "string" ? path : "";
    } catch (reason) {
      if (!disposed) failureToast(reason);
    } finally {
      locating.value = false;
    }
  }

  async function openSettings(): Promise<void> {
    if (!active()) {
      notify(t("settings.notInRuntime"), "error");
      return;
    }
    if (openingSettings.value) return;
    openingSettings.value = true;
    try {
      await client.openPrivacyPanel("accessibility");
      if (disposed) return;
      notify(t("permissions.openedSettings"));
      startPolling();
    } catch (reason) {
      if (!disposed) failureToast(reason);
    } finally {
      openingSettings.value = false;
    }
  }

  async function revealInFinder(): Promise<void> {
    if (!active()) {
      notify(t("settings.notInRuntime"), "error");
      return;
    }
    if (revealing.value) return;
    revealing.value = true;
    try {
      await client.revealAppInFinder();
      if (!disposed) notify(t("permissions.revealSuccess"));
    } catch (reason) {
      if (!disposed) failureToast(reason);
    } finally {
      revealing.value = false;
    }
  }

  onMounted(async () => {
    if (!active()) return;
    await Promise.all([checkPermission(false), locateApp()]);
    startPolling();
  });

  onBeforeUnmount(() => {
    disposed = true;
    stopPolling();
  });

  return {
    isMac,
    authorized,
    checking,
    openingSettings,
    revealing,
    locating,
    appPath,
    recheck: () => checkPermission(true),
    openSettings,
    revealInFinder,
  };
}
