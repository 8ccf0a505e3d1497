import type { HistoryEntry, HistoryStats } from "@/api/types";

/** Rows numbered down from `count` (newest first), as the back end answers them. */
export function makeRows(count: number, from = count): HistoryEntry[] {
  return Array.from({ length: count }, (_, index) => makeRow(from - index));
}

export function makeRow(id: number, fields: Partial<HistoryEntry> = {}): HistoryEntry {
  return {
    id,
    source_text: `source ${id}`,
    translated_text: `译文 ${id}`,
    source_lang: "en",
    target_lang: "zh-CN",
    provider: "openai",
    model: "gpt-4o-mini",
    created_at: "2026-12-14T03:25:12Z",
    ...fields,
  };
}

/** An in-memory history store answering the four history commands like the back end. */
export function createHistoryBackend(initial: HistoryEntry[]) {
  const rows = [...initial];
  const calls: Array<{ command: string; args: Record<string, unknown> }> = [];

  function stats(): HistoryStats {
    const size = rows.reduce((sum, row) => sum + [...row.source_text].length + [...row.translated_text].length, 0);
    return { count: rows.length, size };
  }

  async function handle(command: string, args: Record<string, unknown> = {}): Promise<unknown> {
    calls.push({ command, args });
    switch (command) {
      case "get_history_page": {
        const limit = args.limit as number;
        const offset = args.offset as number;
        return rows.slice(offset, offset + limit);
      }
      case "get_history_stats":
        return stats();
      case "delete_history_entry": {
        const index = rows.findIndex((row) => row.id === args.id);
        if (index < 0) return false;
        rows.splice(index, 1);
        return true;
      }
      case "clear_history": {
        const removed = rows.length;
        rows.length = 0;
        return removed;
      }
      default:
        throw new Error(`unexpected command ${command}`);
    }
  }

  return {
    rows,
    calls,
    handle,
    stats,
    callsOf: (command: string) => calls.filter((call) => call.command === command),
    client: {
      getHistoryPage: (limit: number, offset: number) =>
        handle("get_history_page", { limit, offset }) as Promise<HistoryEntry[]>,
      getHistoryStats: () => handle("get_history_stats") as Promise<HistoryStats>,
      deleteHistoryEntry: (id: number) => handle("delete_history_entry", { id }) as Promise<boolean>,
      clearHistory: () => handle("clear_history") as Promise<number>,
    },
  };
}
