// Whether a scroll area holds more below what it shows, so that the view can say so (the
// scroll bars of the pages are thin or hidden; a fade at the bottom edge tells the rest).
import { onBeforeUnmount, ref, watch, type Ref } from "vue";

/** A pixel of rounding (fractional zoom, borders) does not count as more. */
const SLACK_PX = 1;

export function hasMoreBelow(element: Pick<HTMLElement, "scrollTop" | "clientHeight" | "scrollHeight">): boolean {
  return element.scrollTop + element.clientHeight < element.scrollHeight - SLACK_PX;
}

export function useScrollCue(element: Ref<HTMLElement | null | undefined>) {
  const moreBelow = ref(false);
  const resizeObserver = typeof ResizeObserver === "function" ? new ResizeObserver(() => update()) : null;

  function update(): void {
    const current = element.value;
    moreBelow.value = current ? hasMoreBelow(current) : false;
  }

  watch(
    element,
    (current, previous) => {
      if (previous) {
        previous.removeEventListener("scroll", update);
        resizeObserver?.unobserve(previous);
      }
      if (current) {
        current.addEventListener("scroll", update, { passive: true });
        resizeObserver?.observe(current);
      }
      update();
    },
    { immediate: true, flush: "post" },
  );

  onBeforeUnmount(() => {
    element.value?.removeEventListener("scroll", update);
    resizeObserver?.disconnect();
  });

  return { moreBelow, update };
}
