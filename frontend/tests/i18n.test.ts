import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { afterEach, describe, expect, it, vi } from "vitest";
import {
  createAppI18n,
  interfaceLocales,
  languageLabel,
  persistInterfaceLocale,
  readInitialLocale,
  selectableTargetLanguages,
  targetLanguageOptions,
} from "@/i18n";
import { quotedTexts } from "./fixtures/quotedTexts";

type Table = { [key: string]: string | Table };

function readTable(locale: string): Table {
  // Read as plain files: imported, the tables arrive compiled into message functions.
  const file = join(dirname(fileURLToPath(import.meta.url)), "..", "src", "i18n", "locales", `${locale}.json`);
  return JSON.parse(readFileSync(file, "utf8")) as Table;
}

function flatten(table: Table, prefix = ""): Map<string, string> {
  const entries = new Map<string, string>();
  for (const [name, value] of Object.entries(table)) {
    const key = prefix ? `${prefix}.${name}` : name;
    if (typeof value === "string") entries.set(key, value);
    else for (const [k, v] of flatten(value, key)) entries.set(k, v);
  }
  return entries;
}

const zhCN = flatten(readTable("zh-CN"));
const en = flatten(readTable("en"));

afterEach(() => {
  window.localStorage.clear();
});

describe("text tables", () => {
  it("have the same 271 keys in both languages", () => {
    expect([...en.keys()].sort()).toEqual([...zhCN.keys()].sort());
    expect(zhCN.size).toBe(271);
  });

  it("have no error texts and no blank text", () => {
    expect([...zhCN.keys()].some((key) => key.startsWith("errors."))).toBe(false);
    for (const table of [zhCN, en]) {
      for (const [key, text] of table) expect(text.trim(), key).not.toBe("");
    }
  });

  it("use placeholders only where both languages name the same values", () => {
    const names = (text: string) => [...text.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();
    for (const [key, text] of zhCN) expect(names(en.get(key)!), key).toEqual(names(text));
  });

  it.each(quotedTexts)("%s reads exactly as given", (key, zh, english) => {
    expect(zhCN.get(key)).toBe(zh);
    expect(en.get(key)).toBe(english);
  });

  it.each(quotedTexts)("%s renders through the compiled messages", (key, zh, english) => {
    const i18n = createAppI18n("zh-CN");
    const { t } = i18n.global;
    // Placeholders render empty without values; everything else is the text itself.
    const unfilled = (text: string) => text.replace(/\{\w+\}/g, "");
    expect(t(key)).toBe(unfilled(zh));
    i18n.global.locale.value = "en";
    expect(t(key)).toBe(unfilled(english));
  });
});

describe("lookup and placeholders", () => {
  it("puts each value in place of its own placeholder, in each language's order", () => {
    const i18n = createAppI18n("zh-CN");
    const { t } = i18n.global;
    const values = { provider: "zhipu", count: 3 };
    expect(t("settings.providerConfig.fetchModelsSuccess", values)).toBe("已从 zhipu 获取 3 个模型");
    i18n.global.locale.value = "en";
    expect(t("settings.providerConfig.fetchModelsSuccess", values)).toBe("Fetched 3 models from zhipu");
  });

  it("shows the digit 0 for a zero count", () => {
    const { t } = createAppI18n("zh-CN").global;
    expect(t("history.appLogs.total", { count: 0 })).toBe("共 0 条日志");
  });

  it("drops a placeholder without value, keeping the blank before it", () => {
    const { t } = createAppI18n("zh-CN").global;
    expect(t("about.update.foundUpdate")).toBe("发现新版本 ");
    expect(t("about.update.foundUpdate", { version: null })).toBe("发现新版本 ");
  });

  it("writes arrays and records as indented JSON and inserts values unescaped", () => {
    const { t } = createAppI18n("en").global;
    expect(t("translator.unsupportedAudioFormat", { format: ["a", 1] })).toBe(
      'Unsupported audio format: [\n  "a",\n  1\n]',
    );
    expect(t("translator.unsupportedAudioFormat", { format: "<b>&" })).toBe("Unsupported audio format: <b>&");
  });

  it("falls back to the Chinese table for an unknown locale, and to the key itself", () => {
    const i18n = createAppI18n("fr");
    expect(i18n.global.locale.value).toBe("fr");
    expect(i18n.global.t("common.retry")).toBe("重试");
    expect(i18n.global.t("settings.interfaceLanguage.select")).toBe("settings.interfaceLanguage.select");
  });
});

describe("interface language storage", () => {
  it.each([
    ["en", "en"],
    ["zh-CN", "zh-CN"],
    ["fr", "zh-CN"],
    [null, "zh-CN"],
  ])("starts with %j stored as %s", (stored, expected) => {
    if (stored !== null) window.localStorage.setItem("app-locale", stored);
    expect(readInitialLocale()).toBe(expected);
  });

  it("starts in Chinese when storage cannot be read", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("denied");
    });
    expect(readInitialLocale()).toBe("zh-CN");
  });

  it("stores the bare code and ignores a storage failure", () => {
    persistInterfaceLocale("en");
    expect(window.localStorage.getItem("app-locale")).toBe("en");
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("full");
    });
    expect(() => persistInterfaceLocale("zh-CN")).not.toThrow();
  });
});

describe("language lists", () => {
  it("offers the two interface languages in order", () => {
    expect(interfaceLocales).toEqual([
      { value: "zh-CN", label: "简体中文" },
      { value: "en", label: "English" },
    ]);
  });

  // Every code with its label, in the table's order.
  const targetTable: [string, string][] = [
    ["auto", "自动检测"], ["zh-CN", "简体中文"], ["zh-TW", "繁體中文"], ["en", "英语"], ["ja", "日语"],
    ["ko", "韩语"], ["fr", "法语"], ["de", "德语"], ["es", "西班牙语"], ["ru", "俄语"], ["ar", "阿拉伯语"],
    ["pt", "葡萄牙语"], ["it", "意大利语"], ["nl", "荷兰语"], ["sv", "瑞典语"], ["no", "挪威语"],
    ["da", "丹麦语"], ["fi", "芬兰语"], ["pl", "波兰语"], ["cs", "捷克语"], ["hu", "匈牙利语"],
    ["ro", "罗马尼亚语"],
  ];

  it("lists 22 translation languages starting with automatic detection", () => {
    expect(targetLanguageOptions.map((o) => [o.value, o.label])).toEqual(targetTable);
    expect(selectableTargetLanguages).toEqual(targetLanguageOptions.slice(1));
  });

  it.each(targetTable)("labels %j as %j", (code, label) => {
    expect(languageLabel(code)).toBe(label);
  });

  it("gives no two languages the same label", () => {
    const labels = targetLanguageOptions.map((o) => o.label);
    expect(new Set(labels).size).toBe(labels.length);
  });

  it.each([
    ["th", "th"],
    ["", "..."],
  ])("labels the code %j outside the table as %j", (code, label) => {
    expect(languageLabel(code)).toBe(label);
  });
});
