export interface LanguageOption {
  value: string;
  label: string;
}

/** The interface languages, in the order the settings view offers them. */
export const interfaceLocales: readonly LanguageOption[] = [
  { value: "zh-CN", label: "简体中文" },
  { value: "en", label: "English" },
];

/** Translation languages; the labels are Chinese in both interface languages. */
export const targetLanguageOptions: readonly LanguageOption[] = [
  { value: "auto", label: "自动检测" },
  { value: "zh-CN", label: "简体中文" },
  { value: "zh-TW", label: "繁體中文" },
  { value: "en", label: "英语" },
  { value: "ja", label: "日语" },
  { value: "ko", label: "韩语" },
  { value: "fr", label: "法语" },
  { value: "de", label: "德语" },
  { value: "es", label: "西班牙语" },
  { value: "ru", label: "俄语" },
  { value: "ar", label: "阿拉伯语" },
  { value: "pt", label: "葡萄牙语" },
  { value: "it", label: "意大利语" },
  { value: "nl", label: "荷兰语" },
  { value: "sv", label: "瑞典语" },
  { value: "no", label: "挪威语" },
  { value: "da", label: "丹麦语" },
  { value: "fi", label: "芬兰语" },
  { value: "pl", label: "波兰语" },
  { value: "cs", label: "捷克语" },
  { value: "hu", label: "匈牙利语" },
  { value: "ro", label: "罗马尼亚语" },
];

/** The target languages a user can pick: every entry but automatic detection. */
export const selectableTargetLanguages: readonly LanguageOption[] = targetLanguageOptions.filter(
  (option) => option.value !== "auto",
);

/** The label of a language code; an unknown code shows as itself and an empty one as "...". */
export function languageLabel(code: string | null | undefined): string {
  if (!code) return "...";
  return targetLanguageOptions.find((option) => option.value === code)?.label ?? code;
}
