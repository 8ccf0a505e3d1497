import { vi } from "vitest";
import type { Unlisten } from "@/bridge/ipc";
import type { CommandError, StartTranslationResponse, TranslationEvent } from "@/api/types";

export function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/** The `cancelled` event exactly as the back end writes it, parsed like the bridge does. */
export const CANCELLED_WIRE_SEQUENCE = "18446744073709551615";

export const events = {
  started(id: string, fields: Partial<{ provider: string; model: string; source: string; target: string }> = {}): TranslationEvent {
    return {
      type: "started",
      data: {
        request_id: id,
        sequence: 0,
        provider: fields.provider ?? "zhipu",
        model: fields.model ?? "GLM-4-Flash",
        detected_source_lang: fields.source ?? "en",
        target_lang: fields.target ?? "zh-CN",
      },
    };
  },
  chunk(id: string, sequence: number, content: string): TranslationEvent {
    return { type: "chunk", data: { request_id: id, sequence, content } };
  },
  completed(id: string, sequence: number, full: string): TranslationEvent {
    return { type: "completed", data: { request_id: id, sequence, full_translation: full } };
  },
  failed(id: string, sequence: number, error: Partial<CommandError> = {}): TranslationEvent {
    return {
      type: "failed",
      data: {
        request_id: id,
        sequence,
        error: {
          code: "TRANSLATION_TIMEOUT",
          message_key: "errors.translationFailed",
          message: "翻译请求超时，请重试",
          retryable: true,
          ...error,
        },
      },
    };
  },
  cancelled(id: string): TranslationEvent {
    return JSON.parse(
      `{"type":"cancelled","data":{"request_id":"${id}","sequence":${CANCELLED_WIRE_SEQUENCE}}}`,
    ) as TranslationEvent;
  },
};

export function answerFor(id: string, fields: Partial<StartTranslationResponse> = {}): StartTranslationResponse {
  return {
    request_id: id,
    detected_source_lang: "en",
    target_lang: "zh-CN",
    provider: "zhipu",
    model: "GLM-4-Flash",
    ...fields,
  };
}

/** A translation client whose answers the test hands out one start at a time. */
export function fakeTranslationClient() {
  let handler: ((event: TranslationEvent) => void) | null = null;
  const pendingStarts: Array<ReturnType<typeof deferred<StartTranslationResponse>>> = [];
  const unlisten = vi.fn<Unlisten>(() => {
    handler = null;
  });
  const client = {
    listenTranslation: vi.fn(async (h: (event: TranslationEvent) => void) => {
      handler = h;
      return unlisten;
    }),
    startTranslation: vi.fn(() => {
      const answer = deferred<StartTranslationResponse>();
      pendingStarts.push(answer);
      return answer.promise;
    }),
    cancelTranslation: vi.fn(async (_id?: string | null) => false),
  };
  return {
    client,
    unlisten,
    emit(event: TranslationEvent) {
      if (!handler) throw new Error("not subscribed");
      handler(event);
    },
    /** The answer of the n-th start_translation call (0-based). */
    start(n: number) {
      const answer = pendingStarts[n];
      if (!answer) throw new Error(`no start_translation call #${n}`);
      return answer;
    },
  };
}
