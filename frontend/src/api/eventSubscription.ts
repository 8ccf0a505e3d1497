import type { Unlisten } from "../bridge/ipc";

export type SubscribeFunction<H> = (handler: H) => Promise<Unlisten>;

export interface EventSubscription {
  /** Subscribes once; repeated calls share the pending or established subscription. */
  install(): Promise<Unlisten>;
  /** Removes the listener now, or as soon as a pending subscription is established. */
  dispose(): void;
}

function callQuietly(unlisten: Unlisten): void {
  try {
    unlisten();
  } catch (error) {
    console.warn("Failed to remove event listener:", error);
  }
}

export function createEventSubscription<H>(subscribe: SubscribeFunction<H>, handler: H): EventSubscription {
  let attempt: Promise<Unlisten> | null = null;
  let unlisten: Unlisten | null = null;
  let disposed = false;

  function install(): Promise<Unlisten> {
    if (attempt) return attempt;
    let started: Promise<Unlisten>;
    try {
      started = Promise.resolve(subscribe(handler));
    } catch (error) {
      started = Promise.reject(error);
    }
    const current: Promise<Unlisten> = started.then(
      (fn) => {
        if (disposed) callQuietly(fn);
        else unlisten = fn;
        return fn;
      },
      (error: unknown) => {
        if (attempt === current) attempt = null;
        throw error;
      },
    );
    attempt = current;
    return current;
  }

  function dispose(): void {
    disposed = true;
    const fn = unlisten;
    unlisten = null;
    if (fn) callQuietly(fn);
  }

  return { install, dispose };
}
