// The API-key field of a provider form. A typed key is sent once, on the next save,
// and never shown back: the back end only says whether a key is stored.
import { buildSecretChange } from "@/api/secretChange";
import type { SecretChange } from "@/api/types";

export interface KeyEdit {
  /** The text typed into the key field; empty unless the user typed something. */
  api_key: string;
  /** A pending removal of the stored key. */
  clear_api_key: boolean;
}

/** A pending removal wins over a typed key; a key of blanks counts as nothing typed. */
export function secretChangeFor(edit: KeyEdit): SecretChange {
  return buildSecretChange(edit.api_key, edit.clear_api_key);
}

/** Whether the next save would change the stored key. */
export function hasKeyChange(edit: KeyEdit): boolean {
  return secretChangeFor(edit).action !== "unchanged";
}

/** Whether a key will be stored once the pending change is saved. */
export function keyAvailableAfterSave(storedKey: boolean, edit: KeyEdit): boolean {
  const change = secretChangeFor(edit);
  if (change.action === "replace") return true;
  if (change.action === "clear") return false;
  return storedKey;
}

export interface KeyBlockState {
  /** "API Key stored" note. */
  showConfigured: boolean;
  /** The button that flips the pending removal. */
  showClearButton: boolean;
  /** Text key of that button's label. */
  clearButtonLabel: "settings.providerConfig.clearApiKey" | "common.cancel";
  /** "Will be removed on save" note. */
  showWillBeCleared: boolean;
}

export function keyBlockState(storedKey: boolean, edit: KeyEdit): KeyBlockState {
  const removing = storedKey && edit.clear_api_key;
  return {
    showConfigured: storedKey && !edit.clear_api_key,
    showClearButton: storedKey,
    clearButtonLabel: removing ? "common.cancel" : "settings.providerConfig.clearApiKey",
    showWillBeCleared: removing,
  };
}

/** Drops the typed key from the page once it has been handed to the back end. */
export function forgetTypedKey(edit: KeyEdit): void {
  edit.api_key = "";
}
