import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { StartupStatus } from "@/api/types";
import {
  getCachedStartupStatus,
  resetStartupStatusCacheForTests,
  scrubStartupDetail,
  waitForStartupStatus,
} from "@/startup/startupStatus";

beforeEach(() => {
  vi.useFakeTimers();
  resetStartupStatusCacheForTests();
});

afterEach(() => {
  vi.useRealTimers();
});

/** Runs the wait to its end on fake time and reports the result and the time it took. */
async function finish<T>(pending: Promise<T>): Promise<{ result: T; elapsed: number }> {
  const start = Date.now();
  let settled: { value: T } | null = null;
  pending.then((value) => {
    settled = { value };
  });
  while (!settled) await vi.advanceTimersToNextTimerAsync();
  return { result: (settled as { value: T }).value, elapsed: Date.now() - start };
}

describe("waitForStartupStatus", () => {
  it("answers a ready status from the first read without waiting", async () => {
    const reader = vi.fn(async (): Promise<StartupStatus> => ({ status: "ready" }));
    await expect(waitForStartupStatus(reader)).resolves.toEqual({ status: "ready" });
    expect(reader).toHaveBeenCalledTimes(1);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("keeps polling while initializing and returns the final status", async () => {
    const reader = vi
      .fn<() => Promise<StartupStatus>>()
      .mockResolvedValueOnce({ status: "initializing" })
      .mockRejectedValueOnce(new Error("not yet"))
      .mockResolvedValueOnce({ status: "ready" });
    const { result, elapsed } = await finish(waitForStartupStatus(reader));
    expect(result).toEqual({ status: "ready" });
    expect(reader).toHaveBeenCalledTimes(3);
    expect(elapsed).toBe(500);
  });

  it("reports the status unavailable after 30 s of failing reads", async () => {
    const reader = vi.fn(async (): Promise<StartupStatus> => {
      throw new Error("refused");
    });
    const { result, elapsed } = await finish(waitForStartupStatus(reader));
    expect(elapsed).toBe(30_000);
    expect(reader).toHaveBeenCalledTimes(120);
    expect(result).toEqual({
      status: "failed",
      error: {
        code: "STARTUP_STATUS_UNAVAILABLE",
        message: "无法读取应用初始化状态。",
        detail: "在 30000 毫秒内尝试读取初始化状态 120 次均未成功。",
      },
    });
  });

  it("counts a reader that throws at once as a failed read", async () => {
    const reader = vi.fn((): Promise<StartupStatus> => {
      throw new Error("sync");
    });
    const { result } = await finish(waitForStartupStatus(reader, { intervalMs: 100, timeoutMs: 1_000 }));
    expect(result.status === "failed" && result.error?.detail).toBe("在 1000 毫秒内尝试读取初始化状态 10 次均未成功。");
  });

  it("reports a time-out when the status stays initializing", async () => {
    const reader = vi.fn(async (): Promise<StartupStatus> => ({ status: "initializing" }));
    const { result, elapsed } = await finish(waitForStartupStatus(reader));
    expect(elapsed).toBe(30_000);
    expect(result).toEqual({
      status: "failed",
      error: {
        code: "STARTUP_TIMEOUT",
        message: "应用初始化超时。",
        detail: "等待初始化完成已超过 30000 毫秒（成功读取状态 120 次，共尝试 120 次）。",
      },
    });
  });

  it("ends by the timer when the first read hangs, and ignores its late answer", async () => {
    let answer!: (status: StartupStatus) => void;
    const reader = vi.fn(() => new Promise<StartupStatus>((resolve) => (answer = resolve)));
    const { result, elapsed } = await finish(waitForStartupStatus(reader));
    expect(elapsed).toBe(30_000);
    expect(reader).toHaveBeenCalledTimes(1);
    expect(result.status === "failed" && result.error).toEqual({
      code: "STARTUP_STATUS_UNAVAILABLE",
      message: "无法读取应用初始化状态。",
      detail: "在 30000 毫秒内尝试读取初始化状态 1 次均未成功。",
    });

    answer({ status: "ready" });
    await vi.advanceTimersByTimeAsync(1_000);
    expect(getCachedStartupStatus()).toBe(result);
  });

  it("stops at the budget when a later read hangs, counting the reads that succeeded", async () => {
    const reader = vi
      .fn<() => Promise<StartupStatus>>()
      .mockResolvedValueOnce({ status: "initializing" })
      .mockImplementation(() => new Promise<StartupStatus>(() => undefined));
    const { result, elapsed } = await finish(waitForStartupStatus(reader, { timeoutMs: 2_000 }));
    expect(elapsed).toBe(2_000);
    expect(result.status === "failed" && result.error?.detail).toBe(
      "等待初始化完成已超过 2000 毫秒（成功读取状态 1 次，共尝试 2 次）。",
    );
  });

  it("makes no attempt with a zero budget", async () => {
    const reader = vi.fn(async (): Promise<StartupStatus> => ({ status: "ready" }));
    const result = await waitForStartupStatus(reader, { timeoutMs: 0 });
    expect(reader).not.toHaveBeenCalled();
    expect(result.status === "failed" && result.error).toEqual({
      code: "STARTUP_STATUS_UNAVAILABLE",
      message: "无法读取应用初始化状态。",
      detail: "在 0 毫秒内尝试读取初始化状态 0 次均未成功。",
    });
  });

  it("treats a negative budget as zero and a zero interval as one millisecond", async () => {
    const reader = vi.fn(async (): Promise<StartupStatus> => ({ status: "initializing" }));
    await expect(waitForStartupStatus(reader, { timeoutMs: -5 })).resolves.toMatchObject({
      error: { code: "STARTUP_STATUS_UNAVAILABLE" },
    });
    resetStartupStatusCacheForTests();
    const { result } = await finish(waitForStartupStatus(reader, { intervalMs: 0, timeoutMs: 10 }));
    expect(result.status === "failed" && result.error?.detail).toBe(
      "等待初始化完成已超过 10 毫秒（成功读取状态 10 次，共尝试 10 次）。",
    );
  });

  it("counts an answer that is no status record as a failed read", async () => {
    const reader = vi
      .fn<() => Promise<StartupStatus>>()
      .mockResolvedValueOnce(null as unknown as StartupStatus)
      .mockResolvedValueOnce({ status: "bogus" } as unknown as StartupStatus)
      .mockResolvedValue({ status: "ready" });
    const { result } = await finish(waitForStartupStatus(reader));
    expect(result).toEqual({ status: "ready" });
    expect(reader).toHaveBeenCalledTimes(3);
  });

  it("returns the cached status to a second call without reading", async () => {
    const reader = vi.fn(async (): Promise<StartupStatus> => ({ status: "ready" }));
    const first = await waitForStartupStatus(reader);
    const second = await waitForStartupStatus(reader);
    expect(second).toBe(first);
    expect(reader).toHaveBeenCalledTimes(1);
  });

  it("caches a failed status with its detail scrubbed", async () => {
    const reader = vi.fn(
      async (): Promise<StartupStatus> => ({
        status: "failed",
        error: {
          code: "DATABASE_INIT_FAILED",
          message: "数据库初始化失败",
          detail: "open failed: C:\\Users\\me\\AppData\\Roaming\\zarvi\\app.db (os error 5)\r\nretry later",
        },
      }),
    );
    const result = await waitForStartupStatus(reader);
    expect(result).toEqual({
      status: "failed",
      error: { code: "DATABASE_INIT_FAILED", message: "数据库初始化失败", detail: "open failed: [path] retry later" },
    });
    expect(getCachedStartupStatus()).toBe(result);
  });

  it("keeps the first final status when two waits run at once", async () => {
    const slow = vi.fn(
      () => new Promise<StartupStatus>((resolve) => setTimeout(() => resolve({ status: "ready" }), 100)),
    );
    const fast = vi.fn(async (): Promise<StartupStatus> => ({ status: "failed", error: { code: "A", message: "m", detail: "" } }));
    const slowWait = waitForStartupStatus(slow);
    const fastResult = await waitForStartupStatus(fast);
    const { result: slowResult } = await finish(slowWait);
    expect(slowResult).toBe(fastResult);
  });
});

describe("scrubStartupDetail", () => {
  it.each([
    ["a drive path to the end of its line", "db C:\\Users\\me\\AppData\\Roaming\\app.db is locked\nnext", "db [path] next"],
    ["a drive path with forward slashes", "at D:/work/app.db", "at [path]"],
    ["a network path", "share \\\\server\\data\\app.db failed", "share [path]"],
    ["a Unix home path", "open /home/me/.local/share/app.db: denied", "open [path]"],
    ["each root folder", "/Users/a\n/private/x\n/var/y\n/tmp/z\n/opt/q\n/etc/r\n/Volumes/s", "[path] [path] [path] [path] [path] [path] [path]"],
    ["a slash path outside those folders", "GET /api/tags failed", "GET /api/tags failed"],
    ["a folder name that only starts alike", "/homework/x", "/homework/x"],
    ["CR LF line breaks", "one\r\ntwo\n\nthree\rfour", "one two three four"],
    ["nothing", "", ""],
  ])("removes %s", (_name, input, expected) => {
    expect(scrubStartupDetail(input)).toBe(expected);
  });

  it("cuts a detail over 500 characters and keeps one of exactly 500", () => {
    expect(scrubStartupDetail("a".repeat(500))).toBe("a".repeat(500));
    expect(scrubStartupDetail("b".repeat(501))).toBe(`${"b".repeat(500)}…`);
  });

  it("turns a missing detail into the empty text", () => {
    expect(scrubStartupDetail(undefined)).toBe("");
    expect(scrubStartupDetail(null)).toBe("");
  });
});
