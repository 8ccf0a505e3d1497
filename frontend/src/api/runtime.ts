import { getIpc } from "../bridge/ipc";

/** Whether the page runs inside the desktop shell, which injects the bridge. */
export function isDesktopRuntime(): boolean {
  if (typeof window === "undefined") return false;
  return getIpc() !== undefined;
}
