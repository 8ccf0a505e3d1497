// Fits the history, logs, about and permissions windows to the height of their content.
import { computed, nextTick, onBeforeUnmount, ref, watch, type Ref } from "vue";
import { backendClient, type BackendClient } from "../api/backendClient";
import { createEventSubscription, type EventSubscription } from "../api/eventSubscription";
import { isDesktopRuntime } from "../api/runtime";
import type { AdaptiveResizeResult } from "../api/types";
import { onCurrentWindowMoved, onCurrentWindowScaleChanged } from "../bridge/window";
import type { Unlisten } from "../bridge/ipc";
import { adaptiveResizeScheduler, animationFrames, type FrameScheduler } from "./adaptiveResizeScheduler";

export const ADAPTIVE_ROUTES: readonly string[] = ["Permissions", "History", "Logs", "About"];
export const ADAPTIVE_ATTRIBUTE = "data-adaptive-window";
export const OVERLAY_ATTRIBUTE = "data-adaptive-window-overlay";
const CONTENT_MARGIN = 24;
const OVERLAY_MARGIN = 32;

type AdaptiveClient = Pick<BackendClient, "resizeAdaptiveWindow">;

export interface AdaptiveWindowOptions {
  isDesktop?: () => boolean;
  listenMoved?: (handler: () => void) => Promise<Unlisten>;
  listenScaleChanged?: (handler: () => void) => Promise<Unlisten>;
  frames?: FrameScheduler;
}

function elementHeight(element: Element): number {
  return Math.max(element.scrollHeight, element.getBoundingClientRect().height);
}

function openOverlays(): Element[] {
  return Array.from(document.querySelectorAll(`[${OVERLAY_ATTRIBUTE}][data-state="open"]`));
}

export function useAdaptiveWindow(
  routeName: Ref<string | null | undefined>,
  contentElement: Ref<HTMLElement | null | undefined>,
  client: AdaptiveClient = backendClient,
  options: AdaptiveWindowOptions = {},
) {
  const isDesktop = options.isDesktop ?? isDesktopRuntime;
  const enabled = computed(() => isDesktop() && ADAPTIVE_ROUTES.includes(routeName.value ?? ""));
  const capped = ref(false);
  const root = document.documentElement;

  function measure(): number | undefined {
    const content = contentElement.value;
    if (!enabled.value || !content) return undefined;
    let wanted = elementHeight(content) + CONTENT_MARGIN;
    for (const overlay of openOverlays()) wanted = Math.max(wanted, elementHeight(overlay) + OVERLAY_MARGIN);
    return wanted;
  }

  const scheduler = adaptiveResizeScheduler<AdaptiveResizeResult>(
    measure,
    (height) => client.resizeAdaptiveWindow(height),
    (result) => {
      capped.value = Boolean(result?.capped);
      root.setAttribute(ADAPTIVE_ATTRIBUTE, capped.value ? "capped" : "fit");
    },
    (error) => console.error("Failed to adapt window height:", error),
    options.frames ?? animationFrames,
  );

  const request = () => scheduler.request(false);
  const requestForced = () => scheduler.request(true);

  // Size observation of the content element and of every open overlay.
  const resizeObserver = typeof ResizeObserver === "function" ? new ResizeObserver(request) : null;
  const observed = new Set<Element>();

  function observe(element: Element): void {
    if (observed.has(element)) return;
    observed.add(element);
    resizeObserver?.observe(element);
  }

  function unobserveAll(): void {
    for (const element of observed) resizeObserver?.unobserve(element);
    observed.clear();
  }

  function syncOverlays(): void {
    const content = contentElement.value;
    const current = new Set(openOverlays());
    for (const element of [...observed]) {
      if (element !== content && !current.has(element)) {
        resizeObserver?.unobserve(element);
        observed.delete(element);
      }
    }
    for (const overlay of current) observe(overlay);
  }

  const mutationObserver =
    typeof MutationObserver === "function"
      ? new MutationObserver(() => {
          if (!enabled.value) return;
          syncOverlays();
          request();
        })
      : null;

  const onVisibility = () => {
    if (document.visibilityState === "visible") requestForced();
  };
  const onFontsReady = () => request();

  let listening = false;
  let shellSubscriptions: EventSubscription[] = [];

  function startListening(): void {
    if (listening) return;
    listening = true;
    mutationObserver?.observe(document.documentElement, {
      childList: true,
      subtree: true,
      attributes: true,
      attributeFilter: ["data-state"],
    });
    window.addEventListener("resize", request);
    window.addEventListener("focus", requestForced);
    document.addEventListener("visibilitychange", onVisibility);
    // Resource load events do not bubble; capture them for the whole page.
    document.addEventListener("load", request, true);
    const fonts = document.fonts;
    if (fonts) {
      fonts.addEventListener?.("loadingdone", onFontsReady);
      fonts.ready?.then(() => request()).catch(() => undefined);
    }
    const listenMoved = options.listenMoved ?? onCurrentWindowMoved;
    const listenScaleChanged = options.listenScaleChanged ?? onCurrentWindowScaleChanged;
    shellSubscriptions = [
      createEventSubscription(listenMoved, requestForced),
      createEventSubscription(listenScaleChanged, requestForced),
    ];
    for (const subscription of shellSubscriptions) {
      subscription.install().catch((error: unknown) => {
        console.error("Failed to observe window monitor changes:", error);
      });
    }
  }

  function stopListening(): void {
    if (!listening) return;
    listening = false;
    mutationObserver?.disconnect();
    window.removeEventListener("resize", request);
    window.removeEventListener("focus", requestForced);
    document.removeEventListener("visibilitychange", onVisibility);
    document.removeEventListener("load", request, true);
    document.fonts?.removeEventListener?.("loadingdone", onFontsReady);
    for (const subscription of shellSubscriptions) subscription.dispose();
    shellSubscriptions = [];
  }

  let disposed = false;

  watch(
    [routeName, contentElement, enabled],
    async () => {
      unobserveAll();
      if (!enabled.value) {
        stopListening();
        capped.value = false;
        root.removeAttribute(ADAPTIVE_ATTRIBUTE);
        return;
      }
      startListening();
      await nextTick();
      if (disposed || !enabled.value) return;
      const content = contentElement.value;
      if (content) observe(content);
      syncOverlays();
      requestForced();
    },
    { flush: "post", immediate: true },
  );

  onBeforeUnmount(() => {
    disposed = true;
    unobserveAll();
    resizeObserver?.disconnect();
    stopListening();
    scheduler.dispose();
    root.removeAttribute(ADAPTIVE_ATTRIBUTE);
  });

  return { enabled, capped };
}
