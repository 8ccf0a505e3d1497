// What opened a dialog, so that the focus goes back there when it closes. That is the
// element the user activated (a click, or Enter or Space on it) in the task in which the
// dialog opened: a click does not focus a button in every web view, and the focus may still
// be on what had it before (a switch, which the next Enter would toggle). A dialog the page
// opens by itself returns the focus to what had it.

const FOCUSABLE = "button, a[href], input, select, textarea, [tabindex]";

let activated: HTMLElement | null = null;
let tracking = false;

function noteActivation(event: Event): void {
  const target = event.target instanceof Element ? event.target.closest(FOCUSABLE) : null;
  activated = target instanceof HTMLElement ? target : null;
  // Only the task that handles the activation opens a dialog "by it".
  setTimeout(() => (activated = null), 0);
}

export function trackDialogOpeners(doc: Document = document): void {
  if (tracking) return;
  tracking = true;
  doc.addEventListener("click", noteActivation, true);
}

/** The element a dialog opening now was opened by, or null when nothing had the focus. */
export function dialogOpener(doc: Document = document): HTMLElement | null {
  if (activated?.isConnected) return activated;
  const active = doc.activeElement;
  return active instanceof HTMLElement && active !== doc.body ? active : null;
}
