import { describe, expect, it } from "vitest";
import { hasMoreBelow } from "@/composables/useScrollCue";

describe("hasMoreBelow", () => {
  it.each([
    ["content that fits", 0, 400, 400, false],
    ["at the top of taller content", 0, 400, 900, true],
    ["half way down", 250, 400, 900, true],
    ["at the bottom", 500, 400, 900, false],
    ["a pixel short of the bottom (rounding)", 499.5, 400, 900, false],
  ])("%s", (_name, scrollTop, clientHeight, scrollHeight, expected) => {
    expect(hasMoreBelow({ scrollTop, clientHeight, scrollHeight })).toBe(expected);
  });
});
