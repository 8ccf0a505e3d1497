// Small helpers shared by the three tabs of the settings window.

export interface CodedMessage {
  /** The bracketed code of a text such as "[CODE] message", or null. */
  code: string | null;
  message: string;
  raw: string;
}

const CODED_MESSAGE = /^\[([A-Z0-9_]+)\]\s*(.*)$/s;

function textForm(value: unknown): string {
  try {
    return String(value);
  } catch {
    return Object.prototype.toString.call(value);
  }
}

function failureText(failure: unknown): string {
  if (typeof failure === "string") return failure;
  if (typeof failure === "object" && failure !== null && "message" in failure) {
    const message = (failure as { message?: unknown }).message;
    if (message != null && message !== "") return textForm(message);
  }
  return textForm(failure);
}

/** Splits a failure's text into an optional "[CODE]" prefix and the message after it. */
export function parseCodedMessage(failure: unknown): CodedMessage {
  const raw = failureText(failure);
  const match = CODED_MESSAGE.exec(raw);
  if (!match) return { code: null, message: raw, raw };
  const rest = match[2].trim();
  return { code: match[1], message: rest === "" ? raw : rest, raw };
}

/** The text the settings window shows for a failure. */
export function describeError(failure: unknown): string {
  const parsed = parseCodedMessage(failure);
  return parsed.message !== "" ? parsed.message : parsed.raw;
}

/** The code of a failure: the error record's own code, else the bracketed prefix of its text. */
export function failureCode(failure: unknown): string | null {
  if (typeof failure === "object" && failure !== null && "code" in failure) {
    const code = (failure as { code?: unknown }).code;
    if (code != null) return textForm(code);
  }
  return parseCodedMessage(failure).code;
}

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

/** Joins an operation's text and a failure's description with the full-width colon. */
export function withReason(operationText: string, failure: unknown): string {
  return `${operationText}：${describeError(failure)}`;
}
