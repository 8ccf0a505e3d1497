// Display forms of the history's statistics and row times.

const KIB = 1024;
const MIB = 1024 * 1024;

/** The total text length of the history in the B / KB / MB form of the storage tab. */
export function formatHistorySize(size: number): string {
  if (size < KIB) return `${size} B`;
  if (size < MIB) return `${(size / KIB).toFixed(1)} KB`;
  return `${(size / MIB).toFixed(2)} MB`;
}

/** The interface languages dates are written in; any other locale writes them as Chinese. */
function dateLocale(locale: string): string {
  return locale === "en" ? "en" : "zh-CN";
}

/**
 * A row's creation time as local month, day, hour and minute in the interface
 * language; a text that is not a date is shown as it came.
 */
export function formatHistoryTime(createdAt: string, locale: string): string {
  const date = new Date(createdAt);
  if (Number.isNaN(date.getTime())) return createdAt;
  return new Intl.DateTimeFormat(dateLocale(locale), {
    month: "2-digit",
    day: "2-digit",
    hour: "2-digit",
    minute: "2-digit",
  }).format(date);
}
