// The one translation the main view shows: its state, the reducer that applies the
// "translation://event" stream to it, and the start of new translations.
import { computed, shallowRef, type ComputedRef, type ShallowRef } from "vue";
import { backendClient, type BackendClient } from "@/api/backendClient";
import { normalizeCommandError } from "@/api/errors";
import { createEventSubscription } from "@/api/eventSubscription";
import { createFrameTask, type FrameTask } from "./frameTask";
import type {
  CommandError,
  StartTranslationRequest,
  StartTranslationResponse,
  TranslationEvent,
} from "@/api/types";

export type TranslationStatus = "idle" | "starting" | "streaming" | "completed" | "failed" | "cancelled";

export interface TranslationViewState {
  status: TranslationStatus;
  requestId: string | null;
  /** Sequence of the last applied event; -1 before any. */
  sequence: number;
  provider: string;
  model: string;
  detectedSourceLang: string;
  targetLang: string;
  content: string;
  error: CommandError | null;
}

export function idleState(): TranslationViewState {
  return {
    status: "idle",
    requestId: null,
    sequence: -1,
    provider: "",
    model: "",
    detectedSourceLang: "",
    targetLang: "",
    content: "",
    error: null,
  };
}

export function isTerminalStatus(status: TranslationStatus): boolean {
  return status === "completed" || status === "failed" || status === "cancelled";
}

export function isLoadingStatus(status: TranslationStatus): boolean {
  return status === "starting" || status === "streaming";
}

function isTerminalEventType(type: unknown): boolean {
  return type === "completed" || type === "failed" || type === "cancelled";
}

function text(value: unknown): string {
  return typeof value === "string" ? value : value == null ? "" : String(value);
}

/**
 * The sequence of an event as a number. The `cancelled` event carries the largest
 * unsigned 64-bit number, which JSON parsing turns into 1.8446744073709552e19: still
 * a finite number above every other sequence, so plain comparisons order it right.
 */
export function eventSequence(event: TranslationEvent): number | null {
  const raw: unknown = event.data.sequence;
  const value = typeof raw === "number" ? raw : typeof raw === "string" && raw.trim() !== "" ? Number(raw) : NaN;
  return Number.isNaN(value) ? null : value;
}

function eventRequestId(event: unknown): string | null {
  if (typeof event !== "object" || event === null) return null;
  const data = (event as { data?: unknown }).data;
  if (typeof data !== "object" || data === null) return null;
  const id = (data as { request_id?: unknown }).request_id;
  return typeof id === "string" ? id : null;
}

/**
 * Applies one event to the state. An event is dropped when another request is
 * followed, when its sequence is not above the last applied one, or when the
 * followed request has already ended.
 */
export function reduceTranslationEvent(state: TranslationViewState, event: TranslationEvent): TranslationViewState {
  const requestId = eventRequestId(event);
  if (requestId === null) return state;
  if (state.requestId !== null && state.requestId !== requestId) return state;
  const sequence = eventSequence(event);
  if (sequence === null || sequence <= state.sequence) return state;
  if (isTerminalStatus(state.status)) return state;

  const base = { ...state, requestId, sequence };
  switch (event.type) {
    case "started":
      return {
        ...base,
        status: "starting",
        provider: text(event.data.provider),
        model: text(event.data.model),
        detectedSourceLang: text(event.data.detected_source_lang),
        targetLang: text(event.data.target_lang),
        error: null,
      };
    case "chunk":
      return { ...base, status: "streaming", content: state.content + text(event.data.content) };
    case "completed":
      return { ...base, status: "completed", content: text(event.data.full_translation) };
    case "failed":
      return { ...base, status: "failed", error: normalizeCommandError(event.data.error) };
    case "cancelled":
      return { ...base, status: "cancelled" };
    default:
      return state;
  }
}

/** The failure of a start that a newer start overtook. */
export const REPLACED_START_ERROR: Readonly<CommandError> = Object.freeze({
  code: "TRANSLATION_CANCELLED",
  message_key: "errors.translationCancelled",
  message: "Translation request was replaced by a newer request",
  retryable: false,
});

/**
 * Events held back while a start waits for its answer because an older request had
 * taken the view; enough for every event a request can send before its answer.
 */
export const MAX_HELD_EVENTS = 1000;

export type TranslationClient = Pick<BackendClient, "startTranslation" | "cancelTranslation" | "listenTranslation">;

export interface TranslationStateOptions {
  client?: TranslationClient;
  /** Runs the given work once before the next frame however often it is scheduled (`createFrameTask`). */
  frameTask?: (run: () => void) => FrameTask;
}

export interface TranslationStateUnit {
  /** The view's state; chunks reach it once per frame, all that arrived since the last. */
  state: ShallowRef<TranslationViewState>;
  /** The state with every chunk received so far applied (what copying and reading aloud take). */
  current(): TranslationViewState;
  isLoading: ComputedRef<boolean>;
  /** Subscribes to "translation://event"; repeated calls share one subscription. */
  install(): Promise<void>;
  start(request: StartTranslationRequest): Promise<StartTranslationResponse>;
  /** Handles one "translation://event" payload (the subscription's handler). */
  receive(event: TranslationEvent): void;
  /** Ids whose leftover events are dropped. */
  ignoredIds(): ReadonlySet<string>;
  /** Overtakes every start, cancels a translation still loading and unsubscribes. */
  dispose(): void;
}

