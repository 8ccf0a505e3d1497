import type { ToastType } from "@/toast/toast";

/** Looks up a text key with optional named values. */
export type Translate = (key: string, values?: Record<string, unknown>) => string;

export type Notify = (message: string, type: ToastType) => void;
