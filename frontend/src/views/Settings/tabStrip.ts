// The geometry of a sideways-scrolling tab strip: which edges hide more tabs, where to
// scroll so that a tab shows whole, and how far a mouse wheel moves it.

/** Width of the fade at an edge behind which more tabs follow; a revealed tab clears it. */
export const EDGE_FADE_PX = 24;

/** A pixel of rounding (fractional zoom, borders) does not count as more. */
const SLACK_PX = 1;

type Scroller = Pick<HTMLElement, "scrollLeft" | "clientWidth" | "scrollWidth">;

export function hiddenEdges(strip: Scroller): { before: boolean; after: boolean } {
  return {
    before: strip.scrollLeft > SLACK_PX,
    after: strip.scrollLeft + strip.clientWidth < strip.scrollWidth - SLACK_PX,
  };
}

/**
 * The scroll offset that shows the tab whole and clear of the fades, moving as little as
 * possible; the first and last tabs go to the very edge. Offsets are the tab's edges from
 * the start of the strip's content.
 */
export function scrollLeftToReveal(strip: Scroller, tabStart: number, tabEnd: number): number {
  const max = Math.max(0, strip.scrollWidth - strip.clientWidth);
  let target = strip.scrollLeft;
  if (tabEnd > target + strip.clientWidth - EDGE_FADE_PX) target = tabEnd - strip.clientWidth + EDGE_FADE_PX;
  if (tabStart < target + EDGE_FADE_PX) target = tabStart - EDGE_FADE_PX;
  return Math.min(max, Math.max(0, target));
}

/** Pixels per line, for wheels that count in lines. */
const LINE_PX = 16;

/**
 * How far a wheel turn over the strip scrolls it sideways, or null when the page should
 * have it: a strip that does not overflow, a turn towards an edge already reached, or a
 * sideways gesture the strip scrolls by itself.
 */
export function wheelScroll(
  strip: Scroller,
  event: Pick<WheelEvent, "deltaX" | "deltaY" | "deltaMode">,
): number | null {
  if (Math.abs(event.deltaX) >= Math.abs(event.deltaY)) return null;
  const step = event.deltaMode === 1 ? event.deltaY * LINE_PX : event.deltaMode === 2 ? event.deltaY * strip.clientWidth : event.deltaY;
  const { before, after } = hiddenEdges(strip);
  if ((step < 0 && !before) || (step > 0 && !after) || step === 0) return null;
  return step;
}
