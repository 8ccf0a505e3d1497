// What the main translator page does, apart from drawing: translating the source
// text, switching the target language, the provider status and its dialog, copying,
// the keyboard, and the order of work when the view mounts and unmounts.
import { effectScope, nextTick, ref, watch, type Ref } from "vue";
import { backendClient, type BackendClient } from "@/api/backendClient";
import { normalizeCommandError } from "@/api/errors";
import { createEventSubscription } from "@/api/eventSubscription";
import { isDesktopRuntime } from "@/api/runtime";
import type { ProviderProfile, TextTooLong } from "@/api/types";
import { takeEarlyKeys } from "@/lib/earlyKeys";
import { isTooLongToTranslate, jsonStringBytes, MAX_TRANSLATION_TEXT_BYTES, megabytes } from "@/lib/textLimit";
import { showToast, type ToastType } from "@/toast/toast";
import { isHideShortcut, isTranslateShortcut, type KeyPress } from "./keyboard";
import { useMainWindowControls, type MainWindowControls } from "./mainWindowControls";
import { useSpeechPlayback, type PlayableAudio, type SpeechKey, type SpeechPlaybackUnit } from "./speechPlayback";
import { useTranslationState, type TranslationStateUnit } from "./translationState";

export const SOURCE_SPEECH_KEY: SpeechKey = "source-original";
export const RESULT_SPEECH_KEY: SpeechKey = "translation-result";

const NO_PROVIDER_CODES = new Set(["NO_ACTIVE_PROVIDER", "INVALID_PROVIDER_CONFIG"]);

export type Translate = (key: string, values?: Record<string, unknown>) => string;

export interface TranslationTargets {
  readonly primaryTarget: string;
  readonly secondaryTarget: string;
  setPrimaryTarget(target: string): void;
  setSecondaryTarget(target: string): void;
}

export interface MainTranslatorOptions {
  t: Translate;
  preferences: TranslationTargets;
  getContentHeight: () => number | null;
  /** Runs once the page has been updated after the source text was set from "main-show". */
  afterShow?: () => void | Promise<void>;
  /** Puts the caret in the source text box with all its text selected. */
  focusSource?: () => void;
  /** Types text into the source box at its caret (appends to the source text when not given). */
  typeIntoSource?: (text: string) => void;
  /** Where the page's visibility is read and announced (the document when not given). */
  visibilityTarget?: Pick<Document, "visibilityState" | "addEventListener" | "removeEventListener">;
  client?: BackendClient;
  isDesktop?: () => boolean;
  notify?: (message: string, type: ToastType) => void;
  createAudio?: (source: string) => PlayableAudio;
  writeClipboard?: (text: string) => Promise<void>;
  keyTarget?: Pick<Window, "addEventListener" | "removeEventListener">;
  /** Whether the page has the keyboard focus (the document). */
  focusTarget?: Pick<Document, "hasFocus">;
  resizeDelayMs?: number;
}

export interface MainTranslator {
  sourceText: Ref<string>;
  chosenTarget: Ref<string>;
  providerProfile: Ref<ProviderProfile | null>;
  noProviderOpen: Ref<boolean>;
  translation: TranslationStateUnit;
  controls: MainWindowControls;
  speech: SpeechPlaybackUnit;
  translateAuto(): Promise<void>;
  chooseTarget(code: unknown): Promise<void>;
  onShow(text: string): Promise<void>;
  refreshProvider(): Promise<void>;
  copyResult(): Promise<void>;
  goToSettings(): Promise<void>;
  toggleSourceSpeech(): Promise<void>;
  toggleResultSpeech(): Promise<void>;
  onSourceKeydown(event: KeyPress & { preventDefault(): void }): void;
  onFocusGained(): void;
  mount(): Promise<void>;
  unmount(): void;
}

function failureText(reason: unknown): string {
  if (reason instanceof Error) return reason.message;
  try {
    return String(reason);
  } catch {
    return Object.prototype.toString.call(reason);
  }
}

async function writeSystemClipboard(text: string): Promise<void> {
  await navigator.clipboard.writeText(text);
}

