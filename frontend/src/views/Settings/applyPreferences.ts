import type { AppPreferences } from "@/api/types";
import { persistInterfaceLocale } from "@/i18n";

export interface PreferencesTarget {
  setTheme(theme: string): void;
  setPrimaryTarget(target: string): void;
  setSecondaryTarget(target: string): void;
  setLocale(locale: string): void;
}

export interface PreferencesApplierOptions {
  store: PreferencesTarget;
  /** Switches the page's interface language. */
  setInterfaceLocale: (locale: string) => void;
  persistLocale?: (locale: string) => void;
  root?: () => HTMLElement | null;
}

/** The interface locale a preference stands for: English or, for anything else, Chinese. */
export function interfaceLocaleOf(locale: string | null | undefined): "en" | "zh-CN" {
  return locale === "en" ? "en" : "zh-CN";
}

/** The theme a preference stands for: light only when it says so. */
export function themeOf(theme: string | null | undefined): "light" | "dark" {
  return theme === "light" ? "light" : "dark";
}

/** Shows a preferences record in this window: store, interface language and dark class. */
export function createPreferencesApplier(options: PreferencesApplierOptions): (preferences: AppPreferences) => void {
  const persist = options.persistLocale ?? persistInterfaceLocale;
  const root = options.root ?? (() => (typeof document === "undefined" ? null : document.documentElement));
  return (preferences) => {
    const theme = themeOf(preferences.theme);
    const locale = interfaceLocaleOf(preferences.locale);
    options.store.setTheme(theme);
    options.store.setPrimaryTarget(preferences.primary_target);
    options.store.setSecondaryTarget(preferences.secondary_target);
    options.store.setLocale(locale);
    options.setInterfaceLocale(locale);
    persist(locale);
    root()?.classList.toggle("dark", theme !== "light");
  };
}
