/** A text box grows with its text up to this many lines, then scrolls. */
export const MAX_TEXTAREA_LINES = 20;
const FALLBACK_LINE_HEIGHT_PX = 18;

type MeasuredTextarea = Pick<HTMLTextAreaElement, "scrollHeight" | "style">;

export function lineHeightOf(element: Element, view: Pick<Window, "getComputedStyle"> = window): number {
  const value = Number.parseInt(view.getComputedStyle(element).lineHeight, 10);
  return Number.isFinite(value) && value > 0 ? value : FALLBACK_LINE_HEIGHT_PX;
}

/** Fits the text box's height to its text, at most MAX_TEXTAREA_LINES lines. */
export function fitTextarea(element: MeasuredTextarea & Element, view: Pick<Window, "getComputedStyle"> = window): void {
  element.style.height = "auto";
  const limit = lineHeightOf(element, view) * MAX_TEXTAREA_LINES;
  element.style.height = `${Math.min(element.scrollHeight, limit)}px`;
}
