// Coalesces height requests into at most one measurement per animation frame and
// at most one resize call in flight; while a call runs, only the latest height waits.

export interface FrameScheduler {
  request(callback: () => void): number;
  cancel(handle: number): void;
}

export const animationFrames: FrameScheduler = {
  request: (callback) => window.requestAnimationFrame(() => callback()),
  cancel: (handle) => window.cancelAnimationFrame(handle),
};

export interface AdaptiveResizeScheduler {
  /** Asks for a measurement in the next frame; a forced one resends an unchanged height. */
  request(force?: boolean): void;
  dispose(): void;
}

export function adaptiveResizeScheduler<R>(
  measure: () => number | null | undefined,
  resize: (height: number) => Promise<R>,
  onResult: (result: R) => void,
  onError: (error: unknown) => void,
  frames: FrameScheduler = animationFrames,
): AdaptiveResizeScheduler {
  let frame: number | null = null;
  let forcedRequest = false;
  let disposed = false;
  let lastSent: number | null = null;
  let inFlight = false;
  let pending: { height: number; forced: boolean } | null = null;

  function apply(height: number, forced: boolean): void {
    if (disposed) return;
    if (inFlight) {
      // The newest height replaces any waiting one; it is checked against the last
      // height sent once the call in flight has ended.
      pending = { height, forced: forced || (pending?.forced ?? false) };
      return;
    }
    if (!forced && height === lastSent) return;
    lastSent = height;
    inFlight = true;
    let call: Promise<R>;
    try {
      call = Promise.resolve(resize(height));
    } catch (error) {
      call = Promise.reject(error);
    }
    call
      .then(
        (result) => {
          if (!disposed) onResult(result);
        },
        (error: unknown) => {
          // Forget the failed height so that the next trigger sends it again.
          if (lastSent === height) lastSent = null;
          if (!disposed) onError(error);
        },
      )
      .finally(() => {
        inFlight = false;
        if (disposed) return;
        const next = pending;
        pending = null;
        if (next) apply(next.height, next.forced);
      });
  }

  function runFrame(): void {
    frame = null;
    if (disposed) return;
    const forced = forcedRequest;
    forcedRequest = false;
    const value = measure();
    if (value == null || !Number.isFinite(value) || value <= 0) return;
    apply(Math.ceil(value), forced);
  }

  return {
    request(force = false) {
      if (disposed) return;
      if (force) forcedRequest = true;
      if (frame === null) frame = frames.request(runFrame);
    },
    dispose() {
      disposed = true;
      if (frame !== null) frames.cancel(frame);
      frame = null;
      pending = null;
    },
  };
}
