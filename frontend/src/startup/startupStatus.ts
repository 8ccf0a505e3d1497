// The wait for the back end's start-up status before a page shows any view.
import type { StartupErrorInfo, StartupStatus } from "../api/types";

export type FinalStartupStatus = Exclude<StartupStatus, { status: "initializing" }>;
export type StartupStatusReader = () => Promise<StartupStatus>;

export interface WaitForStartupOptions {
  intervalMs?: number;
  timeoutMs?: number;
}

export const DEFAULT_STARTUP_INTERVAL_MS = 250;
export const DEFAULT_STARTUP_TIMEOUT_MS = 30_000;
const DETAIL_LIMIT = 500;

let cachedStatus: FinalStartupStatus | null = null;

export function getCachedStartupStatus(): FinalStartupStatus | null {
  return cachedStatus;
}

/** Forgets the page's cached status; for tests only. */
export function resetStartupStatusCacheForTests(): void {
  cachedStatus = null;
}

/** Removes file-system paths and line breaks from a technical detail and cuts it to 500 characters. */
export function scrubStartupDetail(text: unknown): string {
  let result = text == null ? "" : String(text);
  result = result
    .replace(/\b[A-Za-z]:[\\/][^\r\n]*/g, "[path]")
    .replace(/\\\\[^\\\r\n]+\\[^\r\n]*/g, "[path]")
    .replace(/\/(?:Users|home|private|var|tmp|opt|etc|Volumes)\b[^\r\n]*/g, "[path]")
    .replace(/[\r\n]+/g, " ");
  if (result.length > DETAIL_LIMIT) result = `${result.slice(0, DETAIL_LIMIT)}…`;
  return result;
}

function cacheStatus(status: FinalStartupStatus): FinalStartupStatus {
  if (cachedStatus) return cachedStatus;
  if (status.status === "ready") {
    cachedStatus = status;
  } else {
    const error: StartupErrorInfo | undefined = status.error
      ? { ...status.error, detail: scrubStartupDetail(status.error.detail) }
      : undefined;
    cachedStatus = error ? { ...status, error } : { status: "failed" };
  }
  return cachedStatus;
}

function failure(code: string, message: string, detail: string): FinalStartupStatus {
  return { status: "failed", error: { code, message, detail } };
}

function isStartupStatus(value: unknown): value is StartupStatus {
  if (typeof value !== "object" || value === null) return false;
  const status = (value as { status?: unknown }).status;
  return status === "initializing" || status === "ready" || status === "failed";
}

// Timers take at most a 32-bit delay; a longer one would fire at once.
const MAX_TIMER_DELAY = 2_147_483_647;

function timerDelay(ms: number): number {
  return Math.min(Math.max(0, ms), MAX_TIMER_DELAY);
}

type ReadOutcome = { kind: "status"; status: StartupStatus } | { kind: "error" } | { kind: "timeout" };

function readWithin(reader: StartupStatusReader, budgetLeft: number): Promise<ReadOutcome> {
  return new Promise<ReadOutcome>((resolve) => {
    // A read that outlives the budget is abandoned; its late answer settles nothing.
    const timer = setTimeout(() => resolve({ kind: "timeout" }), timerDelay(budgetLeft));
    const settle = (outcome: ReadOutcome) => {
      clearTimeout(timer);
      resolve(outcome);
    };
    let pending: Promise<StartupStatus>;
    try {
      pending = Promise.resolve(reader());
    } catch {
      settle({ kind: "error" });
      return;
    }
    pending.then(
      (status) => settle(isStartupStatus(status) ? { kind: "status", status } : { kind: "error" }),
      () => settle({ kind: "error" }),
    );
  });
}

function sleep(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, timerDelay(ms)));
}

function option(value: number | undefined, fallback: number): number {
  return typeof value === "number" && !Number.isNaN(value) ? value : fallback;
}

/**
 * Polls the start-up status until it is final or the time budget is spent. The
 * first final result is cached for the life of the page and returned to every
 * later call without reading again.
 */
export async function waitForStartupStatus(
  reader: StartupStatusReader,
  options: WaitForStartupOptions = {},
): Promise<FinalStartupStatus> {
  if (cachedStatus) return cachedStatus;

  const interval = Math.max(1, option(options.intervalMs, DEFAULT_STARTUP_INTERVAL_MS));
  const budget = Math.max(0, option(options.timeoutMs, DEFAULT_STARTUP_TIMEOUT_MS));
  const start = Date.now();
  const elapsed = () => Date.now() - start;
  let attempts = 0;
  let reads = 0;

  while (elapsed() < budget) {
    attempts += 1;
    const outcome = await readWithin(reader, budget - elapsed());
    if (outcome.kind === "timeout") break;
    if (outcome.kind === "status") {
      reads += 1;
      if (outcome.status.status !== "initializing") return cacheStatus(outcome.status);
    }
    const left = budget - elapsed();
    if (left <= 0) break;
    await sleep(Math.min(interval, left));
  }

  const result =
    reads === 0
      ? failure(
          "STARTUP_STATUS_UNAVAILABLE",
          "无法读取应用初始化状态。",
          `在 ${budget} 毫秒内尝试读取初始化状态 ${attempts} 次均未成功。`,
        )
      : failure(
          "STARTUP_TIMEOUT",
          "应用初始化超时。",
          `等待初始化完成已超过 ${budget} 毫秒（成功读取状态 ${reads} 次，共尝试 ${attempts} 次）。`,
        );
  return cacheStatus(result);
}
