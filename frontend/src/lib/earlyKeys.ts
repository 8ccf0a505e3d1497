// Keys typed the moment the main window is up, while its page is still starting (the
// start-up status, the view's module), would reach no text box and be lost. They are held
// here until the main view mounts and puts them into its source box; from then on every
// key goes where the focus is (Space on a focused button presses it).

type KeyStroke = Pick<KeyboardEvent, "key" | "ctrlKey" | "metaKey" | "altKey" | "isComposing">;

// Enough for anything typed in the moment before a view is ready.
const MAX_HELD = 200;

/** A key that types its own character, with no command modifier. */
export function typesText(event: KeyStroke): boolean {
  return !event.ctrlKey && !event.metaKey && !event.altKey && !event.isComposing && [...event.key].length === 1;
}

function inTextField(doc: Document): boolean {
  const active = doc.activeElement;
  if (!active || active === doc.body || active === doc.documentElement) return false;
  return active instanceof HTMLInputElement || active instanceof HTMLTextAreaElement || (active as HTMLElement).isContentEditable;
}

let held = "";
let remove: (() => void) | null = null;

/** Holds the text typed while no text field has the focus, until `takeEarlyKeys`. */
export function installEarlyKeyHold(target: Window = window): void {
  if (remove) return;
  const onKeydown = (event: KeyboardEvent) => {
    if (event.defaultPrevented || !typesText(event) || inTextField(target.document)) return;
    event.preventDefault();
    if (held.length < MAX_HELD) held += event.key;
  };
  target.addEventListener("keydown", onKeydown, true);
  remove = () => target.removeEventListener("keydown", onKeydown, true);
}

/** The text held so far; from now on nothing is held. Also ends a hold nobody takes over. */
export function takeEarlyKeys(): string {
  remove?.();
  remove = null;
  const text = held;
  held = "";
  return text;
}
