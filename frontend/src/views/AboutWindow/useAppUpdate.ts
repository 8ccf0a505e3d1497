// The about window's update check, download, installation and restart.
import { ref, shallowRef } from "vue";
import { useI18n } from "vue-i18n";
import { normalizeCommandError } from "@/api/errors";
import { showToast } from "@/toast/toast";
import { createShellUpdater, restartApp, type AppUpdater, type PendingUpdate } from "./appUpdater";

export const RESTART_DELAY_MS = 1000;

export interface AppUpdateOptions {
  updater?: AppUpdater;
  restart?: () => Promise<void>;
  notify?: typeof showToast;
}

/** The failure's message, or its text form. */
function failureText(reason: unknown): string {
  return normalizeCommandError(reason).message;
}

export function useAppUpdate(options: AppUpdateOptions = {}) {
  const { t } = useI18n();
  const updater = options.updater ?? createShellUpdater();
  const restart = options.restart ?? restartApp;
  const notify = options.notify ?? showToast;

  const checking = ref(false);
  const checked = ref(false);
  const available = ref(false);
  const downloading = ref(false);
  const version = ref("");
  const notes = ref("");
  const progress = ref(0);
  const error = ref("");
  const pending = shallowRef<PendingUpdate | null>(null);

  // A check overtaken by a newer one changes nothing when it answers.
  let checkGeneration = 0;

  async function checkForUpdates(): Promise<void> {
    const at = ++checkGeneration;
    checking.value = true;
    checked.value = false;
    available.value = false;
    error.value = "";
    version.value = "";
    notes.value = "";
    pending.value = null;
    try {
      const update = await updater.check();
      if (at !== checkGeneration) return;
      checked.value = true;
      if (update) {
        available.value = true;
        version.value = update.version;
        notes.value = update.notes;
        pending.value = update;
        notify(t("about.update.foundUpdate", { version: update.version }));
      } else {
        notify(t("about.update.upToDate"));
      }
    } catch (reason) {
      if (at !== checkGeneration) return;
      console.error("检查更新失败", reason);
      error.value = failureText(reason);
      notify(t("about.update.checkFailed"), "error");
    } finally {
      if (at === checkGeneration) checking.value = false;
    }
  }

  function scheduleRestart(): void {
    setTimeout(() => {
      restart().catch((reason: unknown) => {
        console.error("重启失败", reason);
        error.value = failureText(reason);
        notify(`${t("common.error")}: ${error.value}`, "error");
      });
    }, RESTART_DELAY_MS);
  }

  async function downloadAndInstall(): Promise<void> {
    const update = pending.value;
    if (!update) {
      notify(t("about.update.noUpdate"), "error");
      return;
    }
    if (downloading.value) return;
    downloading.value = true;
    progress.value = 0;
    error.value = "";
    let total = 0;
    let received = 0;
    try {
      await update.downloadAndInstall((notice) => {
        switch (notice.event) {
          case "started":
            total = notice.contentLength ?? 0;
            console.log("开始下载，总大小: " + total + " 字节");
            break;
          case "progress":
            received += notice.chunkLength;
            // A server that sends more than it announced must not push the bar past 100 %.
            if (total > 0) progress.value = Math.min(100, Math.round((received / total) * 100));
            break;
          case "finished":
            console.log("下载完成");
            progress.value = 100;
            break;
        }
      });
      notify(t("about.update.installSuccess"));
      scheduleRestart();
    } catch (reason) {
      console.error("下载更新失败", reason);
      error.value = failureText(reason);
      notify(t("about.update.downloadFailed"), "error");
    } finally {
      downloading.value = false;
    }
  }

  return {
    checking,
    checked,
    available,
    downloading,
    version,
    notes,
    progress,
    error,
    checkForUpdates,
    downloadAndInstall,
  };
}
