import { describe, expect, it, vi } from "vitest";
import { flushPromises } from "@vue/test-utils";
import type { AppPreferences } from "@/api/types";
import { DEFAULT_PREFERENCES, usePreferencesEditor } from "@/views/Settings/preferencesEditor";
import { commandError, toastLog } from "./fixtures";

interface Deferred {
  resolve: (value: unknown) => void;
  reject: (reason: unknown) => void;
}

const STORED: AppPreferences = {
  theme: "light",
  primary_target: "ja",
  secondary_target: "ko",
  locale: "en",
  hotkey_double_copy: false,
  hotkey_alt_space: true,
};

// A client whose calls wait until the test settles them, in any order.
function controlledClient() {
  const saves: Array<{ record: AppPreferences } & Deferred> = [];
  const loads: Deferred[] = [];
  const client = {
    getAppPreferences: vi.fn(
      () => new Promise<AppPreferences>((resolve, reject) => loads.push({ resolve: resolve as Deferred["resolve"], reject })),
    ),
    saveAppPreferences: vi.fn(
      (record: AppPreferences) =>
        new Promise<null>((resolve, reject) => saves.push({ record, resolve: resolve as Deferred["resolve"], reject })),
    ),
  };
  return { client, saves, loads };
}

function createEditor(runtime = true) {
  const { client, saves, loads } = controlledClient();
  const { toasts, notify } = toastLog();
  const applied: AppPreferences[] = [];
  const editor = usePreferencesEditor({
    apply: (record) => applied.push(record),
    messages: { notInRuntime: () => "not in runtime", saveFailed: (description) => `保存失败：${description}` },
    client,
    runtimeAvailable: () => runtime,
    notify,
  });
  return { editor, client, saves, loads, toasts, applied };
}

