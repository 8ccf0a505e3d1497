// Key rules of the main view.

export type KeyPress = Pick<KeyboardEvent, "key" | "shiftKey" | "ctrlKey" | "altKey" | "metaKey"> & {
  isComposing?: boolean;
  keyCode?: number;
};

// Keys pressed to confirm or cancel an input method's candidate belong to the
// input method (browsers report them as composing, or with key code 229).
function belongsToInputMethod(event: KeyPress): boolean {
  return event.isComposing === true || event.keyCode === 229;
}

/**
 * Whether a key press in the source text box translates: Enter alone, Ctrl+Enter or
 * Meta+Enter. Shift+Enter and every other combination keep the text box's own
 * behaviour (a line break).
 */
export function isTranslateShortcut(event: KeyPress): boolean {
  if (event.key !== "Enter" || belongsToInputMethod(event)) return false;
  if (event.shiftKey || event.altKey) return false;
  return !(event.ctrlKey && event.metaKey);
}

/** Whether a key press anywhere in the window hides it. */
export function isHideShortcut(event: KeyPress): boolean {
  return event.key === "Escape" && !belongsToInputMethod(event);
}
