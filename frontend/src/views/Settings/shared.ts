// Small helpers shared by the three tabs of the settings window.

/** The trimmed, non-empty entries of the lists, each once, in order of first appearance. */
export function mergeUniqueTrimmed(...lists: ReadonlyArray<ReadonlyArray<string | null | undefined> | null | undefined>): string[] {
  const seen = new Set<string>();
  const merged: string[] = [];
  for (const list of lists) {
    for (const entry of list ?? []) {
      if (typeof entry !== "string") continue;
      const value = entry.trim();
      if (value === "" || seen.has(value)) continue;
      seen.add(value);
      merged.push(value);
    }
  }
  return merged;
}

const LOCAL_HOSTS = new Set(["localhost", "127.0.0.1", "[::1]", "::1"]);

/** Whether the text is an absolute URL pointing at this machine's loopback address. */
export function isLocalEndpoint(url: string | null | undefined): boolean {
  if (typeof url !== "string") return false;
  try {
    return LOCAL_HOSTS.has(new URL(url).hostname);
  } catch {
    return false;
  }
}

/** The parsed JSON value stored under the key, or null when absent, broken or unreadable. */
export function readStoredJson(key: string): unknown {
  try {
    const text = window.localStorage.getItem(key);
    if (text === null) return null;
    return JSON.parse(text) as unknown;
  } catch {
    return null;
  }
}

/** Stores the value's JSON text under the key; false when storage refuses it. */
export function writeStoredJson(key: string, value: unknown): boolean {
  try {
    window.localStorage.setItem(key, JSON.stringify(value));
    return true;
  } catch {
    return false;
  }
}

export const ACTIVE_TAB_STORAGE_KEY = "settings-active-tab-v1";

export const SETTINGS_TABS = ["general", "translation", "speech"] as const;
export type SettingsTab = (typeof SETTINGS_TABS)[number];

export function isSettingsTab(value: unknown): value is SettingsTab {
  return typeof value === "string" && (SETTINGS_TABS as readonly string[]).includes(value);
}

/** The tab the window last showed, or "general". */
export function readRememberedTab(): SettingsTab {
  const stored = readStoredJson(ACTIVE_TAB_STORAGE_KEY);
  return isSettingsTab(stored) ? stored : "general";
}

export function rememberTab(tab: SettingsTab): void {
  writeStoredJson(ACTIVE_TAB_STORAGE_KEY, tab);
}
