import { createI18n } from "vue-i18n";
import en from "./locales/en.json";
import zhCN from "./locales/zh-CN.json";
import { interfaceLocales } from "./languages";

export { interfaceLocales, targetLanguageOptions, selectableTargetLanguages, languageLabel } from "./languages";

export const LOCALE_STORAGE_KEY = "app-locale";
export const FALLBACK_LOCALE = "zh-CN";

export type MessageSchema = typeof zhCN;

/** The interface language to start with: the stored choice when it is a known one, else Chinese. */
export function readInitialLocale(): string {
  try {
    const stored = window.localStorage.getItem(LOCALE_STORAGE_KEY);
    if (stored !== null && interfaceLocales.some((option) => option.value === stored)) return stored;
  } catch {
    // Storage that cannot be read counts as nothing stored.
  }
  return FALLBACK_LOCALE;
}

/** Remembers the interface language for the next page load; a storage failure is ignored. */
export function persistInterfaceLocale(code: string): void {
  try {
    window.localStorage.setItem(LOCALE_STORAGE_KEY, code);
  } catch {
    // Not remembering the choice is harmless: the back end's preference still applies.
  }
}

export function createAppI18n(locale: string = readInitialLocale()) {
  return createI18n({
    legacy: false,
    globalInjection: true,
    locale,
    fallbackLocale: FALLBACK_LOCALE,
    messages: { "zh-CN": zhCN, en } as Record<string, MessageSchema>,
    missingWarn: false,
    fallbackWarn: false,
  });
}

export type AppI18n = ReturnType<typeof createAppI18n>;
