import { requireIpc } from "./ipc";

/** Asks the shell to restart the application process. */
export async function relaunch(): Promise<void> {
  await requireIpc().process.restart();
}
