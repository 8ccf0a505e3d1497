import { afterEach, describe, expect, it, vi } from "vitest";
import {
  BENCHMARK_CACHE_KEY,
  benchmarkModels,
  formatSeconds,
  initialBenchmarkRows,
  latencyTone,
  readBenchmarkCache,
  runBenchmark,
  withoutRow,
  writeBenchmarkCache,
} from "@/views/Settings/benchmark";
import { localFailureResult } from "@/views/Settings/providerProfiles";
import { testResult } from "./fixtures";

afterEach(() => window.localStorage.clear());

describe("benchmark rows", () => {
  it("opens with the typed model, then the cached ones, each once", () => {
    expect(initialBenchmarkRows(" glm-4 ", ["glm-4", "glm-4-flash", " "])).toEqual(["glm-4", "glm-4-flash"]);
    expect(initialBenchmarkRows("", undefined)).toEqual([""]);
  });

  it("tests the trimmed, distinct, non-empty rows in order", () => {
    expect(benchmarkModels(["model-a", "  model-a ", "", "model-b"])).toEqual(["model-a", "model-b"]);
  });

  it("keeps one empty row when the last one is deleted", () => {
    expect(withoutRow(["a", "b"], 0)).toEqual(["b"]);
    expect(withoutRow(["a"], 0)).toEqual([""]);
  });
});

describe("benchmark cache", () => {
  it.each([["not json"], ["[1,2]"], ['"text"'], ["null"]])("treats %s as empty", (stored) => {
    window.localStorage.setItem(BENCHMARK_CACHE_KEY, stored);
    expect(readBenchmarkCache()).toEqual({});
  });

  it("replaces one provider's entry and keeps the others", () => {
    window.localStorage.setItem(BENCHMARK_CACHE_KEY, JSON.stringify({ zhipu: ["old"], other: ["x"] }));
    writeBenchmarkCache("zhipu", ["model-a", "model-b"]);
    expect(JSON.parse(window.localStorage.getItem(BENCHMARK_CACHE_KEY)!)).toEqual({
      zhipu: ["model-a", "model-b"],
      other: ["x"],
    });
    expect(readBenchmarkCache().zhipu).toEqual(["model-a", "model-b"]);
  });
});

describe("latency display", () => {
  it.each([
    [0, "0.00s", "fast"],
    [850, "0.85s", "fast"],
    [999, "1.00s", "fast"],
    [1000, "1.00s", "medium"],
    [1999, "2.00s", "medium"],
    [2000, "2.00s", "slow"],
    [12345, "12.35s", "slow"],
  ] as const)("%i ms shows %s in the %s colour", (ms, text, tone) => {
    expect(formatSeconds(ms)).toBe(text);
    expect(latencyTone({ success: true, response_time_ms: ms })).toBe(tone);
  });

  it("marks a failed request as failed whatever its time", () => {
    expect(latencyTone({ success: false, response_time_ms: 10 })).toBe("failed");
  });
});

describe("benchmark run", () => {
  it("tests one model after another and goes on after a failed call", async () => {
    let running = 0;
    const order: string[] = [];
    const test = vi.fn(async (model: string) => {
      running += 1;
      expect(running).toBe(1);
      order.push(model);
      await Promise.resolve();
      running -= 1;
      if (model === "b") throw "[NETWORK] 连接被拒绝";
      return testResult({ model, response_time_ms: 1500 });
    });
    const results: Array<{ model: string; success: boolean; error: string | null }> = [];
    await runBenchmark({
      models: ["a", "b", "c"],
      test,
      failure: (model, error) => localFailureResult("zhipu", model, error),
      onResult: (result) => results.push(result),
    });
    expect(order).toEqual(["a", "b", "c"]);
    expect(results.map(({ model, success, error }) => ({ model, success, error }))).toEqual([
      { model: "a", success: true, error: null },
      { model: "b", success: false, error: "连接被拒绝" },
      { model: "c", success: true, error: null },
    ]);
  });

  it("stops once its results are no longer wanted", async () => {
    let current = true;
    const test = vi.fn(async (model: string) => {
      current = false;
      return testResult({ model });
    });
    const onResult = vi.fn();
    await runBenchmark({ models: ["a", "b"], test, failure: () => testResult(), onResult, isCurrent: () => current });
    expect(test).toHaveBeenCalledTimes(1);
    expect(onResult).not.toHaveBeenCalled();
  });
});
