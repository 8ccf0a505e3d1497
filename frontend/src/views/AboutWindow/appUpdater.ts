// The shell's updater as the about window uses it: a check that answers the update
// found (or none), and that update's download-and-install with progress notices.
import { getIpc, IpcUnavailableError, type UpdateDownloadEvent, type ZarviIpc } from "@/bridge/ipc";

export type { UpdateDownloadEvent };

export interface PendingUpdate {
  version: string;
  /** Release notes; empty when the endpoint gave none. */
  notes: string;
  downloadAndInstall(onEvent: (event: UpdateDownloadEvent) => void): Promise<void>;
}

export interface AppUpdater {
  check(): Promise<PendingUpdate | null>;
}

export function createShellUpdater(bridge: () => ZarviIpc | undefined = getIpc): AppUpdater {
  function connect(): ZarviIpc {
    const ipc = bridge();
    if (!ipc) throw new IpcUnavailableError();
    return ipc;
  }

  return {
    async check() {
      const ipc = connect();
      const found = await ipc.updater.check();
      if (found == null) return null;
      return {
        version: String(found.version ?? ""),
        notes: typeof found.body === "string" ? found.body : "",
        async downloadAndInstall(onEvent) {
          await ipc.updater.downloadAndInstall(onEvent);
        },
      };
    },
  };
}

/** Asks the shell to restart the process; loaded on first use, like the start-up error view's retry. */
export async function restartApp(): Promise<void> {
  const { relaunch } = await import("@/bridge/process");
  await relaunch();
}
