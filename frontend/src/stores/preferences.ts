import { defineStore } from "pinia";

export const DEFAULT_THEME = "dark";
export const DEFAULT_PRIMARY_TARGET = "zh-CN";
export const DEFAULT_SECONDARY_TARGET = "en";
export const DEFAULT_LOCALE = "zh-CN";

/** The preferences this page has applied: theme, translation targets and interface language. */
export const preferencesStore = defineStore("settings", {
  state: () => ({
    theme: DEFAULT_THEME,
    primaryTarget: DEFAULT_PRIMARY_TARGET,
    secondaryTarget: DEFAULT_SECONDARY_TARGET,
    locale: DEFAULT_LOCALE,
  }),
  actions: {
    setTheme(theme: string) {
      this.theme = theme;
    },
    setPrimaryTarget(target: string) {
      this.primaryTarget = target;
    },
    setSecondaryTarget(target: string) {
      this.secondaryTarget = target;
    },
    setLocale(locale: string) {
      this.locale = locale;
    },
  },
});
