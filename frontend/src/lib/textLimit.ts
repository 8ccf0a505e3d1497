// The back end refuses a command whose JSON arguments exceed 1 MiB. A text to translate is
// too long when, written as a JSON string, it takes more than 1 MiB less 1 KiB (kept for the
// rest of start_translation's arguments) in UTF-8; the back end measures a copied text the
// same way before it hands the text to the page.

export const MAX_TRANSLATION_TEXT_BYTES = 1047552;

/** The UTF-8 length of the text written as a JSON string, quotes and escapes included. */
export function jsonStringBytes(text: string): number {
  return new TextEncoder().encode(JSON.stringify(text)).length;
}

export function isTooLongToTranslate(text: string): boolean {
  // Every UTF-16 unit takes at least one byte: a text shorter than the limit in units, less
  // its quotes, may still be above it (escapes, multi-byte characters), a longer one always is.
  if (text.length + 2 > MAX_TRANSLATION_TEXT_BYTES) return true;
  return jsonStringBytes(text) > MAX_TRANSLATION_TEXT_BYTES;
}

/** A byte count in mebibytes with one decimal ("5.0 MB"). */
export function megabytes(bytes: number): string {
  return `${(bytes / 1048576).toFixed(1)} MB`;
}
