import { afterEach, describe, expect, it, vi } from "vitest";
import { flushPromises, mount, type VueWrapper } from "@vue/test-utils";
import { createAppI18n } from "@/i18n";
import HistoryAndLogs from "@/views/HistoryAndLogs.vue";
import { createHistoryBackend, makeRow, makeRows } from "./support/fakeHistoryBackend";
import { installFakeIpc, removeFakeIpc, type FakeIpc } from "./support/fakeIpc";
import { collectToasts, toastTexts } from "./support/toasts";
import { resetVisibility, setVisibility } from "./support/visibility";

let wrapper: VueWrapper | null = null;

afterEach(() => {
  wrapper?.unmount();
  wrapper = null;
  removeFakeIpc();
  resetVisibility();
});

function connect(backend: ReturnType<typeof createHistoryBackend>): FakeIpc {
  const ipc = installFakeIpc("history");
  ipc.invoke.mockImplementation((command, args) => backend.handle(command, args));
  return ipc;
}

async function mountView(props: Record<string, unknown> = {}, locale = "zh-CN") {
  wrapper = mount(HistoryAndLogs, { props, attachTo: document.body, global: { plugins: [createAppI18n(locale)] } });
  await flushPromises();
  return wrapper;
}

const cards = (view: VueWrapper) => view.findAll('[data-testid="history-entry"]');

async function openStorageTab(view: VueWrapper) {
  await view.get('[data-testid="tab-storage"]').trigger("mousedown", { button: 0 });
  await flushPromises();
}

