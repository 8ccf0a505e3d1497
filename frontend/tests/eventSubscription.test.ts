import { describe, expect, it, vi } from "vitest";
import { createEventSubscription } from "@/api/eventSubscription";

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

describe("createEventSubscription", () => {
  it("removes a listener disposed before it was established, once it is", async () => {
    const pending = deferred<() => void>();
    const unlisten = vi.fn();
    const subscribe = vi.fn(() => pending.promise);
    const subscription = createEventSubscription(subscribe, () => undefined);

    const installed = subscription.install();
    subscription.dispose();
    expect(unlisten).not.toHaveBeenCalled();

    pending.resolve(unlisten);
    await installed;
    expect(unlisten).toHaveBeenCalledTimes(1);
  });

  it("subscribes the handler once however often it is installed", async () => {
    const unlisten = vi.fn();
    const handler = vi.fn();
    const subscribe = vi.fn(async () => unlisten);
    const subscription = createEventSubscription(subscribe, handler);

    const first = subscription.install();
    const second = subscription.install();
    expect(second).toBe(first);
    await first;
    expect(subscription.install()).toBe(first);
    expect(subscribe).toHaveBeenCalledTimes(1);
    expect(subscribe).toHaveBeenCalledWith(handler);

    subscription.dispose();
    subscription.dispose();
    expect(unlisten).toHaveBeenCalledTimes(1);
  });

  it("lets a failed attempt be tried again", async () => {
    const unlisten = vi.fn();
    const subscribe = vi
      .fn<() => Promise<() => void>>()
      .mockRejectedValueOnce(new Error("refused"))
      .mockResolvedValueOnce(unlisten);
    const subscription = createEventSubscription(subscribe, () => undefined);

    await expect(subscription.install()).rejects.toThrow("refused");
    await expect(subscription.install()).resolves.toBe(unlisten);
    expect(subscribe).toHaveBeenCalledTimes(2);
    subscription.dispose();
    expect(unlisten).toHaveBeenCalledTimes(1);
  });

  it("turns a subscribe function that throws into a rejection", async () => {
    const subscription = createEventSubscription(() => {
      throw new Error("no bridge");
    }, () => undefined);
    await expect(subscription.install()).rejects.toThrow("no bridge");
  });

  it("keeps nothing subscribed when installed again after dispose", async () => {
    const unlisten = vi.fn();
    const subscribe = vi
      .fn<() => Promise<() => void>>()
      .mockRejectedValueOnce(new Error("refused"))
      .mockResolvedValueOnce(unlisten);
    const subscription = createEventSubscription(subscribe, () => undefined);

    await expect(subscription.install()).rejects.toThrow();
    subscription.dispose();
    await subscription.install();
    expect(unlisten).toHaveBeenCalledTimes(1);
  });
});
