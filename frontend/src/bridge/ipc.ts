// The script interface that the desktop shell injects into every window's page
// at document start. Everything the page does with the shell goes through it.

/** The error value of a failed command: a CommandError object or a plain text. */
export type IpcRejection = unknown;

export interface IpcEvent<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

export type IpcEventHandler<T = unknown> = (event: IpcEvent<T>) => void;

export interface ZarviIpc {
  /**
   * Runs a back-end command. Fulfils with the command's JSON result; rejects with
   * the error value: a CommandError object {code, message_key, message, retryable}
   * or a plain string.
   */
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  /**
   * Subscribes to a back-end event sent to any target. Fulfils with the listener
   * id once the subscription is established.
   */
  listen(event: string, handler: IpcEventHandler): Promise<number>;
  unlisten(id: number): void;
  window: {
    /** Label of the current window: "main", "settings", ... */
    label: string;
    startDragging(): Promise<void>;
  };
  process: {
    restart(): Promise<void>;
    exit(code?: number): Promise<void>;
  };
  updater: {
    /** Asks the update endpoint; fulfils with the update found, or null when none is newer. */
    check(): Promise<UpdateInfo | null>;
    download(): Promise<unknown>;
    install(): Promise<unknown>;
    /**
     * Downloads the update found by the last check, verifies its signature and
     * installs it, reporting the download's progress to `onEvent`.
     */
    downloadAndInstall(onEvent?: (event: UpdateDownloadEvent) => void): Promise<unknown>;
  };
  openUrl(url: string): Promise<void>;
}

/** An update offered by the update endpoint. */
export interface UpdateInfo {
  version: string;
  /** The release notes, when the endpoint gave any. */
  body?: string | null;
}

/**
 * Progress of `updater.downloadAndInstall`: one "started" (with the total length in
 * bytes when the server gave one), one "progress" per received chunk, one "finished".
 */
export type UpdateDownloadEvent =
  | { event: "started"; contentLength?: number | null }
  | { event: "progress"; chunkLength: number }
  | { event: "finished" };

/** Events the shell delivers for the current window through `listen`. */
export const WINDOW_FOCUS_EVENT = "zarvi://window-focus";
export const WINDOW_MOVED_EVENT = "zarvi://window-moved";
export const WINDOW_SCALE_CHANGED_EVENT = "zarvi://window-scale-changed";

export interface WindowMovedPayload {
  x: number;
  y: number;
}

export interface WindowScaleChangedPayload {
  scale_factor: number;
  size: { width: number; height: number };
}

declare global {
  interface Window {
    __ZARVI_IPC__?: ZarviIpc;
  }
}

/** The injected bridge, or undefined when the page runs outside the desktop shell. */
export function getIpc(): ZarviIpc | undefined {
  if (typeof window === "undefined") return undefined;
  const ipc = window.__ZARVI_IPC__;
  return ipc != null && typeof ipc === "object" ? ipc : undefined;
}

export class IpcUnavailableError extends Error {
  constructor() {
    super("The desktop shell bridge is not available");
    this.name = "IpcUnavailableError";
  }
}

/** The injected bridge; throws when the page runs outside the desktop shell. */
export function requireIpc(): ZarviIpc {
  const ipc = getIpc();
  if (!ipc) throw new IpcUnavailableError();
  return ipc;
}

export type Unlisten = () => void;

/**
 * Subscribes through the bridge and turns the listener id into an unlisten
 * function. Calling the function more than once removes the listener once.
 */
export async function listenIpc<T = unknown>(
  event: string,
  handler: IpcEventHandler<T>,
  ipc: ZarviIpc = requireIpc(),
): Promise<Unlisten> {
  const id = await ipc.listen(event, handler as IpcEventHandler);
  let active = true;
  return () => {
    if (!active) return;
    active = false;
    ipc.unlisten(id);
  };
}
