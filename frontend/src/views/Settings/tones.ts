// Status colours. The `dark:` variants follow the system colour scheme, so these
// follow the page's own `dark` class instead.
export const toneClass = {
  success: "text-emerald-600 [.dark_&]:text-emerald-400",
  warning: "text-amber-600 [.dark_&]:text-amber-400",
  danger: "text-red-600 [.dark_&]:text-red-400",
} as const;

export const dotClass = "bg-emerald-500";
