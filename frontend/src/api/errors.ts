import type { CommandError } from "./types";

function toText(value: unknown): string {
  try {
    return String(value);
  } catch {
    // Objects without a prototype (or with a throwing toString) have no text form of their own.
    return Object.prototype.toString.call(value);
  }
}

/**
 * Turns any rejection of a back-end call into a CommandError: the back end's own
 * error objects keep their fields; plain texts from the shell and window commands,
 * error objects and anything else become "UNKNOWN" with their text as the message.
 */
export function normalizeCommandError(reason: unknown): CommandError {
  if (typeof reason === "object" && reason !== null && "code" in reason) {
    const record = reason as Record<string, unknown>;
    return {
      code: record.code == null ? "UNKNOWN" : toText(record.code),
      message_key: record.message_key == null ? "errors.unknown" : toText(record.message_key),
      message: record.message == null ? "" : toText(record.message),
      retryable: Boolean(record.retryable),
    };
  }
  return {
    code: "UNKNOWN",
    message_key: "errors.unknown",
    message: reason instanceof Error ? reason.message : toText(reason),
    retryable: false,
  };
}

/** A failure's text split into an optional "[CODE]" prefix and the message after it. */
export interface CodedMessage {
  /** The bracketed code of a text such as "[CODE] message", or null. */
  code: string | null;
  message: string;
  raw: string;
}

const CODED_MESSAGE = /^\[([A-Z0-9_]+)\]\s*(.*)$/s;

/** The failure itself when it is a text, else its non-empty `message`, else its text form. */
function failureText(failure: unknown): string {
  if (typeof failure === "string") return failure;
  if (typeof failure === "object" && failure !== null && "message" in failure) {
    const message = (failure as { message?: unknown }).message;
    if (message != null && message !== "") return toText(message);
  }
  return toText(failure);
}

/** Splits a failure's text into an optional "[CODE]" prefix and the message after it. */
export function parseCodedMessage(failure: unknown): CodedMessage {
  const raw = failureText(failure);
  const match = CODED_MESSAGE.exec(raw);
  if (!match) return { code: null, message: raw, raw };
  const rest = match[2].trim();
  return { code: match[1], message: rest === "" ? raw : rest, raw };
}

/** The text the settings window shows for a failure: a back-end error's `message`, a text without its "[CODE]". */
export function describeError(failure: unknown): string {
  const parsed = parseCodedMessage(failure);
  return parsed.message !== "" ? parsed.message : parsed.raw;
}

/** The code of a failure: the error record's own code, else the bracketed prefix of its text. */
export function failureCode(failure: unknown): string | null {
  if (typeof failure === "object" && failure !== null && "code" in failure) {
    const code = (failure as { code?: unknown }).code;
    if (code != null) return toText(code);
  }
  return parseCodedMessage(failure).code;
}

/** The toast text of a failed operation: the operation's own text, "：" and the failure's description. */
export function withReason(operationText: string, failure: unknown): string {
  return `${operationText}：${describeError(failure)}`;
}
