// Speech for the main view's two speech buttons: synthesis through the back end and
// playback of the returned audio. Only the newest request may set keys, play or report.
import { ref, type Ref } from "vue";
import { backendClient, type BackendClient } from "@/api/backendClient";
import { normalizeCommandError } from "@/api/errors";
import { showToast, type ToastType } from "@/toast/toast";

export type SpeechKey = "source-original" | "translation-result";

/** Media types of the audio formats that can be played, by lower-case format name. */
export const audioMimeTypes: Readonly<Record<string, string>> = Object.freeze({
  wav: "audio/wav",
  mp3: "audio/mpeg",
  ogg: "audio/ogg",
  flac: "audio/flac",
});

export function audioMimeType(format: unknown): string | null {
  if (typeof format !== "string") return null;
  const key = format.trim().toLowerCase();
  return Object.prototype.hasOwnProperty.call(audioMimeTypes, key) ? audioMimeTypes[key] : null;
}

/**
 * How long the audio may take to start playing once it can play (the element has enough of
 * it to begin: "canplay"). A sound output that takes the audio and never plays it holds
 * play() unsettled; loading and decoding a long reply on a busy machine may take longer than
 * this, which is why the bound starts only once the element is ready.
 */
export const playbackStartTimeoutMs = 8000;

/**
 * How long the audio may take to become playable at all ("canplay"), counted from the
 * element's creation: audio that never loads (a source the element neither plays nor
 * refuses) has a limit too. The audio is already in the page, so this allows for decoding a
 * long reply on a busy machine.
 */
export const playbackLoadTimeoutMs = 30000;

/** The part of an audio element that playback uses. */
export interface PlayableAudio {
  onended: ((this: never, event: Event) => unknown) | null;
  onerror: ((this: never, event: Event | string) => unknown) | null;
  onplaying: ((this: never, event: Event) => unknown) | null;
  onstalled: ((this: never, event: Event) => unknown) | null;
  oncanplay: ((this: never, event: Event) => unknown) | null;
  currentTime: number;
  play(): Promise<void> | void;
  pause(): void;
}

export interface SpeechMessages {
  unsupportedFormat(format: string): string;
  synthesisFailed(message: string): string;
  playbackFailed(): string;
}

export interface SpeechPlaybackOptions {
  messages: SpeechMessages;
  notify?: (message: string, type: ToastType) => void;
  createAudio?: (source: string) => PlayableAudio;
  client?: Pick<BackendClient, "startSpeech" | "cancelSpeech" | "hasSoundOutput">;
  /** `playbackStartTimeoutMs` when not given. */
  startTimeoutMs?: number;
  /** `playbackLoadTimeoutMs` when not given. */
  loadTimeoutMs?: number;
}

export interface SpeechPlaybackUnit {
  loadingKey: Ref<SpeechKey | null>;
  speakingKey: Ref<SpeechKey | null>;
  toggle(key: SpeechKey, text: string): Promise<void>;
  stop(): Promise<void>;
  dispose(): void;
}

function defaultCreateAudio(source: string): PlayableAudio {
  return new Audio(source) as unknown as PlayableAudio;
}

