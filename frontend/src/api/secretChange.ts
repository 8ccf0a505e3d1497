import type { SecretChange } from "./types";

/** What a save does to a profile's API key, from the key field and the clear request. */
export function buildSecretChange(typedKey: string | null | undefined, clearRequested: boolean): SecretChange {
  if (clearRequested) return { action: "clear" };
  const value = (typedKey ?? "").trim();
  if (value !== "") return { action: "replace", value };
  return { action: "unchanged" };
}