describe("HistoryAndLogs", () => {
  it("calls nothing outside the desktop shell", async () => {
    const view = await mountView();
    expect(view.get('[data-testid="history-empty"]').text()).toBe("暂无翻译历史");
    window.dispatchEvent(new Event("focus"));
    await flushPromises();
    expect(window.__ZARVI_IPC__).toBeUndefined();
  });

  it("shows the first 50 rows with load-more, and all 120 after two more pages", async () => {
    const backend = createHistoryBackend(makeRows(120));
    connect(backend);
    const view = await mountView();
    expect(cards(view)).toHaveLength(50);

    const loadMore = view.get('[data-testid="history-load-more"]');
    expect(loadMore.text()).toBe("加载更多");
    await loadMore.trigger("click");
    await flushPromises();
    await view.get('[data-testid="history-load-more"]').trigger("click");
    await flushPromises();
    expect(cards(view)).toHaveLength(120);
    expect(view.find('[data-testid="history-load-more"]').exists()).toBe(false);
  });

  it("goes back to the first page when the window is focused or shown again, not while hidden", async () => {
    const backend = createHistoryBackend(makeRows(120));
    connect(backend);
    const view = await mountView();
    await view.get('[data-testid="history-load-more"]').trigger("click");
    await flushPromises();
    expect(cards(view)).toHaveLength(100);

    window.dispatchEvent(new Event("focus"));
    await flushPromises();
    expect(cards(view)).toHaveLength(50);

    const pagesBefore = backend.callsOf("get_history_page").length;
    setVisibility("hidden");
    await flushPromises();
    expect(backend.callsOf("get_history_page")).toHaveLength(pagesBefore);
    setVisibility("visible");
    await flushPromises();
    expect(backend.callsOf("get_history_page")).toHaveLength(pagesBefore + 1);

    view.unmount();
    wrapper = null;
    window.dispatchEvent(new Event("focus"));
    await flushPromises();
    expect(backend.callsOf("get_history_page")).toHaveLength(pagesBefore + 1);
  });

  it("expands one row at a time and shows its texts as text, never as markup", async () => {
    const hostile = '<img src=x onerror="window.__owned = 1">';
    const backend = createHistoryBackend([
      makeRow(2, { source_text: hostile, translated_text: `第一行\n<b>第二行</b>`, model: null, provider: null }),
      makeRow(1),
    ]);
    connect(backend);
    const view = await mountView();
    const [first, second] = cards(view);

    expect(first!.get('[data-testid="history-source"]').text()).toBe(hostile);
    expect(first!.find("img").exists()).toBe(false);
    expect(first!.find('[data-testid="history-provider"]').exists()).toBe(false);
    expect(second!.get('[data-testid="history-provider"]').text()).toBe("openai");
    expect(second!.text()).toContain("en → zh-CN");

    await first!.trigger("click");
    const translation = first!.get('[data-testid="history-translation"]');
    expect(translation.element.textContent).toBe("第一行\n<b>第二行</b>");
    expect(translation.find("b").exists()).toBe(false);
    expect(first!.find('[data-testid="history-model"]').exists()).toBe(false);

    await second!.trigger("click");
    expect(first!.find('[data-testid="history-details"]').exists()).toBe(false);
    expect(second!.get('[data-testid="history-model"]').text()).toBe("模型: gpt-4o-mini");

    // The chevron toggles too, without the click also reaching the card.
    await second!.get('[data-testid="history-toggle"]').trigger("click");
    expect(second!.find('[data-testid="history-details"]').exists()).toBe(false);
  });

  it("shows a creation time that is not a date as it came", async () => {
    connect(createHistoryBackend([makeRow(1, { created_at: "not-a-date" })]));
    const view = await mountView();
    expect(view.get('[data-testid="history-time"]').text()).toBe("not-a-date");
  });

  it("deletes the expanded row, collapses it and says so, also when it was already gone", async () => {
    const backend = createHistoryBackend(makeRows(3));
    connect(backend);
    const toasts = collectToasts();
    const view = await mountView();
    await cards(view)[0]!.trigger("click");
    backend.rows.splice(0, 1); // deleted from another window meanwhile

    await view.get('[data-testid="history-delete"]').trigger("click");
    await flushPromises();
    expect(cards(view).map((card) => card.attributes("data-entry-id"))).toEqual(["2", "1"]);
    expect(view.find('[data-testid="history-details"]').exists()).toBe(false);
    expect(toastTexts(toasts)).toEqual([["info", "已删除"]]);
  });

  it("keeps the row and shows the failure toast when the deletion fails", async () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    const backend = createHistoryBackend(makeRows(2));
    const ipc = connect(backend);
    const toasts = collectToasts();
    const view = await mountView({}, "en");
    await cards(view)[0]!.trigger("click");
    ipc.invoke.mockImplementation((command, args) =>
      command === "delete_history_entry" ? Promise.reject({ code: "DB_OPERATION_FAILED", message: "locked" }) : backend.handle(command, args),
    );

    await view.get('[data-testid="history-delete"]').trigger("click");
    await flushPromises();
    expect(cards(view)).toHaveLength(2);
    expect(view.find('[data-testid="history-details"]').exists()).toBe(true);
    expect(toastTexts(toasts)).toEqual([["error", "Failed to delete"]]);
  });

  it("shows the statistics, disables clearing an empty history and clears without asking", async () => {
    const backend = createHistoryBackend([makeRow(1, { source_text: "abc", translated_text: "你好" })]);
    connect(backend);
    const toasts = collectToasts();
    const view = await mountView();
    await openStorageTab(view);

    expect(view.get('[data-testid="history-count"]').text()).toBe("1 条");
    expect(view.get('[data-testid="history-size"]').text()).toBe("5 B");
    const clear = view.get('[data-testid="history-clear"]');
    expect(clear.attributes("disabled")).toBeUndefined();
    await clear.trigger("click");
    await flushPromises();

    expect(backend.rows).toEqual([]);
    expect(view.get('[data-testid="history-count"]').text()).toBe("0 条");
    expect(view.get('[data-testid="history-clear"]').attributes("disabled")).toBeDefined();
    expect(toastTexts(toasts)).toEqual([["info", "历史记录已全部删除"]]);
  });

  it("tells when clearing failed", async () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    const backend = createHistoryBackend(makeRows(2));
    const ipc = connect(backend);
    const toasts = collectToasts();
    const view = await mountView();
    ipc.invoke.mockImplementation((command, args) =>
      command === "clear_history" ? Promise.reject("busy") : backend.handle(command, args),
    );
    await openStorageTab(view);
    await view.get('[data-testid="history-clear"]').trigger("click");
    await flushPromises();
    expect(view.get('[data-testid="history-count"]').text()).toBe("2 条");
    expect(toastTexts(toasts)).toEqual([["error", "删除历史记录失败"]]);
  });

  it("copies a translation and reports a clipboard failure", async () => {
    connect(createHistoryBackend(makeRows(1)));
    const toasts = collectToasts();
    const writeClipboard = vi.fn(async (_text: string) => undefined);
    const view = await mountView({ writeClipboard });
    await cards(view)[0]!.trigger("click");

    await view.get('[data-testid="history-copy"]').trigger("click");
    await flushPromises();
    expect(writeClipboard).toHaveBeenCalledWith("译文 1");
    expect(view.find('[data-testid="history-details"]').exists()).toBe(true);

    vi.spyOn(console, "error").mockImplementation(() => undefined);
    writeClipboard.mockRejectedValueOnce(new Error("denied"));
    await view.get('[data-testid="history-copy"]').trigger("click");
    await flushPromises();
    expect(toastTexts(toasts)).toEqual([
      ["info", "已复制"],
      ["error", "复制失败"],
    ]);
  });

  it("shows a load failure in a dialog whose retry loads again", async () => {
    const backend = createHistoryBackend(makeRows(2));
    const ipc = connect(backend);
    ipc.invoke.mockImplementation((command, args) =>
      command === "get_history_stats"
        ? Promise.reject({ code: "DB_OPERATION_FAILED", message_key: "errors.database", message: "<i>磁盘</i>错误" })
        : backend.handle(command, args),
    );
    const view = await mountView();
    const dialog = document.querySelector('[data-slot="dialog-content"]');
    expect(dialog?.textContent).toContain("读取失败");
    expect(dialog?.textContent).toContain("<i>磁盘</i>错误");
    expect(dialog?.querySelector("i")).toBeNull();
    expect(cards(view)).toHaveLength(0);

    ipc.invoke.mockImplementation((command, args) => backend.handle(command, args));
    (document.querySelector('[data-testid="history-load-error-retry"]') as HTMLElement).click();
    await flushPromises();
    expect(cards(view)).toHaveLength(2);
    await vi.waitFor(() => expect(document.querySelector('[data-slot="dialog-content"]')).toBeNull());
  });

  it("closes the load-error dialog on cancel without loading again", async () => {
    const backend = createHistoryBackend(makeRows(2));
    const ipc = connect(backend);
    ipc.invoke.mockImplementation((command, args) =>
      command === "get_history_page" ? Promise.reject("boom") : backend.handle(command, args),
    );
    await mountView();
    const pages = backend.callsOf("get_history_page").length;
    (document.querySelector('[data-testid="history-load-error-cancel"]') as HTMLElement).click();
    await flushPromises();
    await vi.waitFor(() => expect(document.querySelector('[data-slot="dialog-content"]')).toBeNull());
    expect(backend.callsOf("get_history_page")).toHaveLength(pages);
  });

  it("shows the loading overlay while the first page loads", async () => {
    const backend = createHistoryBackend(makeRows(1));
    const ipc = installFakeIpc("history");
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    ipc.invoke.mockImplementation(async (command, args) => {
      await gate;
      return backend.handle(command, args);
    });
    const view = await mountView();
    expect(view.get('[data-testid="history-loading"]').text()).toBe("正在读取...");
    release();
    await flushPromises();
    expect(view.find('[data-testid="history-loading"]').exists()).toBe(false);
  });
});
