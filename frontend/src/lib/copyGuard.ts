// A copy or cut in our pages with nothing selected leaves the clipboard alone. Left to
// itself the web view takes the clipboard over with no text in it, and the text the user
// had copied in another program is gone.

type KeyStroke = Pick<KeyboardEvent, "key" | "code" | "ctrlKey" | "metaKey" | "altKey" | "shiftKey">;

/** Ctrl+C, Ctrl+Insert, Ctrl+X, Shift+Delete (Meta for Ctrl, as the platforms have it). */
export function isClipboardWriteShortcut(event: KeyStroke): boolean {
  if (event.altKey) return false;
  const command = event.ctrlKey || event.metaKey;
  const letter = event.key.length === 1 ? event.key.toLowerCase() : "";
  if (command && (letter === "c" || letter === "x" || event.code === "KeyC" || event.code === "KeyX")) return true;
  if (command && event.key === "Insert") return true;
  return event.shiftKey && !command && event.key === "Delete";
}

// Input types whose value has a text selection (others answer null or throw).
const SELECTABLE_INPUTS = new Set(["text", "search", "url", "tel", "email"]);

/** Whether the document has text selected: in the focused text field, or on the page. */
export function hasSelectedText(doc: Document): boolean {
  const active = doc.activeElement;
  const field =
    active instanceof HTMLTextAreaElement ||
    (active instanceof HTMLInputElement && SELECTABLE_INPUTS.has(active.type))
      ? active
      : null;
  if (field) {
    const { selectionStart, selectionEnd } = field;
    if (selectionStart !== null && selectionEnd !== null && selectionStart !== selectionEnd) return true;
  }
  const selection = doc.getSelection();
  return selection !== null && !selection.isCollapsed && selection.toString() !== "";
}

/** Installs the guard on a window; answers the function that removes it again. */
export function installCopyGuard(target: Window = window): () => void {
  const onKeydown = (event: KeyboardEvent) => {
    if (isClipboardWriteShortcut(event) && !hasSelectedText(target.document)) event.preventDefault();
  };
  target.addEventListener("keydown", onKeydown, true);
  return () => target.removeEventListener("keydown", onKeydown, true);
}
