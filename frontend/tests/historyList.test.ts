import { describe, expect, it, vi } from "vitest";
import type { HistoryEntry, HistoryStats } from "@/api/types";
import { useHistoryList, type HistoryClient } from "@/views/HistoryAndLogs/useHistoryList";
import { formatHistorySize, formatHistoryTime } from "@/views/HistoryAndLogs/format";
import { deferred } from "./support/deferred";
import { createHistoryBackend, makeRow, makeRows } from "./support/fakeHistoryBackend";

const ids = (entries: HistoryEntry[]) => entries.map((entry) => entry.id);

describe("useHistoryList paging", () => {
  it("pages through 120 rows in pages of 50 and then stops", async () => {
    const backend = createHistoryBackend(makeRows(120));
    const list = useHistoryList({ client: backend.client });

    expect(await list.refresh()).toBe(true);
    expect(list.entries.value).toHaveLength(50);
    expect(list.stats.value.count).toBe(120);
    expect(list.hasMore.value).toBe(true);

    expect(await list.loadMore()).toBe(true);
    expect(await list.loadMore()).toBe(true);
    expect(list.entries.value).toHaveLength(120);
    expect(list.hasMore.value).toBe(false);
    expect(backend.callsOf("get_history_page").map((call) => call.args)).toEqual([
      { limit: 50, offset: 0 },
      { limit: 50, offset: 50 },
      { limit: 50, offset: 100 },
    ]);

    expect(await list.loadMore()).toBe(false);
    expect(backend.callsOf("get_history_page")).toHaveLength(3);
  });

  it("skips a row that a newer translation shifted into the next page", async () => {
    const backend = createHistoryBackend(makeRows(60));
    const list = useHistoryList({ client: backend.client });
    await list.refresh();
    backend.rows.unshift(makeRow(61));

    await list.loadMore();
    const loaded = ids(list.entries.value);
    expect(new Set(loaded).size).toBe(loaded.length);
    expect(loaded).toEqual(makeRows(60).map((row) => row.id));
    // The count is still the one of the first load; the new row comes with the next refresh.
    expect(list.hasMore.value).toBe(false);
  });

  it("asks for the statistics again when a further page comes back empty", async () => {
    const backend = createHistoryBackend(makeRows(60));
    const list = useHistoryList({ client: backend.client });
    await list.refresh();
    backend.rows.splice(40); // another window deleted rows 20..1

    await list.loadMore();
    await vi.waitFor(() => expect(list.stats.value.count).toBe(40));
    expect(list.entries.value).toHaveLength(50);
    expect(list.hasMore.value).toBe(false);
  });

  it("replaces rows loaded with loadMore by the first page on the next refresh", async () => {
    const backend = createHistoryBackend(makeRows(120));
    const list = useHistoryList({ client: backend.client });
    await list.refresh();
    await list.loadMore();
    expect(list.entries.value).toHaveLength(100);
    await list.refresh();
    expect(list.entries.value).toHaveLength(50);
  });

  it("lets concurrent refreshes share one load", async () => {
    const backend = createHistoryBackend(makeRows(3));
    const list = useHistoryList({ client: backend.client });
    const first = list.refresh();
    const second = list.refresh();
    expect(second).toBe(first);
    expect(await first).toBe(true);
    expect(backend.callsOf("get_history_page")).toHaveLength(1);
    expect(backend.callsOf("get_history_stats")).toHaveLength(1);
  });

  it("keeps what it showed and reports the normalised failure when a load fails", async () => {
    const backend = createHistoryBackend(makeRows(3));
    const client: HistoryClient = { ...backend.client };
    const list = useHistoryList({ client });
    await list.refresh();

    client.getHistoryStats = () =>
      Promise.reject({ code: "DB_OPERATION_FAILED", message_key: "errors.database", message: "磁盘已满", retryable: true });
    expect(await list.refresh()).toBe(false);
    expect(list.loadError.value).toEqual({
      code: "DB_OPERATION_FAILED",
      message_key: "errors.database",
      message: "磁盘已满",
      retryable: true,
    });
    expect(ids(list.entries.value)).toEqual([3, 2, 1]);
    expect(list.stats.value.count).toBe(3);
    expect(list.isRefreshing.value).toBe(false);

    list.clearLoadError();
    expect(list.loadError.value).toBeNull();
  });

  it("drops a further page that a refresh overtook", async () => {
    const backend = createHistoryBackend(makeRows(120));
    const list = useHistoryList({ client: backend.client });
    await list.refresh();
    const slowPage = deferred<HistoryEntry[]>();
    const client = backend.client;
    const original = client.getHistoryPage;
    client.getHistoryPage = () => slowPage.promise;
    const more = list.loadMore();
    client.getHistoryPage = original;
    expect(list.isLoadingMore.value).toBe(true);

    await list.refresh();
    expect(list.isLoadingMore.value).toBe(false);
    slowPage.resolve(makeRows(50, 70));
    expect(await more).toBe(false);
    expect(list.entries.value).toHaveLength(50);
  });
});