export function useSpeechPlayback(options: SpeechPlaybackOptions): SpeechPlaybackUnit {
  const client = options.client ?? backendClient;
  const notify = options.notify ?? showToast;
  const createAudio = options.createAudio ?? defaultCreateAudio;
  const startTimeoutMs = options.startTimeoutMs ?? playbackStartTimeoutMs;
  const loadTimeoutMs = options.loadTimeoutMs ?? playbackLoadTimeoutMs;
  const { messages } = options;

  const loadingKey = ref<SpeechKey | null>(null);
  const speakingKey = ref<SpeechKey | null>(null);
  let currentAudio: PlayableAudio | null = null;
  let counter = 0;
  let disposed = false;

  function release(audio: PlayableAudio, rewind: boolean): void {
    audio.onended = null;
    audio.onerror = null;
    audio.onplaying = null;
    audio.onstalled = null;
    audio.oncanplay = null;
    try {
      audio.pause();
      if (rewind) audio.currentTime = 0;
    } catch {
      // An element that cannot pause or seek is dropped all the same.
    }
    if (currentAudio === audio) currentAudio = null;
  }

  /** Clears the keys and releases the audio; answers whether anything was going on. */
  function resetPlayback(): boolean {
    const active = loadingKey.value !== null || speakingKey.value !== null || currentAudio !== null;
    loadingKey.value = null;
    speakingKey.value = null;
    if (currentAudio) release(currentAudio, true);
    return active;
  }

  async function cancelQuietly(): Promise<void> {
    try {
      await client.cancelSpeech(null);
    } catch {
      // Nothing left to stop.
    }
  }

  async function stop(): Promise<void> {
    counter += 1;
    if (resetPlayback()) await cancelQuietly();
  }

  async function toggle(key: SpeechKey, text: string): Promise<void> {
    if (disposed) return;
    if (loadingKey.value === key || speakingKey.value === key) {
      await stop();
      return;
    }
    const trimmed = text.trim();
    if (trimmed === "") return;

    counter += 1;
    const number = counter;
    const stale = () => disposed || counter !== number;

    const wasActive = resetPlayback();
    loadingKey.value = key;
    if (wasActive) await cancelQuietly();
    if (stale()) return;

    try {
      // Audio played where nothing can be heard would run silently to its end: say at once
      // that it cannot play. A check that fails says nothing either way; the audio is tried.
      const audible = await client.hasSoundOutput().catch(() => true);
      if (stale()) return;
      if (audible === false) {
        notify(messages.playbackFailed(), "error");
        return;
      }

      let result;
      try {
        result = await client.startSpeech(trimmed);
      } catch (reason) {
        if (!stale()) {
          const error = normalizeCommandError(reason);
          if (error.code !== "SPEECH_CANCELLED") notify(messages.synthesisFailed(error.message), "error");
        }
        return;
      }
      if (stale()) return;

      const format = typeof result?.audio_format === "string" ? result.audio_format : String(result?.audio_format);
      const mime = audioMimeType(format);
      if (mime === null) {
        notify(messages.unsupportedFormat(format), "error");
        return;
      }

      const audio = createAudio(`data:${mime};base64,${result.audio_base64}`);
      const owns = () => currentAudio === audio && !stale();
      currentAudio = audio;
      speakingKey.value = key;
      // The button keeps its loader until the audio plays; it ends when the audio has
      // started, ended or failed: refused, a media error, a stall, not playable in time, or
      // no start in time once it could play.
      let resolveSettled!: () => void;
      const settled = new Promise<void>((resolve) => (resolveSettled = resolve));
      let isSettled = false;
      const settle = () => {
        isSettled = true;
        resolveSettled();
      };
      let loadTimer: ReturnType<typeof setTimeout> | undefined;
      let startTimer: ReturnType<typeof setTimeout> | undefined;
      const clearTimers = () => {
        clearTimeout(loadTimer);
        clearTimeout(startTimer);
      };
      const started = () => {
        clearTimers();
        settle();
      };
      const fail = () => {
        clearTimers();
        if (owns()) {
          release(audio, false);
          speakingKey.value = null;
          notify(messages.playbackFailed(), "error");
        }
        settle();
      };
      audio.onended = () => {
        clearTimers();
        if (owns()) {
          currentAudio = null;
          speakingKey.value = null;
        }
        settle();
      };
      audio.onerror = fail;
      audio.onstalled = fail;
      audio.onplaying = started;
      audio.oncanplay = () => {
        audio.oncanplay = null;
        clearTimeout(loadTimer);
        if (!isSettled && owns()) startTimer = setTimeout(fail, startTimeoutMs);
      };
      loadTimer = setTimeout(fail, loadTimeoutMs);
      new Promise<void>((resolve) => resolve(audio.play())).then(started, fail);
      await settled;
    } finally {
      if (!stale()) loadingKey.value = null;
    }
  }

  function dispose(): void {
    if (disposed) return;
    disposed = true;
    void stop();
  }

  return { loadingKey, speakingKey, toggle, stop, dispose };
}
