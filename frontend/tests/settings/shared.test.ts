import { afterEach, describe, expect, it, vi } from "vitest";
import {
  isLocalEndpoint,
  mergeUniqueTrimmed,
  readRememberedTab,
  readStoredJson,
  rememberTab,
  writeStoredJson,
} from "@/views/Settings/shared";

afterEach(() => window.localStorage.clear());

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
