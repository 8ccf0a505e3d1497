import { afterEach, describe, expect, it, vi } from "vitest";
import {
  describeError,
  failureCode,
  isLocalEndpoint,
  mergeUniqueTrimmed,
  parseCodedMessage,
  readRememberedTab,
  readStoredJson,
  rememberTab,
  writeStoredJson,
} from "@/views/Settings/shared";

afterEach(() => window.localStorage.clear());

describe("parseCodedMessage and describeError", () => {
  it.each([
    ["plain text", "网络错误", null, "网络错误"],
    ["coded text", "[DB_OPERATION_FAILED] 数据库忙", "DB_OPERATION_FAILED", "数据库忙"],
    ["coded text over several lines", "[X_1]  first\nsecond ", "X_1", "first\nsecond"],
    ["code without a rest", "[ONLY_CODE]", "ONLY_CODE", "[ONLY_CODE]"],
    ["lower-case bracket is no code", "[not_a_code] text", null, "[not_a_code] text"],
    ["command error record", { code: "INVALID_PROVIDER_CONFIG", message: "服务商不存在" }, null, "服务商不存在"],
    ["error object", new Error("boom"), null, "boom"],
    ["record with an empty message", { message: "" }, null, "[object Object]"],
    ["null", null, null, "null"],
  ])("%s", (_name, failure, code, message) => {
    const parsed = parseCodedMessage(failure);
    expect(parsed.code).toBe(code);
    expect(parsed.message).toBe(message);
    expect(describeError(failure)).toBe(message);
  });

  it("keeps the whole text as raw", () => {
    expect(parseCodedMessage("[A] b").raw).toBe("[A] b");
  });

  it("takes a failure's code from the record first, then from a bracketed prefix", () => {
    expect(failureCode({ code: "INVALID_PROVIDER_CONFIG", message: "[OTHER] x" })).toBe("INVALID_PROVIDER_CONFIG");
    expect(failureCode("[INVALID_PROVIDER_CONFIG] 启用远程服务商前必须配置 API Key")).toBe("INVALID_PROVIDER_CONFIG");
    expect(failureCode("no code")).toBeNull();
  });
});

describe("mergeUniqueTrimmed", () => {
  it("trims, drops empty and repeated entries, keeps first appearance order", () => {
    expect(mergeUniqueTrimmed([" a ", "b", ""], undefined, null, ["b", "c", "  ", "a"], ["d"])).toEqual([
      "a",
      "b",
      "c",
      "d",
    ]);
  });
});

describe("isLocalEndpoint", () => {
  it.each([
    ["http://localhost:11434", true],
    ["https://LOCALHOST/v1", true],
    ["http://127.0.0.1:8080/v1/chat/completions", true],
    ["http://[::1]:8080/", true],
    ["http://127.0.0.2/", false],
    ["http://localhost.example.com/", false],
    ["https://api.openai.com/v1", false],
    ["localhost:11434", false],
    ["not a url", false],
    ["", false],
  ])("%s → %s", (url, expected) => {
    expect(isLocalEndpoint(url)).toBe(expected);
  });
});

describe("stored JSON", () => {
  it("round-trips values and answers null for missing or broken entries", () => {
    expect(writeStoredJson("k", { a: [1, "x"] })).toBe(true);
    expect(readStoredJson("k")).toEqual({ a: [1, "x"] });
    expect(readStoredJson("missing")).toBeNull();
    window.localStorage.setItem("broken", "{not json");
    expect(readStoredJson("broken")).toBeNull();
  });

  it("reports a refused write as false and an unreadable store as null", () => {
    const storage = vi.spyOn(window, "localStorage", "get").mockImplementation(() => {
      throw new Error("storage disabled");
    });
    expect(writeStoredJson("k", 1)).toBe(false);
    expect(readStoredJson("k")).toBeNull();
    storage.mockRestore();
  });
});

describe("remembered tab", () => {
  it.each([
    ['"speech"', "speech"],
    ['"translation"', "translation"],
    ['"general"', "general"],
    ['"about"', "general"],
    ["3", "general"],
    ["speech", "general"],
    ["{broken", "general"],
  ])("stored %s opens %s", (stored, tab) => {
    window.localStorage.setItem("settings-active-tab-v1", stored);
    expect(readRememberedTab()).toBe(tab);
  });

  it("opens general when nothing is stored and writes the tab as a JSON string", () => {
    expect(readRememberedTab()).toBe("general");
    rememberTab("translation");
    expect(window.localStorage.getItem("settings-active-tab-v1")).toBe('"translation"');
  });
});
