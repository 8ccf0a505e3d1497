// The history window's list: pages of stored translations, their statistics,
// and deletion of one row or of everything.
import { computed, ref, shallowRef } from "vue";
import { backendClient, type BackendClient } from "@/api/backendClient";
import { normalizeCommandError } from "@/api/errors";
import type { CommandError, HistoryEntry, HistoryStats } from "@/api/types";

export const HISTORY_PAGE_SIZE = 50;

export type HistoryClient = Pick<
  BackendClient,
  "getHistoryPage" | "getHistoryStats" | "deleteHistoryEntry" | "clearHistory"
>;

export interface HistoryListOptions {
  client?: HistoryClient;
  pageSize?: number;
}

const EMPTY_STATS: HistoryStats = { count: 0, size: 0 };

export function useHistoryList(options: HistoryListOptions = {}) {
  const client = options.client ?? backendClient;
  const pageSize = options.pageSize ?? HISTORY_PAGE_SIZE;

  const entries = shallowRef<HistoryEntry[]>([]);
  const stats = shallowRef<HistoryStats>({ ...EMPTY_STATS });
  const loadError = shallowRef<CommandError | null>(null);
  const isRefreshing = ref(false);
  const isLoadingMore = ref(false);
  const deletingId = ref<number | null>(null);
  const isClearing = ref(false);

  const hasMore = computed(() => entries.value.length < stats.value.count);
  const isMutating = computed(() => deletingId.value !== null || isClearing.value);

  // Every load remembers the counter it started with; an answer whose counter has
  // moved on was overtaken by a newer load, a deletion, a clearing or disposal.
  let listGeneration = 0;
  let statsGeneration = 0;
  let mutationGeneration = 0;
  let refreshInFlight: Promise<boolean> | null = null;
  let disposed = false;

  /** Drops the answers of every load in flight. */
  function dropLoads(): void {
    refreshInFlight = null;
    listGeneration += 1;
    statsGeneration += 1;
    isRefreshing.value = false;
    isLoadingMore.value = false;
  }

  async function loadFirstPage(): Promise<boolean> {
    const listAt = ++listGeneration;
    const statsAt = ++statsGeneration;
    isRefreshing.value = true;
    isLoadingMore.value = false;
    loadError.value = null;
    const current = () => !disposed && listAt === listGeneration && statsAt === statsGeneration;
    try {
      const [page, nextStats] = await Promise.all([client.getHistoryPage(pageSize, 0), client.getHistoryStats()]);
      if (!current()) return false;
      entries.value = page;
      stats.value = nextStats;
      return true;
    } catch (reason) {
      if (current()) loadError.value = normalizeCommandError(reason);
      return false;
    } finally {
      if (!disposed && listAt === listGeneration) isRefreshing.value = false;
    }
  }

  /** Loads the first page and the statistics again; concurrent calls share one load. */
  function refresh(): Promise<boolean> {
    if (disposed) return Promise.resolve(false);
    if (refreshInFlight) return refreshInFlight;
    const load = loadFirstPage();
    refreshInFlight = load;
    void load.then(() => {
      if (refreshInFlight === load) refreshInFlight = null;
    });
    return load;
  }

  async function refreshStats(): Promise<void> {
    const statsAt = ++statsGeneration;
    try {
      const nextStats = await client.getHistoryStats();
      if (!disposed && statsAt === statsGeneration) stats.value = nextStats;
    } catch (reason) {
      if (!disposed && statsAt === statsGeneration) loadError.value = normalizeCommandError(reason);
    }
  }

  async function loadMore(): Promise<boolean> {
    if (disposed || isRefreshing.value || isLoadingMore.value || isMutating.value || !hasMore.value) return false;
    const listAt = ++listGeneration;
    isLoadingMore.value = true;
    loadError.value = null;
    const current = () => !disposed && listAt === listGeneration;
    try {
      const page = await client.getHistoryPage(pageSize, entries.value.length);
      if (!current()) return false;
      // Rows added since the first page shift the offsets: skip rows already shown.
      const loaded = new Set(entries.value.map((entry) => entry.id));
      const fresh = page.filter((entry) => !loaded.has(entry.id));
      if (fresh.length > 0) entries.value = [...entries.value, ...fresh];
      // Rows deleted elsewhere leave the count too high; ask for the real one.
      if (page.length === 0 && entries.value.length < stats.value.count) void refreshStats();
      return true;
    } catch (reason) {
      if (current()) loadError.value = normalizeCommandError(reason);
      return false;
    } finally {
      if (current()) isLoadingMore.value = false;
    }
  }

  async function mutate(start: () => void, run: () => Promise<unknown>, apply: () => void, finish: () => void) {
    if (disposed || isMutating.value) return false;
    const mutationAt = ++mutationGeneration;
    dropLoads();
    start();
    try {
      await run();
      if (disposed || mutationAt !== mutationGeneration) return false;
      // Loads started while this ran saw the old rows: drop them too.
      dropLoads();
      apply();
      return true;
    } catch (reason) {
      console.error("History change failed:", reason);
      return false;
    } finally {
      if (!disposed && mutationAt === mutationGeneration) finish();
    }
  }

  /** Deletes one row; the answer's flag is not read, so a row already gone elsewhere counts as deleted. */
  function deleteEntry(id: number): Promise<boolean> {
    return mutate(
      () => (deletingId.value = id),
      () => client.deleteHistoryEntry(id),
      () => {
        const before = entries.value.length;
        entries.value = entries.value.filter((entry) => entry.id !== id);
        if (entries.value.length < before) {
          stats.value = { ...stats.value, count: Math.max(0, stats.value.count - 1) };
        }
        void refreshStats();
      },
      () => (deletingId.value = null),
    );
  }

  function clearAll(): Promise<boolean> {
    return mutate(
      () => (isClearing.value = true),
      () => client.clearHistory(),
      () => {
        entries.value = [];
        stats.value = { ...EMPTY_STATS };
      },
      () => (isClearing.value = false),
    );
  }

  function clearLoadError(): void {
    loadError.value = null;
  }

  function dispose(): void {
    if (disposed) return;
    disposed = true;
    mutationGeneration += 1;
    dropLoads();
    deletingId.value = null;
    isClearing.value = false;
  }

  return {
    entries,
    stats,
    loadError,
    isRefreshing,
    isLoadingMore,
    deletingId,
    isClearing,
    isMutating,
    hasMore,
    refresh,
    loadMore,
    deleteEntry,
    clearAll,
    clearLoadError,
    dispose,
  };
}

export type HistoryList = ReturnType<typeof useHistoryList>;
