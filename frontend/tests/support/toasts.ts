import { onTestFinished } from "vitest";
import { subscribeToasts, type Toast } from "@/toast/toast";

/** Collects every toast shown while the calling test runs. */
export function collectToasts(): Toast[] {
  const toasts: Toast[] = [];
  const stop = subscribeToasts((toast) => toasts.push(toast));
  onTestFinished(stop);
  return toasts;
}

export const toastTexts = (toasts: Toast[]) => toasts.map((toast) => [toast.type, toast.message]);
