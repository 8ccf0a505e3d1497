// The shell releases the page of a window that has stayed hidden a while, and the next show
// loads it afresh. It asks the page first: while any part of the page holds work that a
// reload would lose (edits not saved yet, a save or a test under way), the page stays.
import { onBeforeUnmount, onMounted } from "vue";
import { getIpc } from "./ipc";

const holds = new Set<() => boolean>();

function holdsWork(): boolean {
  for (const check of holds) {
    if (check()) return true;
  }
  return false;
}

/** Keeps the page while `check` answers true, until the function returned is called. */
export function holdPageWhile(check: () => boolean): () => void {
  holds.add(check);
  getIpc()?.window.setReleaseCheck(holdsWork);
  return () => {
    holds.delete(check);
  };
}

/** holdPageWhile for as long as the calling component is mounted. */
export function useHoldPageWhile(check: () => boolean): void {
  let stop: (() => void) | null = null;
  onMounted(() => {
    stop = holdPageWhile(check);
  });
  onBeforeUnmount(() => stop?.());
}