export function useMainTranslator(options: MainTranslatorOptions): MainTranslator {
  const client = options.client ?? backendClient;
  const isDesktop = options.isDesktop ?? isDesktopRuntime;
  const notify = options.notify ?? showToast;
  const writeClipboard = options.writeClipboard ?? writeSystemClipboard;
  const keyTarget = options.keyTarget ?? window;
  const visibilityTarget = options.visibilityTarget ?? document;
  const focusTarget = options.focusTarget ?? document;
  const { t, preferences } = options;

  const sourceText = ref("");
  const chosenTarget = ref("");
  const providerProfile = ref<ProviderProfile | null>(null);
  const noProviderOpen = ref(false);
  let providerGeneration = 0;
  let unmounted = false;
  let escapeInstalled = false;
  let focusedAtMount = false;

  const translation = useTranslationState({ client });
  const speech = useSpeechPlayback({
    client,
    notify,
    createAudio: options.createAudio,
    messages: {
      unsupportedFormat: (format) => t("translator.unsupportedAudioFormat", { format }),
      synthesisFailed: (message) => `${t("translator.speechSynthesisFailed")}：${message}`,
      playbackFailed: () => t("translator.audioPlaybackFailed"),
    },
  });
  const controls = useMainWindowControls({
    client,
    notify,
    resizeDelayMs: options.resizeDelayMs,
    getContentHeight: options.getContentHeight,
    onProviderRefresh: () => refreshProvider(),
    onShow: (text) => onShow(text),
    onFocusGained: () => onFocusGained(),
    describeError: (reason) => normalizeCommandError(reason).message,
    messages: {
      pinned: () => t("translator.pinned"),
      unpinned: () => t("translator.unpinned"),
      operationFailed: (text) => text,
    },
  });

  // A copied text the back end kept from the page, as too long to translate.
  const tooLongSubscription = createEventSubscription(client.listenMainTextTooLong, (payload: TextTooLong) =>
    onTextTooLong(payload),
  );

  const scope = effectScope();
  scope.run(() => {
    watch(
      () => translation.state.value.targetLang,
      (code) => {
        if (code) chosenTarget.value = code;
      },
    );
  });

  function handleStartFailure(reason: unknown): void {
    const error = normalizeCommandError(reason);
    if (NO_PROVIDER_CODES.has(error.code)) noProviderOpen.value = true;
    if (error.code !== "TRANSLATION_CANCELLED") {
      notify(`${t("translator.translationFailed")}：${error.message}`, "error");
    }
  }

  // Said instead of sending a text the back end would refuse; nothing else changes.
  function sayTooLong(bytes: number, limit = MAX_TRANSLATION_TEXT_BYTES): void {
    notify(t("translator.textTooLong", { size: megabytes(bytes), limit: megabytes(limit) }), "error");
  }

  function refusedAsTooLong(text: string): boolean {
    if (!isTooLongToTranslate(text)) return false;
    sayTooLong(jsonStringBytes(text));
    return true;
  }

  function onTextTooLong(payload: Partial<TextTooLong> | null | undefined): void {
    if (unmounted) return;
    const bytes = typeof payload?.bytes === "number" ? payload.bytes : MAX_TRANSLATION_TEXT_BYTES + 1;
    const limit = typeof payload?.limit === "number" ? payload.limit : MAX_TRANSLATION_TEXT_BYTES;
    sayTooLong(bytes, limit);
  }

  async function translateAuto(): Promise<void> {
    const text = sourceText.value.trim();
    if (text === "" || refusedAsTooLong(text)) return;
    void speech.stop();
    try {
      const answer = await translation.start({
        text,
        language: {
          mode: "auto",
          primary_target: preferences.primaryTarget,
          secondary_target: preferences.secondaryTarget,
        },
      });
      chosenTarget.value = answer.target_lang;
    } catch (reason) {
      handleStartFailure(reason);
    }
  }

  async function chooseTarget(code: unknown): Promise<void> {
    const target = typeof code === "string" ? code : "";
    chosenTarget.value = target;
    const sourceLang = translation.current().detectedSourceLang;
    if (target === "" || sourceText.value.trim() === "" || sourceLang === "") return;
    if (refusedAsTooLong(sourceText.value)) return;
    void speech.stop();
    try {
      await translation.start({
        text: sourceText.value,
        language: { mode: "specified", source_lang: sourceLang, target_lang: target },
      });
      chosenTarget.value = target;
    } catch (reason) {
      handleStartFailure(reason);
    }
  }

  async function onShow(text: string): Promise<void> {
    sourceText.value = text;
    await options.afterShow?.();
    if (text.trim() !== "") await translateAuto();
  }

  // Only the newest read applies: an older answer arriving late would undo a newer one.
  async function refreshProvider(): Promise<void> {
    providerGeneration += 1;
    const generation = providerGeneration;
    const status = await client.getActiveProviderStatus();
    if (unmounted || generation !== providerGeneration) return;
    providerProfile.value = status?.profile ?? null;
    noProviderOpen.value = status?.configured !== true;
  }

  async function copyResult(): Promise<void> {
    try {
      await writeClipboard(translation.current().content);
    } catch (reason) {
      notify(`${t("common.copyFailed")}：${failureText(reason)}`, "error");
      return;
    }
    notify(t("translator.copySuccess"), "info");
  }

  async function goToSettings(): Promise<void> {
    noProviderOpen.value = false;
    if (await controls.openSettings()) await controls.hide();
  }

  function toggleSourceSpeech(): Promise<void> {
    return speech.toggle(SOURCE_SPEECH_KEY, sourceText.value);
  }

  function toggleResultSpeech(): Promise<void> {
    return speech.toggle(RESULT_SPEECH_KEY, translation.current().content);
  }

  function onSourceKeydown(event: KeyPress & { preventDefault(): void }): void {
    if (!isTranslateShortcut(event)) return;
    event.preventDefault();
    void translateAuto();
  }

  // Whenever the window comes up for typing (Alt+Space, a click, a double copy before its
  // text arrives), typing replaces the source text and Enter translates it. While a
  // translation runs the user is reading it, and an open dialog keeps its own focus.
  function onFocusGained(): void {
    if (unmounted || translation.isLoading.value || noProviderOpen.value) return;
    options.focusSource?.();
  }

  // What was typed before the view was there goes into the source box as the view mounts,
  // whatever the provider status or a translation decides later; from then on every key
  // goes where the focus is.
  function takeOverEarlyKeys(): void {
    const early = takeEarlyKeys();
    if (focusTarget.hasFocus()) {
      options.focusSource?.();
      focusedAtMount = true;
    }
    if (early === "") return;
    if (options.typeIntoSource) options.typeIntoSource(early);
    else sourceText.value += early;
  }

  // A hidden window (Escape, the close button, focus loss) says nothing more.
  function onVisibilityChange(): void {
    if (visibilityTarget.visibilityState === "hidden") void speech.stop();
  }

  // Captured at the window, so it runs before an open dialog or list handles the key (and
  // closes, as it does on Escape). The window hides only once the page has answered the key:
  // WebKitGTK hands a key the page leaves unhandled back to GTK after that answer, and marks
  // the next key press to skip the page; GTK drops the handed-back key when its window is
  // hidden by then, and the mark stays for the first key typed at the next show.
  let hideTimer: ReturnType<typeof setTimeout> | null = null;

  function onWindowKeydown(event: KeyboardEvent): void {
    if (!isHideShortcut(event) || hideTimer !== null) return;
    hideTimer = setTimeout(() => {
      hideTimer = null;
      if (!unmounted) void controls.hide();
    }, 0);
  }

  async function mount(): Promise<void> {
    takeOverEarlyKeys();
    if (!isDesktop()) return;
    try {
      await Promise.all([translation.install(), controls.install(), tooLongSubscription.install()]);
      if (unmounted) return;
      const stored = await client.getAppPreferences();
      if (unmounted) return;
      if (typeof stored?.primary_target === "string") preferences.setPrimaryTarget(stored.primary_target);
      if (typeof stored?.secondary_target === "string") preferences.setSecondaryTarget(stored.secondary_target);
      await refreshProvider();
      if (unmounted) return;
      keyTarget.addEventListener("keydown", onWindowKeydown as EventListener, true);
      escapeInstalled = true;
      visibilityTarget.addEventListener("visibilitychange", onVisibilityChange);
      // A window that took the focus before the view was ready told nobody. The box that
      // took it as the view mounted keeps what has been typed into it since.
      if (focusTarget.hasFocus() && !focusedAtMount) onFocusGained();
    } catch (reason) {
      if (!unmounted) notify(`${t("translator.loadFailed")}：${normalizeCommandError(reason).message}`, "error");
      return;
    }
    await nextTick();
    await controls.resizeNow();
  }

  function unmount(): void {
    if (unmounted) return;
    unmounted = true;
    speech.dispose();
    controls.dispose();
    if (hideTimer !== null) clearTimeout(hideTimer);
    hideTimer = null;
    if (escapeInstalled) {
      keyTarget.removeEventListener("keydown", onWindowKeydown as EventListener, true);
      visibilityTarget.removeEventListener("visibilitychange", onVisibilityChange);
    }
    escapeInstalled = false;
    tooLongSubscription.dispose();
    translation.dispose();
    scope.stop();
  }

  return {
    sourceText,
    chosenTarget,
    providerProfile,
    noProviderOpen,
    translation,
    controls,
    speech,
    translateAuto,
    chooseTarget,
    onShow,
    refreshProvider,
    copyResult,
    goToSettings,
    toggleSourceSpeech,
    toggleResultSpeech,
    onSourceKeydown,
    onFocusGained,
    mount,
    unmount,
  };
}
