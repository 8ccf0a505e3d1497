// The main window's own controls: pin, settings, hide, height fitting, and the
// subscriptions that bring text and provider changes into the view.
import { ref, type Ref } from "vue";
import { backendClient, type BackendClient } from "@/api/backendClient";
import { createEventSubscription } from "@/api/eventSubscription";
import { showToast, type ToastType } from "@/toast/toast";

export const RESIZE_DELAY_MS = 20;
/** Added to the measured height so that the card's border is not cut off. */
export const RESIZE_EXTRA_PX = 2;

export interface MainWindowMessages {
  pinned(): string;
  unpinned(): string;
  operationFailed(text: string): string;
}

export type MainWindowClient = Pick<
  BackendClient,
  | "getMainPinned"
  | "setMainPinned"
  | "showSettingsWindow"
  | "hideWindow"
  | "resizeMainWindow"
  | "setMainWindowGrowing"
  | "listenMainShow"
  | "listenProviderConfigChanged"
  | "listenWindowFocus"
>;

export interface MainWindowControlsOptions {
  getContentHeight: () => number | null;
  onProviderRefresh: () => unknown;
  onShow: (text: string) => unknown;
  /** The main window gained the keyboard focus. */
  onFocusGained?: () => unknown;
  messages: MainWindowMessages;
  notify?: (message: string, type: ToastType) => void;
  describeError?: (reason: unknown) => string;
  resizeDelayMs?: number;
  client?: MainWindowClient;
}

export interface MainWindowControls {
  pinned: Ref<boolean>;
  install(): Promise<void>;
  togglePin(): Promise<void>;
  openSettings(): Promise<boolean>;
  hide(): Promise<void>;
  resizeNow(): Promise<void>;
  scheduleResize(): void;
  /**
   * Tells the shell whether the card is growing now (a translation streams in) and nothing
   * shown depends on the window's own height: the shell may then lay the page out taller
   * than the window, so that each growth step only uncovers more of it. Sent on a change.
   */
  setGrowing(growing: boolean): void;
  dispose(): void;
}

function plainText(reason: unknown): string {
  try {
    return String(reason);
  } catch {
    return Object.prototype.toString.call(reason);
  }
}

export function useMainWindowControls(options: MainWindowControlsOptions): MainWindowControls {
  const client = options.client ?? backendClient;
  const notify = options.notify ?? showToast;
  const describeError = options.describeError ?? plainText;
  const resizeDelayMs = options.resizeDelayMs ?? RESIZE_DELAY_MS;
  const { messages } = options;

  const pinned = ref(false);
  let disposed = false;
  let resizeTimer: ReturnType<typeof setTimeout> | null = null;
  // The height of the last resize call that was sent and has not failed. While a
  // translation streams, the state changes with every chunk but the card grows only when
  // a line is added: a call for the height the window already has would only compete with
  // the chunks for the shell's UI thread. A "main-show" forgets it (the window may have
  // moved to a monitor with another height limit).
  let sentHeight: number | null = null;
  // The last growing state sent and not failed. A "main-show" while growing sends it again:
  // the page's height follows the monitor the window is on.
  let sentGrowing: boolean | null = null;

  function reportFailure(reason: unknown): void {
    if (disposed) return;
    notify(messages.operationFailed(describeError(reason)), "error");
  }

  // A handler's failure, thrown at once or later, becomes a toast.
  function guarded<A extends unknown[]>(action: (...args: A) => unknown) {
    return (...args: A): void => {
      try {
        Promise.resolve(action(...args)).catch(reportFailure);
      } catch (reason) {
        reportFailure(reason);
      }
    };
  }

  const subscriptions = [
    createEventSubscription(client.listenProviderConfigChanged, guarded(() => options.onProviderRefresh())),
    createEventSubscription(
      client.listenWindowFocus,
      guarded((event: { payload: unknown }) => {
        if (event?.payload === true) options.onFocusGained?.();
        return options.onProviderRefresh();
      }),
    ),
    createEventSubscription(
      client.listenMainShow,
      guarded((text: string) => {
        sentHeight = null;
        if (sentGrowing === true) {
          sentGrowing = null;
          setGrowing(true);
        }
        return options.onShow(text);
      }),
    ),
  ];

  async function install(): Promise<void> {
    try {
      await Promise.all(subscriptions.map((subscription) => subscription.install()));
      if (disposed) return;
      const value = await client.getMainPinned();
      if (!disposed) pinned.value = value === true;
    } catch (reason) {
      dispose();
      throw reason;
    }
  }

  async function togglePin(): Promise<void> {
    const next = !pinned.value;
    try {
      await client.setMainPinned(next);
    } catch (reason) {
      reportFailure(reason);
      return;
    }
    if (disposed) return;
    pinned.value = next;
    notify(next ? messages.pinned() : messages.unpinned(), "info");
  }

  async function openSettings(): Promise<boolean> {
    try {
      await client.showSettingsWindow();
      return true;
    } catch (reason) {
      reportFailure(reason);
      return false;
    }
  }

  async function hide(): Promise<void> {
    try {
      await client.hideWindow();
    } catch {
      // A window that cannot be hidden stays; there is nothing to tell the user.
    }
  }

  async function resize(onlyWhenChanged: boolean): Promise<void> {
    if (disposed) return;
    const height = options.getContentHeight();
    if (height === null) return;
    const wanted = height + RESIZE_EXTRA_PX;
    if (onlyWhenChanged && wanted === sentHeight) return;
    sentHeight = wanted;
    try {
      await client.resizeMainWindow(wanted);
    } catch {
      // The window keeps its size; the next change tries again.
      if (sentHeight === wanted) sentHeight = null;
    }
  }

  function resizeNow(): Promise<void> {
    return resize(false);
  }

  function scheduleResize(): void {
    if (disposed) return;
    if (resizeTimer !== null) clearTimeout(resizeTimer);
    resizeTimer = setTimeout(() => {
      resizeTimer = null;
      void resize(true);
    }, resizeDelayMs);
  }

  function setGrowing(growing: boolean): void {
    if (disposed || growing === sentGrowing) return;
    sentGrowing = growing;
    client.setMainWindowGrowing(growing).catch(() => {
      // The page keeps the height it has; the next change tries again.
      if (sentGrowing === growing) sentGrowing = null;
    });
  }

  function dispose(): void {
    if (disposed) return;
    if (sentGrowing === true) client.setMainWindowGrowing(false).catch(() => {});
    disposed = true;
    if (resizeTimer !== null) clearTimeout(resizeTimer);
    resizeTimer = null;
    for (const subscription of subscriptions) subscription.dispose();
  }

  return { pinned, install, togglePin, openSettings, hide, resizeNow, scheduleResize, setGrowing, dispose };
}
