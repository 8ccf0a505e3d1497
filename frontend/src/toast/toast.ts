export type ToastType = "info" | "error";

export interface Toast {
  id: number;
  message: string;
  type: ToastType;
}

type ToastListener = (toast: Toast) => void;

const listeners = new Set<ToastListener>();
let nextId = 1;

/** Shows a toast in every mounted Toaster of the page; lost when none is mounted. */
export function showToast(message: string, type: ToastType = "info"): Toast {
  const toast: Toast = { id: nextId++, message, type };
  for (const listener of [...listeners]) listener(toast);
  return toast;
}

/** Receives every toast shown from now on; returns the function that stops it. */
export function subscribeToasts(listener: ToastListener): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}
