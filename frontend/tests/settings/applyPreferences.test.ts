import { describe, expect, it, vi } from "vitest";
import type { AppPreferences } from "@/api/types";
import { createPreferencesApplier } from "@/views/Settings/applyPreferences";

const BASE: AppPreferences = {
  theme: "dark",
  primary_target: "ja",
  secondary_target: "ko",
  locale: "zh-CN",
  hotkey_double_copy: true,
  hotkey_alt_space: true,
};

describe("applying preferences to the settings window", () => {
  it.each([
    ["light", "en", "light", "en", false],
    ["dark", "zh-CN", "dark", "zh-CN", true],
    ["", "fr", "dark", "zh-CN", true],
    ["Light", "EN", "dark", "zh-CN", true],
  ])("theme %j and locale %j apply as %s / %s", (theme, locale, storeTheme, storeLocale, dark) => {
    const store = { setTheme: vi.fn(), setPrimaryTarget: vi.fn(), setSecondaryTarget: vi.fn(), setLocale: vi.fn() };
    const setInterfaceLocale = vi.fn();
    const persistLocale = vi.fn();
    const root = document.createElement("html");
    createPreferencesApplier({ store, setInterfaceLocale, persistLocale, root: () => root })({ ...BASE, theme, locale });
    expect(store.setTheme).toHaveBeenCalledWith(storeTheme);
    expect(store.setLocale).toHaveBeenCalledWith(storeLocale);
    expect(store.setPrimaryTarget).toHaveBeenCalledWith("ja");
    expect(store.setSecondaryTarget).toHaveBeenCalledWith("ko");
    expect(setInterfaceLocale).toHaveBeenCalledWith(storeLocale);
    expect(persistLocale).toHaveBeenCalledWith(storeLocale);
    expect(root.classList.contains("dark")).toBe(dark);
  });
});