export function useTranslationState(options: TranslationStateOptions = {}): TranslationStateUnit {
  const client = options.client ?? backendClient;
  const state = shallowRef<TranslationViewState>(idleState());
  const isLoading = computed(() => isLoadingStatus(state.value.status));
  const ignored = new Set<string>();
  let startCounter = 0;
  // The start that has reset the view and still waits for its answer, with the
  // events of other requests that arrived meanwhile while an older request held it.
  let awaitingStart: number | null = null;
  let held: TranslationEvent[] = [];
  // Chunks of the followed request not yet in the state: a stream delivers many per
  // frame, and each state change costs the page a render, so they become one change
  // before the next frame (or before any other event or read, which sees them applied).
  let waiting: { requestId: string; sequence: number; pieces: string[] } | null = null;
  const chunkFrame = (options.frameTask ?? createFrameTask)(applyWaiting);

  function applyWaiting(): void {
    chunkFrame.cancel();
    if (waiting === null) return;
    const { requestId, sequence, pieces } = waiting;
    waiting = null;
    const current = state.value;
    state.value = { ...current, requestId, sequence, status: "streaming", content: current.content + pieces.join("") };
  }

  // Takes a chunk of a request that no start waits for: it waits for the frame when the
  // reducer would apply it to the state with the waiting chunks applied, and is dropped
  // when it would drop it (another request, an old sequence, an ended request), without
  // making a change of the chunks that wait.
  function takeChunk(event: TranslationEvent, requestId: string): boolean {
    if (event.type !== "chunk") return false;
    const current = state.value;
    const followed = waiting?.requestId ?? current.requestId;
    const sequence = eventSequence(event);
    if (followed !== null && followed !== requestId) return true;
    if (sequence === null || sequence <= (waiting?.sequence ?? current.sequence)) return true;
    if (isTerminalStatus(current.status)) return true;
    if (waiting === null) waiting = { requestId, sequence, pieces: [] };
    waiting.sequence = sequence;
    waiting.pieces.push(text(event.data.content));
    chunkFrame.schedule();
    return true;
  }

  function current(): TranslationViewState {
    applyWaiting();
    return state.value;
  }

  function receive(event: TranslationEvent): void {
    const requestId = eventRequestId(event);
    if (requestId === null) return;
    if (ignored.has(requestId)) {
      if (isTerminalEventType(event.type)) ignored.delete(requestId);
      return;
    }
    if (awaitingStart === null && takeChunk(event, requestId)) return;
    applyWaiting();
    const current = state.value;
    if (awaitingStart !== null && current.requestId !== null && current.requestId !== requestId) {
      if (held.length < MAX_HELD_EVENTS) held.push(event);
    }
    const next = reduceTranslationEvent(current, event);
    if (next !== current) state.value = next;
  }

  const subscription = createEventSubscription(client.listenTranslation, receive);

  async function install(): Promise<void> {
    await subscription.install();
  }

  async function cancelQuietly(requestId: string | null): Promise<boolean> {
    try {
      return (await client.cancelTranslation(requestId)) === true;
    } catch {
      return false;
    }
  }

  function settleAwaiting(number: number): void {
    if (awaitingStart === number) {
      awaitingStart = null;
      held = [];
    }
  }

  // The answer of the newest start: the view belongs to its request from now on.
  function adoptAnswer(answer: StartTranslationResponse): void {
    applyWaiting();
    const current = state.value;
    if (current.requestId === null) {
      state.value = {
        ...current,
        requestId: answer.request_id,
        provider: text(answer.provider),
        model: text(answer.model),
        detectedSourceLang: text(answer.detected_source_lang),
        targetLang: text(answer.target_lang),
      };
      return;
    }
    if (current.requestId === answer.request_id) return;
    // An older request's `started` took the view before this start's events were
    // seen. That request was replaced and will never end, so it is ignored from now
    // on and the view is rebuilt from this answer and the events held back meanwhile.
    ignored.add(current.requestId);
    let next: TranslationViewState = {
      ...idleState(),
      status: "starting",
      requestId: answer.request_id,
      provider: text(answer.provider),
      model: text(answer.model),
      detectedSourceLang: text(answer.detected_source_lang),
      targetLang: text(answer.target_lang),
    };
    for (const event of held) {
      if (eventRequestId(event) === answer.request_id) next = reduceTranslationEvent(next, event);
    }
    state.value = next;
  }

  async function start(request: StartTranslationRequest): Promise<StartTranslationResponse> {
    startCounter += 1;
    const number = startCounter;
    const overtaken = () => startCounter !== number;

    await subscription.install();
    // A start overtaken while it waited must not reset the view of the newer one,
    // nor reach the back end after it.
    if (overtaken()) throw { ...REPLACED_START_ERROR };

    const running = current();
    if (running.requestId !== null && isLoadingStatus(running.status)) {
      ignored.add(running.requestId);
      await cancelQuietly(running.requestId);
      if (overtaken()) throw { ...REPLACED_START_ERROR };
    }

    applyWaiting();
    state.value = { ...idleState(), status: "starting" };
    awaitingStart = number;
    held = [];

    let answer: StartTranslationResponse;
    try {
      answer = await client.startTranslation(request);
      if (overtaken()) {
        ignored.add(answer.request_id);
        await cancelQuietly(answer.request_id);
        throw { ...REPLACED_START_ERROR };
      }
    } catch (reason) {
      if (!overtaken()) {
        const error = normalizeCommandError(reason);
        state.value = {
          ...current(),
          status: error.code === "TRANSLATION_CANCELLED" ? "cancelled" : "failed",
          error,
        };
        settleAwaiting(number);
      }
      throw reason;
    }
    adoptAnswer(answer);
    settleAwaiting(number);
    return answer;
  }

  function dispose(): void {
    startCounter += 1;
    awaitingStart = null;
    held = [];
    applyWaiting();
    if (isLoadingStatus(state.value.status)) void cancelQuietly(state.value.requestId);
    subscription.dispose();
  }

  return { state, current, isLoading, install, start, receive, ignoredIds: () => ignored, dispose };
}
