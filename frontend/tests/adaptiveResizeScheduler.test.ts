import { describe, expect, it, vi } from "vitest";
import { adaptiveResizeScheduler, type FrameScheduler } from "@/composables/adaptiveResizeScheduler";

/** Animation frames that run only when the test says so. */
function manualFrames() {
  let next = 1;
  const queued = new Map<number, () => void>();
  const frames: FrameScheduler = {
    request: (callback) => {
      const handle = next++;
      queued.set(handle, callback);
      return handle;
    },
    cancel: (handle) => {
      queued.delete(handle);
    },
  };
  return {
    frames,
    pending: () => queued.size,
    run() {
      const callbacks = [...queued.values()];
      queued.clear();
      for (const callback of callbacks) callback();
    },
  };
}

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

const flush = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

function setup(initialHeight: number | null | undefined = 300) {
  let height: number | null | undefined = initialHeight;
  const clock = manualFrames();
  const calls: Array<{ height: number; answer: ReturnType<typeof deferred<{ capped: boolean }>> }> = [];
  const resize = vi.fn((h: number) => {
    const answer = deferred<{ capped: boolean }>();
    calls.push({ height: h, answer });
    return answer.promise;
  });
  const onResult = vi.fn();
  const onError = vi.fn();
  const measure = vi.fn(() => height);
  const scheduler = adaptiveResizeScheduler(measure, resize, onResult, onError, clock.frames);
  return {
    scheduler,
    clock,
    calls,
    resize,
    onResult,
    onError,
    measure,
    setHeight: (h: number | null | undefined) => (height = h),
  };
}

describe("adaptiveResizeScheduler", () => {
  it("measures once per frame however many requests arrive", () => {
    const t = setup();
    t.scheduler.request();
    t.scheduler.request(true);
    t.scheduler.request();
    expect(t.clock.pending()).toBe(1);
    t.clock.run();
    expect(t.measure).toHaveBeenCalledTimes(1);
    expect(t.resize).toHaveBeenCalledTimes(1);
    expect(t.resize).toHaveBeenCalledWith(300);
  });

  it("rounds up and drops heights that are missing, not finite or not positive", () => {
    for (const bad of [null, undefined, Number.NaN, Number.POSITIVE_INFINITY, 0, -4]) {
      const t = setup();
      t.setHeight(bad);
      t.scheduler.request(true);
      t.clock.run();
      expect(t.resize, String(bad)).not.toHaveBeenCalled();
    }
    const t = setup(240.2);
    t.scheduler.request();
    t.clock.run();
    expect(t.resize).toHaveBeenCalledWith(241);
  });

  it("hands each result on and does not resend an unchanged height unless forced", async () => {
    const t = setup();
    t.scheduler.request();
    t.clock.run();
    t.calls[0]!.answer.resolve({ capped: false });
    await flush();
    expect(t.onResult).toHaveBeenCalledWith({ capped: false });

    t.scheduler.request();
    t.clock.run();
    expect(t.resize).toHaveBeenCalledTimes(1);

    t.scheduler.request(true);
    t.clock.run();
    expect(t.resize).toHaveBeenCalledTimes(2);
  });

  it("keeps one call in flight and sends only the latest waiting height after it", async () => {
    const t = setup();
    t.scheduler.request();
    t.clock.run();
    for (const h of [310, 320, 330]) {
      t.setHeight(h);
      t.scheduler.request();
      t.clock.run();
    }
    expect(t.resize).toHaveBeenCalledTimes(1);

    t.calls[0]!.answer.resolve({ capped: false });
    await flush();
    expect(t.resize.mock.calls.map((c) => c[0])).toEqual([300, 330]);
  });

  it("sends nothing more when the content returns to the height in flight", async () => {
    const t = setup();
    t.scheduler.request();
    t.clock.run();
    t.setHeight(500);
    t.scheduler.request();
    t.clock.run();
    t.setHeight(300);
    t.scheduler.request();
    t.clock.run();

    t.calls[0]!.answer.resolve({ capped: false });
    await flush();
    expect(t.resize.mock.calls.map((c) => c[0])).toEqual([300]);
  });

  it("keeps a waiting height forced when a later unforced one replaces it", async () => {
    const t = setup();
    t.scheduler.request();
    t.clock.run();
    t.scheduler.request(true);
    t.clock.run();
    t.scheduler.request();
    t.clock.run();

    t.calls[0]!.answer.resolve({ capped: true });
    await flush();
    expect(t.resize.mock.calls.map((c) => c[0])).toEqual([300, 300]);
  });

  it("forgets a failed height so that the next trigger sends it again", async () => {
    const t = setup();
    t.scheduler.request();
    t.clock.run();
    const failure = new Error("no monitor");
    t.calls[0]!.answer.reject(failure);
    await flush();
    expect(t.onError).toHaveBeenCalledWith(failure);
    expect(t.onResult).not.toHaveBeenCalled();

    t.scheduler.request();
    t.clock.run();
    expect(t.resize).toHaveBeenCalledTimes(2);
  });

  it("treats a resize call that throws like a failed one", async () => {
    const clock = manualFrames();
    const onError = vi.fn();
    const scheduler = adaptiveResizeScheduler(
      () => 200,
      () => {
        throw new Error("sync");
      },
      vi.fn(),
      onError,
      clock.frames,
    );
    scheduler.request();
    clock.run();
    await flush();
    expect(onError).toHaveBeenCalledTimes(1);
  });

  it("does nothing further once disposed", async () => {
    const t = setup();
    t.scheduler.request();
    t.clock.run();
    t.setHeight(400);
    t.scheduler.request();
    t.clock.run();
    t.scheduler.request(true);
    t.scheduler.dispose();
    expect(t.clock.pending()).toBe(0);

    t.calls[0]!.answer.resolve({ capped: false });
    await flush();
    expect(t.onResult).not.toHaveBeenCalled();
    expect(t.resize).toHaveBeenCalledTimes(1);

    t.scheduler.request(true);
    expect(t.clock.pending()).toBe(0);
  });
});
