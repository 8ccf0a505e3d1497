import { describe, expect, it } from "vitest";
import { hasKeyChange, keyAvailableAfterSave, keyBlockState, secretChangeFor } from "@/views/Settings/keyField";
import { buildProviderUpdate, buildSpeechProviderUpdate, toEditableProvider, toEditableSpeechProvider } from "@/views/Settings/providerProfiles";
import { providerProfile, speechProfile } from "./fixtures";

describe("API-key field semantics", () => {
  it.each([
    // typed key, clear pending, stored key → secret change, key after save
    ["", false, false, { action: "unchanged" }, false],
    ["", false, true, { action: "unchanged" }, true],
    ["   ", false, true, { action: "unchanged" }, true],
    ["\t\n", false, false, { action: "unchanged" }, false],
    ["sk-new", false, false, { action: "replace", value: "sk-new" }, true],
    ["  sk-new  ", false, true, { action: "replace", value: "sk-new" }, true],
    ["", true, true, { action: "clear" }, false],
    ["sk-new", true, true, { action: "clear" }, false],
  ] as const)("typed %j, clear %s, stored %s", (typed, clear, stored, change, available) => {
    const edit = { api_key: typed, clear_api_key: clear };
    expect(secretChangeFor(edit)).toEqual(change);
    expect(hasKeyChange(edit)).toBe(change.action !== "unchanged");
    expect(keyAvailableAfterSave(stored, edit)).toBe(available);
  });

  it.each([
    [false, false, { showConfigured: false, showClearButton: false, showWillBeCleared: false }],
    [true, false, { showConfigured: true, showClearButton: true, showWillBeCleared: false, clearButtonLabel: "settings.providerConfig.clearApiKey" }],
    [true, true, { showConfigured: false, showClearButton: true, showWillBeCleared: true, clearButtonLabel: "common.cancel" }],
  ])("stored %s, removal pending %s shows the right notes", (stored, clear, expected) => {
    expect(keyBlockState(stored, { api_key: "", clear_api_key: clear })).toMatchObject(expected);
  });

  it("puts the key change into both update records", () => {
    const provider = toEditableProvider(providerProfile("openai"));
    provider.config.api_key = " sk-abc ";
    expect(buildProviderUpdate(provider).secret_change).toEqual({ action: "replace", value: "sk-abc" });
    const speech = toEditableSpeechProvider(speechProfile({ api_key_configured: true }));
    speech.config.api_key = "sk-typed";
    speech.config.clear_api_key = true;
    expect(buildSpeechProviderUpdate(speech).secret_change).toEqual({ action: "clear" });
  });

  it("starts every working copy with an empty key field", () => {
    expect(toEditableProvider(providerProfile("openai", { api_key_configured: true })).config).toMatchObject({
      api_key: "",
      clear_api_key: false,
    });
  });
});
