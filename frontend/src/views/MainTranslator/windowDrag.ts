import { getIpc, type ZarviIpc } from "@/bridge/ipc";

type PressEvent = Pick<MouseEvent, "button" | "target">;

/**
 * Starts moving the frameless window when the primary button is pressed on an
 * element marked as the drag region, but not on a control inside it.
 */
export function startWindowDrag(event: PressEvent, ipc: ZarviIpc | undefined = getIpc()): boolean {
  if (!ipc || event.button !== 0) return false;
  const target = event.target as Element | null;
  if (!target || typeof target.closest !== "function") return false;
  if (target.closest("button, input, textarea, select, a, [data-no-drag]")) return false;
  if (!target.closest("[data-drag-region]")) return false;
  ipc.window.startDragging().catch((error: unknown) => {
    console.warn("Failed to move the window:", error);
  });
  return true;
}
