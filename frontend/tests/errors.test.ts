import { describe, expect, it } from "vitest";
import { describeError, failureCode, normalizeCommandError, parseCodedMessage, withReason } from "@/api/errors";
import { buildSecretChange } from "@/api/secretChange";

const unknown = (message: string) => ({ code: "UNKNOWN", message_key: "errors.unknown", message, retryable: false });

class CodedError {
  get code() {
    return "INHERITED";
  }
  message = "from the prototype";
}

describe("normalizeCommandError", () => {
  it.each([
    [
      "a back-end CommandError",
      { code: "TRANSLATION_TIMEOUT", message_key: "errors.translationFailed", message: "翻译请求超时，请重试", retryable: true },
      { code: "TRANSLATION_TIMEOUT", message_key: "errors.translationFailed", message: "翻译请求超时，请重试", retryable: true },
    ],
    ["a plain text from a window command", "仅支持 macOS", unknown("仅支持 macOS")],
    ["an empty text", "", unknown("")],
    ["a code without message", { code: "X" }, { code: "X", message_key: "errors.unknown", message: "", retryable: false }],
    ["a null code", { code: null, message: "m" }, { code: "UNKNOWN", message_key: "errors.unknown", message: "m", retryable: false }],
    ["an undefined code", { code: undefined }, { code: "UNKNOWN", message_key: "errors.unknown", message: "", retryable: false }],
    ["a numeric code", { code: 42, message_key: "errors.x", message: 7 }, { code: "42", message_key: "errors.x", message: "7", retryable: false }],
    ["a truthy retry flag", { code: "A", retryable: "yes" }, { code: "A", message_key: "errors.unknown", message: "", retryable: true }],
    ["an inherited code", new CodedError(), { code: "INHERITED", message_key: "errors.unknown", message: "from the prototype", retryable: false }],
    ["an error object", new TypeError("bridge gone"), unknown("bridge gone")],
    ["a record without code", { message: "not used" }, unknown("[object Object]")],
    ["null", null, unknown("null")],
    ["undefined", undefined, unknown("undefined")],
    ["a number", 404, unknown("404")],
    ["an object without prototype", Object.create(null) as object, unknown("[object Object]")],
  ])("normalises %s", (_name, reason, expected) => {
    expect(normalizeCommandError(reason)).toStrictEqual(expected);
  });

  it("joins an operation's text and the description with a full-width colon", () => {
    expect(withReason("翻译失败", { code: "X", message: "超时" })).toBe("翻译失败：超时");
    expect(withReason("保存失败", "[DB_OPERATION_FAILED] 数据库忙")).toBe("保存失败：数据库忙");
  });
});

describe("parseCodedMessage and describeError", () => {
  it.each([
    ["plain text", "网络错误", null, "网络错误"],
    ["coded text", "[DB_OPERATION_FAILED] 数据库忙", "DB_OPERATION_FAILED", "数据库忙"],
    ["coded text over several lines", "[X_1]  first\nsecond ", "X_1", "first\nsecond"],
    ["code without a rest", "[ONLY_CODE]", "ONLY_CODE", "[ONLY_CODE]"],
    ["lower-case bracket is no code", "[not_a_code] text", null, "[not_a_code] text"],
    ["command error record", { code: "INVALID_PROVIDER_CONFIG", message: "服务商不存在" }, null, "服务商不存在"],
    ["error object", new Error("boom"), null, "boom"],
    ["record with an empty message", { message: "" }, null, "[object Object]"],
    ["null", null, null, "null"],
  ])("%s", (_name, failure, code, message) => {
    const parsed = parseCodedMessage(failure);
    expect(parsed.code).toBe(code);
    expect(parsed.message).toBe(message);
    expect(describeError(failure)).toBe(message);
  });

  it("keeps the whole text as raw", () => {
    expect(parseCodedMessage("[A] b").raw).toBe("[A] b");
  });

  it("takes a failure's code from the record first, then from a bracketed prefix", () => {
    expect(failureCode({ code: "INVALID_PROVIDER_CONFIG", message: "[OTHER] x" })).toBe("INVALID_PROVIDER_CONFIG");
    expect(failureCode("[INVALID_PROVIDER_CONFIG] 启用远程服务商前必须配置 API Key")).toBe("INVALID_PROVIDER_CONFIG");
    expect(failureCode("no code")).toBeNull();
  });
});

describe("buildSecretChange", () => {
  it.each([
    ["sk-new", false, { action: "replace", value: "sk-new" }],
    ["  sk-new \n", false, { action: "replace", value: "sk-new" }],
    ["sk-new", true, { action: "clear" }],
    ["", true, { action: "clear" }],
    ["", false, { action: "unchanged" }],
    ["   \t ", false, { action: "unchanged" }],
    [undefined, false, { action: "unchanged" }],
    [null, false, { action: "unchanged" }],
  ] as const)("key %j with clear=%s gives %j", (typed, clear, expected) => {
    expect(buildSecretChange(typed, clear)).toStrictEqual(expected);
  });
});
