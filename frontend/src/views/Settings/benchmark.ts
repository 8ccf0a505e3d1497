// The model benchmark of the translation tab: which models to time, the cache of
// the last list per provider, the sequential run and how a timing is shown.
import type { ProviderTestResult } from "@/api/types";
import { mergeUniqueTrimmed, readStoredJson, writeStoredJson } from "./shared";

export const BENCHMARK_CACHE_KEY = "provider-model-benchmark-cache-v1";

export type BenchmarkCache = Record<string, string[]>;

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** The stored cache; anything that is not a JSON object counts as empty. */
export function readBenchmarkCache(): BenchmarkCache {
  const stored = readStoredJson(BENCHMARK_CACHE_KEY);
  if (!isPlainObject(stored)) return {};
  const cache: BenchmarkCache = {};
  for (const [id, models] of Object.entries(stored)) {
    if (Array.isArray(models)) cache[id] = models.filter((model): model is string => typeof model === "string");
  }
  return cache;
}

/** Replaces one provider's entry and keeps the others. */
export function writeBenchmarkCache(providerId: string, models: readonly string[]): boolean {
  const stored = readStoredJson(BENCHMARK_CACHE_KEY);
  const cache: Record<string, unknown> = isPlainObject(stored) ? { ...stored } : {};
  cache[providerId] = [...models];
  return writeStoredJson(BENCHMARK_CACHE_KEY, cache);
}

/** The dialog's rows when it opens: the typed model, then the cached list; one empty row when none. */
export function initialBenchmarkRows(typedModel: string, cached: readonly string[] | undefined): string[] {
  const rows = mergeUniqueTrimmed([typedModel], cached);
  return rows.length > 0 ? rows : [""];
}

/** The rows without one entry; the dialog always keeps at least one row. */
export function withoutRow(rows: readonly string[], index: number): string[] {
  const rest = rows.filter((_, i) => i !== index);
  return rest.length > 0 ? rest : [""];
}

/** The models a run tests: rows trimmed, empty ones and repeats dropped. */
export function benchmarkModels(rows: readonly string[]): string[] {
  return mergeUniqueTrimmed(rows);
}

export type LatencyTone = "fast" | "medium" | "slow" | "failed";

/** Green below one second, yellow below two, red from two seconds on. */
export function latencyTone(result: Pick<ProviderTestResult, "success" | "response_time_ms">): LatencyTone {
  if (!result.success) return "failed";
  if (result.response_time_ms < 1000) return "fast";
  if (result.response_time_ms < 2000) return "medium";
  return "slow";
}

/** A response time in seconds with two decimals: 850 ms is "0.85s". */
export function formatSeconds(ms: number): string {
  return `${(ms / 1000).toFixed(2)}s`;
}

export interface BenchmarkRun {
  models: readonly string[];
  test: (model: string) => Promise<ProviderTestResult>;
  /** The result recorded when a test call itself fails. */
  failure: (model: string, error: unknown) => ProviderTestResult;
  onResult: (result: ProviderTestResult) => void;
  /** False once the run's results are no longer wanted (the view moved on). */
  isCurrent?: () => boolean;
}

/** Tests the models strictly one after another, reporting each result as it arrives. */
export async function runBenchmark(run: BenchmarkRun): Promise<void> {
  const isCurrent = run.isCurrent ?? (() => true);
  for (const model of run.models) {
    if (!isCurrent()) return;
    let result: ProviderTestResult;
    try {
      result = await run.test(model);
    } catch (error) {
      result = run.failure(model, error);
    }
    if (!isCurrent()) return;
    run.onResult(result);
  }
}
