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

/** The toast text of a failed operation: the operation's own text, "：" and the error's message. */
export function describeFailure(operationText: string, reason: unknown): string {
  return `${operationText}：${normalizeCommandError(reason).message}`;
}
