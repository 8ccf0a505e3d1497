import { clsx, type ClassValue } from "clsx";
import { twMerge } from "tailwind-merge";

/** Joins class names; later utility classes win over earlier conflicting ones. */
export function cn(...inputs: ClassValue[]): string {
  return twMerge(clsx(inputs));
}

/** A copy of a props object without its `class`, for handing the rest to a primitive. */
export function withoutClass<T extends { class?: unknown }>(props: T): Omit<T, "class"> {
  const { class: _omitted, ...rest } = props;
  return rest;
}