describe("useHistoryList deletion and clearing", () => {
  it("lowers the count at once and then takes count and size from the back end", async () => {
    const backend = createHistoryBackend(makeRows(3));
    const client: HistoryClient = { ...backend.client };
    const list = useHistoryList({ client });
    await list.refresh();
    const statsBefore = list.stats.value;

    const statsAnswer = deferred<HistoryStats>();
    client.getHistoryStats = () => statsAnswer.promise;
    expect(await list.deleteEntry(2)).toBe(true);
    expect(ids(list.entries.value)).toEqual([3, 1]);
    expect(list.stats.value).toEqual({ count: 2, size: statsBefore.size });
    expect(list.deletingId.value).toBeNull();

    statsAnswer.resolve({ count: 2, size: 17 });
    await vi.waitFor(() => expect(list.stats.value).toEqual({ count: 2, size: 17 }));
  });

  it("counts a row already deleted elsewhere as deleted", async () => {
    const backend = createHistoryBackend(makeRows(2));
    const list = useHistoryList({ client: backend.client });
    await list.refresh();
    backend.rows.splice(0, 1);

    expect(await list.deleteEntry(2)).toBe(true);
    expect(ids(list.entries.value)).toEqual([1]);
  });

  it("keeps the row when the deletion fails", async () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    const backend = createHistoryBackend(makeRows(2));
    const client: HistoryClient = { ...backend.client, deleteHistoryEntry: () => Promise.reject("数据库已锁定") };
    const list = useHistoryList({ client });
    await list.refresh();

    expect(await list.deleteEntry(2)).toBe(false);
    expect(ids(list.entries.value)).toEqual([2, 1]);
    expect(list.stats.value.count).toBe(2);
    expect(list.deletingId.value).toBeNull();
  });

  it("starts no second change while one runs, and drops the loads in flight", async () => {
    const backend = createHistoryBackend(makeRows(120));
    const client: HistoryClient = { ...backend.client };
    const list = useHistoryList({ client });
    await list.refresh();

    const slowPage = deferred<HistoryEntry[]>();
    client.getHistoryPage = () => slowPage.promise;
    const more = list.loadMore();
    const deletion = deferred<boolean>();
    client.deleteHistoryEntry = () => deletion.promise;

    const first = list.deleteEntry(120);
    expect(list.isLoadingMore.value).toBe(false);
    expect(list.deletingId.value).toBe(120);
    expect(list.isMutating.value).toBe(true);
    expect(await list.deleteEntry(119)).toBe(false);
    expect(await list.clearAll()).toBe(false);
    expect(await list.loadMore()).toBe(false);

    slowPage.resolve(makeRows(50, 70));
    expect(await more).toBe(false);
    deletion.resolve(true);
    expect(await first).toBe(true);
    expect(list.entries.value).toHaveLength(49);
  });

  it("does not stay refreshing when a refresh started during a deletion is dropped", async () => {
    const backend = createHistoryBackend(makeRows(5));
    const client: HistoryClient = { ...backend.client };
    const list = useHistoryList({ client });
    await list.refresh();

    const deletion = deferred<boolean>();
    client.deleteHistoryEntry = () => deletion.promise;
    const removing = list.deleteEntry(5);
    const slowPage = deferred<HistoryEntry[]>();
    client.getHistoryPage = () => slowPage.promise;
    const refreshing = list.refresh();
    expect(list.isRefreshing.value).toBe(true);

    deletion.resolve(true);
    expect(await removing).toBe(true);
    expect(list.isRefreshing.value).toBe(false);
    slowPage.resolve(makeRows(5));
    expect(await refreshing).toBe(false);
    expect(ids(list.entries.value)).toEqual([4, 3, 2, 1]);
    // A new refresh is not held back by the dropped one.
    client.getHistoryPage = backend.client.getHistoryPage;
    expect(await list.refresh()).toBe(true);
  });

  it("empties the list and the statistics when the whole history is deleted", async () => {
    const backend = createHistoryBackend(makeRows(3));
    const list = useHistoryList({ client: backend.client });
    await list.refresh();

    expect(await list.clearAll()).toBe(true);
    expect(list.entries.value).toEqual([]);
    expect(list.stats.value).toEqual({ count: 0, size: 0 });
    expect(list.isClearing.value).toBe(false);
    expect(backend.rows).toEqual([]);
  });

  it("reports a failed clearing and keeps the history", async () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    const backend = createHistoryBackend(makeRows(3));
    const list = useHistoryList({ client: { ...backend.client, clearHistory: () => Promise.reject(new Error("x")) } });
    await list.refresh();
    expect(await list.clearAll()).toBe(false);
    expect(list.entries.value).toHaveLength(3);
    expect(list.isClearing.value).toBe(false);
  });

  it("ignores every answer once disposed", async () => {
    const backend = createHistoryBackend(makeRows(3));
    const client: HistoryClient = { ...backend.client };
    const list = useHistoryList({ client });
    const page = deferred<HistoryEntry[]>();
    client.getHistoryPage = () => page.promise;
    const refreshing = list.refresh();

    list.dispose();
    expect(list.isRefreshing.value).toBe(false);
    page.resolve(makeRows(3));
    expect(await refreshing).toBe(false);
    expect(list.entries.value).toEqual([]);
    expect(await list.refresh()).toBe(false);
    expect(await list.deleteEntry(1)).toBe(false);
  });
});

describe("history display forms", () => {
  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [1536, "1.5 KB"],
    [1024 * 1024 - 1, "1024.0 KB"],
    [3_145_728, "3.00 MB"],
  ])("formats a size of %i as %s", (size, text) => {
    expect(formatHistorySize(size)).toBe(text);
  });

  it("writes a row's time as local month, day, hour and minute, and keeps a text that is no date", () => {
    const zh = formatHistoryTime("2026-12-14T03:25:12Z", "zh-CN");
    const en = formatHistoryTime("2026-12-14T03:25:12Z", "en");
    const local = new Date("2026-12-14T03:25:12Z");
    const two = (n: number) => String(n).padStart(2, "0");
    for (const text of [zh, en]) {
      expect(text).toContain(two(local.getMinutes()));
      expect(text).not.toContain("2026");
      expect(text).not.toContain(":12");
    }
    expect(en).toContain(`${two(local.getMonth() + 1)}/${two(local.getDate())}`);
    expect(formatHistoryTime("yesterday-ish", "zh-CN")).toBe("yesterday-ish");
    // A locale outside the two interface languages writes the Chinese form.
    expect(formatHistoryTime("2026-12-14T03:25:12Z", "fr")).toBe(zh);
  });
});