describe("preferences save queue", () => {
  it("shows a change at once and sends saves one after another, in order", async () => {
    const { editor, client, saves, applied } = createEditor();
    void editor.patchAndSave({ hotkey_double_copy: false }, "first");
    void editor.patchAndSave({ hotkey_alt_space: false }, "second");

    expect(editor.preferences.value.hotkey_double_copy).toBe(false);
    expect(editor.preferences.value.hotkey_alt_space).toBe(false);
    expect(applied).toHaveLength(2);
    await flushPromises();
    // The second save waits for the first one to settle.
    expect(client.saveAppPreferences).toHaveBeenCalledTimes(1);
    expect(saves[0].record).toMatchObject({ hotkey_double_copy: false, hotkey_alt_space: true });

    saves[0].resolve(null);
    await flushPromises();
    expect(client.saveAppPreferences).toHaveBeenCalledTimes(2);
    expect(saves[1].record).toMatchObject({ hotkey_double_copy: false, hotkey_alt_space: false });
  });

  it("announces only the newest save", async () => {
    const { editor, saves, toasts } = createEditor();
    const first = editor.patchAndSave({ theme: "light" }, "first");
    const second = editor.patchAndSave({ theme: "dark" }, "second");
    await flushPromises();
    saves[0].resolve(null);
    await flushPromises();
    saves[1].resolve(null);
    expect(await first).toBe(true);
    expect(await second).toBe(true);
    expect(toasts).toEqual([["info", "second"]]);
  });

  it("shows no error when a failing save is followed by a succeeding one", async () => {
    const { editor, client, saves, toasts } = createEditor();
    const first = editor.patchAndSave({ hotkey_double_copy: false }, "hotkeys saved");
    const second = editor.patchAndSave({ hotkey_double_copy: true }, "hotkeys saved");
    await flushPromises();
    saves[0].reject(commandError("DB_OPERATION_FAILED", "database is locked"));
    await flushPromises();
    saves[1].resolve(null);

    expect(await first).toBe(false);
    expect(await second).toBe(true);
    expect(toasts).toEqual([["info", "hotkeys saved"]]);
    // An older failure is not reverted either: nothing is reloaded.
    expect(client.getAppPreferences).not.toHaveBeenCalled();
    expect(editor.preferences.value.hotkey_double_copy).toBe(true);
  });

  it("reloads the stored record after the newest save fails, then names the failure", async () => {
    const { editor, saves, loads, toasts, applied } = createEditor();
    const done = editor.patchAndSave({ primary_target: "fr" }, "saved");
    await flushPromises();
    saves[0].reject(commandError("DB_OPERATION_FAILED", "database is locked"));
    await flushPromises();
    expect(editor.preferences.value.primary_target).toBe("fr");
    loads[0].resolve(STORED);

    expect(await done).toBe(false);
    expect(editor.preferences.value).toEqual(STORED);
    expect(applied.at(-1)).toEqual(STORED);
    expect(toasts).toEqual([["error", "保存失败：database is locked"]]);
  });

  it("keeps the optimistic record when the reload after a failed save fails too", async () => {
    const { editor, saves, loads, toasts } = createEditor();
    const done = editor.patchAndSave({ secondary_target: "de" }, "saved");
    await flushPromises();
    saves[0].reject("[EVENT_EMIT_FAILED] 广播失败");
    await flushPromises();
    loads[0].reject(new Error("offline"));
    expect(await done).toBe(false);
    expect(editor.preferences.value.secondary_target).toBe("de");
    expect(toasts).toEqual([["error", "保存失败：广播失败"]]);
  });

  it("drops a failed save's reload when a newer save was queued meanwhile", async () => {
    const { editor, saves, loads, toasts } = createEditor();
    void editor.patchAndSave({ theme: "light" }, "a");
    await flushPromises();
    saves[0].reject(commandError("X", "x"));
    await flushPromises();
    void editor.patchAndSave({ locale: "en" }, "b");
    loads[0].resolve(STORED);
    await flushPromises();
    expect(editor.preferences.value).toMatchObject({ theme: "light", locale: "en", primary_target: "zh-CN" });
    saves[1].resolve(null);
    await flushPromises();
    expect(toasts).toEqual([["info", "b"]]);
  });

  it("is saving from the first queued save until the last one ends", async () => {
    const { editor, saves } = createEditor();
    void editor.patchAndSave({ theme: "light" }, "a");
    void editor.patchAndSave({ theme: "dark" }, "b");
    expect(editor.isSaving.value).toBe(true);
    await flushPromises();
    saves[0].resolve(null);
    await flushPromises();
    expect(editor.isSaving.value).toBe(true);
    saves[1].resolve(null);
    await flushPromises();
    expect(editor.isSaving.value).toBe(false);
  });

  it("sends the whole default record on reset", async () => {
    const { editor, saves, toasts } = createEditor();
    void editor.patchAndSave({ primary_target: "ja" }, "saved");
    await flushPromises();
    saves[0].resolve(null);
    const done = editor.replaceAndSave({ ...DEFAULT_PREFERENCES }, () => "已恢复默认设置");
    await flushPromises();
    expect(saves[1].record).toEqual(DEFAULT_PREFERENCES);
    saves[1].resolve(null);
    expect(await done).toBe(true);
    expect(toasts.at(-1)).toEqual(["info", "已恢复默认设置"]);
  });

  it("outside the desktop shell shows the change, says so and sends nothing", async () => {
    const { editor, client, toasts } = createEditor(false);
    expect(await editor.patchAndSave({ theme: "light" }, "saved")).toBe(false);
    expect(editor.preferences.value.theme).toBe("light");
    expect(client.saveAppPreferences).not.toHaveBeenCalled();
    expect(toasts).toEqual([["error", "not in runtime"]]);
    expect(await editor.load()).toBe(false);
    expect(client.getAppPreferences).not.toHaveBeenCalled();
  });

  it("ends pending saves silently once disposed", async () => {
    const { editor, saves, toasts, applied } = createEditor();
    const done = editor.patchAndSave({ theme: "light" }, "saved");
    await flushPromises();
    editor.dispose();
    saves[0].reject(commandError("X", "x"));
    expect(await done).toBe(false);
    expect(toasts).toEqual([]);
    expect(applied).toHaveLength(1);
  });
});

describe("preferences load", () => {
  it("shows the loaded record and applies a copy", async () => {
    const { editor, loads, applied, toasts } = createEditor();
    const done = editor.load();
    expect(editor.isLoading.value).toBe(true);
    loads[0].resolve(STORED);
    expect(await done).toBe(true);
    expect(editor.isLoading.value).toBe(false);
    expect(editor.preferences.value).toEqual(STORED);
    expect(applied).toEqual([STORED]);
    expect(toasts).toEqual([]);
  });

  it("keeps only the newest load's result", async () => {
    const { editor, loads } = createEditor();
    const older = editor.load();
    const newer = editor.load();
    loads[1].resolve(STORED);
    expect(await newer).toBe(true);
    loads[0].resolve({ ...STORED, theme: "dark" });
    expect(await older).toBe(false);
    expect(editor.preferences.value.theme).toBe("light");
  });

  it("describes a failed load and keeps the shown record", async () => {
    const { editor, loads } = createEditor();
    const done = editor.load();
    loads[0].reject("[DB_OPERATION_FAILED] 无法打开数据库");
    expect(await done).toBe(false);
    expect(editor.loadError.value).toBe("无法打开数据库");
    expect(editor.preferences.value).toEqual(DEFAULT_PREFERENCES);
    expect(editor.isLoading.value).toBe(false);
  });
});
