import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { flushPromises } from "@vue/test-utils";
import type { App as VueApp } from "vue";
import type { AppPreferences } from "@/api/types";
import { bootstrapApp, preloadRouteView } from "@/bootstrap";
import { installEarlyKeyHold, takeEarlyKeys } from "@/lib/earlyKeys";
import { resetStartupStatusCacheForTests } from "@/startup/startupStatus";
import { installFakeIpc, removeFakeIpc, type FakeIpc } from "./support/fakeIpc";

const light: AppPreferences = {
  theme: "light",
  primary_target: "ja",
  secondary_target: "ko",
  locale: "en",
  hotkey_double_copy: true,
  hotkey_alt_space: true,
};

let app: VueApp | null = null;

function answer(ipc: FakeIpc, answers: Record<string, unknown | (() => unknown)>) {
  ipc.invoke.mockImplementation(async (command: string) => {
    if (!(command in answers)) throw `unexpected command ${command}`;
    const value = answers[command];
    return typeof value === "function" ? (value as () => unknown)() : value;
  });
}

async function start(hash: string): Promise<VueApp> {
  window.location.hash = hash;
  document.body.innerHTML = '<div id="app"></div>';
  app = await bootstrapApp();
  await flushPromises();
  await vi.dynamicImportSettled();
  await flushPromises();
  return app;
}

// The routes load their views lazily, and the first load of a view compiles it and its
// imports: on a busy machine that alone can take longer than a test may. Loaded once here,
// with room, the views come from the module cache in the tests.
beforeAll(async () => {
  await Promise.all([
    import("@/views/MainTranslator.vue"),
    import("@/views/Settings.vue"),
    import("@/views/HistoryAndLogs.vue"),
    import("@/views/AboutWindow.vue"),
    import("@/views/PermissionGuide.vue"),
    import("@/views/StartupError.vue"),
  ]);
}, 60_000);

beforeEach(() => {
  resetStartupStatusCacheForTests();
  document.documentElement.className = "";
  window.localStorage.clear();
});

afterEach(() => {
  app?.unmount();
  app = null;
  removeFakeIpc();
  window.location.hash = "";
});

describe("bootstrapApp", () => {
  it("mounts the window's own route once start-up is ready", async () => {
    const ipc = installFakeIpc("settings");
    answer(ipc, { get_startup_status: { status: "ready" }, get_app_preferences: light });
    await start("#/settings");

    expect(ipc.invoke.mock.calls[0]).toEqual(["get_startup_status", {}]);
    expect(document.querySelector("[data-view]")?.getAttribute("data-view")).toBe("Settings");
    expect(window.location.hash).toBe("#/settings");
    // The stored interface language (English here) is the page's language too.
    expect(document.documentElement.lang).toBe("en");
  });

  it("sends every window to the start-up error view when start-up failed", async () => {
    const ipc = installFakeIpc("history");
    answer(ipc, {
      get_startup_status: {
        status: "failed",
        error: { code: "DATABASE_INIT_FAILED", message: "数据库初始化失败", detail: "at /home/me/app.db\nlocked" },
      },
    });
    await start("#/history");

    expect(window.location.hash).toBe("#/startup-error");
    expect(document.querySelector('[data-testid="startup-message"]')?.textContent?.trim()).toBe("数据库初始化失败");
    expect(document.querySelector('[data-testid="startup-diagnostics"]')?.textContent).toContain("DATABASE_INIT_FAILED");
    expect(document.querySelector('[data-testid="startup-diagnostics"]')?.textContent).toContain("技术详情： at [path] locked");
    // A failed start-up has no preferences to read or follow.
    expect(ipc.invoke.mock.calls.map((c) => c[0])).toEqual(["get_startup_status"]);
    expect(ipc.listenedEvents()).toEqual([]);
  });

  // The main page holds keys typed while it starts; a failed start ends that hold, so that
  // Space presses the focused retry button.
  it("holds no key on the start-up error view", async () => {
    const ipc = installFakeIpc("main");
    answer(ipc, {
      get_startup_status: () => {
        const typed = new KeyboardEvent("keydown", { key: "x", bubbles: true, cancelable: true });
        document.body.dispatchEvent(typed);
        expect(typed.defaultPrevented).toBe(true);
        return { status: "failed", error: { code: "DATABASE_INIT_FAILED", message: "数据库初始化失败", detail: "" } };
      },
    });
    installEarlyKeyHold();
    await start("#/main");

    expect(window.location.hash).toBe("#/startup-error");
    const retry = [...document.querySelectorAll("button")].find((button) => button.textContent?.trim() === "重试")!;
    retry.focus();
    const space = new KeyboardEvent("keydown", { key: " ", bubbles: true, cancelable: true });
    retry.dispatchEvent(space);
    expect(space.defaultPrevented).toBe(false);
    expect(takeEarlyKeys()).toBe("");
  });

  it("mounts at once outside the desktop shell", async () => {
    await start("#/about");
    expect(document.querySelector('[data-testid="about-version"]')).not.toBeNull();
    expect(document.documentElement.classList.contains("dark")).toBe(true);
  });

  it("shows the empty frame for an address without a route", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    await start("#/nowhere");
    expect(warn).toHaveBeenCalledWith(expect.stringContaining("No match found"));
    expect(document.querySelector("[data-view]")).toBeNull();
    expect(document.querySelector("#app")?.children.length).toBe(1);
  });
});

describe("App frame", () => {
  it.each([
    ["#/main", "excluded", "overflow-y-auto"],
    ["#/history", "fit", "overflow-y-hidden"],
  ])("marks %s as %s", async (hash, state, overflow) => {
    const ipc = installFakeIpc();
    answer(ipc, { get_startup_status: { status: "ready" }, get_app_preferences: light, resize_adaptive_window: { capped: false } });
    await start(hash);
    const frame = document.querySelector("#app > div")!;
    expect(frame.getAttribute("data-adaptive-window")).toBe(state);
    expect(frame.classList.contains(overflow)).toBe(true);
  });

  it("lets a capped window scroll", async () => {
    const ipc = installFakeIpc();
    answer(ipc, { get_startup_status: { status: "ready" }, get_app_preferences: light, resize_adaptive_window: { capped: true } });
    await start("#/permissions");
    await vi.waitFor(() => expect(ipc.invoke.mock.calls.map((c) => c[0])).toContain("resize_adaptive_window"));
    await flushPromises();
    const frame = document.querySelector("#app > div")!;
    expect(frame.getAttribute("data-adaptive-window")).toBe("capped");
    expect(frame.classList.contains("overflow-y-auto")).toBe(true);
    expect(document.documentElement.getAttribute("data-adaptive-window")).toBe("capped");
  });
});

describe("App preferences", () => {
  it("starts dark and applies the preferences it reads", async () => {
    const ipc = installFakeIpc("main");
    let resolvePreferences!: (p: AppPreferences) => void;
    answer(ipc, {
      get_startup_status: { status: "ready" },
      get_app_preferences: () => new Promise<AppPreferences>((resolve) => (resolvePreferences = resolve)),
    });
    await start("#/main");
    expect(document.documentElement.classList.contains("dark")).toBe(true);

    resolvePreferences(light);
    await flushPromises();
    expect(document.documentElement.classList.contains("dark")).toBe(false);
    const i18n = app!.config.globalProperties.$i18n;
    expect(i18n.locale).toBe("en");
    const { preferencesStore } = await import("@/stores/preferences");
    const store = preferencesStore();
    expect([store.theme, store.primaryTarget, store.secondaryTarget, store.locale]).toEqual(["light", "ja", "ko", "en"]);
  });

  it("follows settings-changed, falling back to defaults for empty values", async () => {
    const ipc = installFakeIpc("history");
    answer(ipc, { get_startup_status: { status: "ready" }, get_app_preferences: light, resize_adaptive_window: { capped: false } });
    await start("#/history");
    expect(ipc.listenedEvents()).toContain("settings-changed");

    ipc.emit("settings-changed", { ...light, theme: "", locale: "fr", primary_target: "", secondary_target: "" });
    await flushPromises();
    const { preferencesStore } = await import("@/stores/preferences");
    const store = preferencesStore();
    expect(document.documentElement.classList.contains("dark")).toBe(true);
    expect([store.theme, store.primaryTarget, store.secondaryTarget, store.locale]).toEqual(["dark", "zh-CN", "en", "fr"]);
    expect(app!.config.globalProperties.$i18n.locale).toBe("fr");
  });

  it("lets the back end's locale win over the stored one", async () => {
    window.localStorage.setItem("app-locale", "en");
    const ipc = installFakeIpc("main");
    answer(ipc, { get_startup_status: { status: "ready" }, get_app_preferences: { ...light, locale: "zh-CN" } });
    await start("#/main");
    expect(app!.config.globalProperties.$i18n.locale).toBe("zh-CN");
  });

  it("keeps a newer change when the first read answers late", async () => {
    const ipc = installFakeIpc("main");
    let resolvePreferences!: (p: AppPreferences) => void;
    answer(ipc, {
      get_startup_status: { status: "ready" },
      get_app_preferences: () => new Promise<AppPreferences>((resolve) => (resolvePreferences = resolve)),
    });
    await start("#/main");
    ipc.emit("settings-changed", { ...light, theme: "light" });
    resolvePreferences({ ...light, theme: "dark" });
    await flushPromises();
    expect(document.documentElement.classList.contains("dark")).toBe(false);
  });

  it("logs and keeps its defaults when subscribing and reading fail", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const ipc = installFakeIpc("main");
    vi.mocked(ipc.listen).mockRejectedValue(new Error("refused"));
    answer(ipc, { get_startup_status: { status: "ready" }, get_app_preferences: () => Promise.reject("boom") });
    await start("#/main");

    expect(error).toHaveBeenCalledWith("Failed to listen for settings:", expect.any(Error));
    expect(error).toHaveBeenCalledWith("Failed to load settings:", "boom");
    expect(document.documentElement.classList.contains("dark")).toBe(true);
  });

  it("stops following settings when unmounted", async () => {
    const ipc = installFakeIpc("main");
    answer(ipc, { get_startup_status: { status: "ready" }, get_app_preferences: light });
    await start("#/main");
    expect(ipc.listenedEvents()).toContain("settings-changed");
    app!.unmount();
    app = null;
    expect(ipc.listenedEvents()).toEqual([]);
  });
});

describe("preloadRouteView", () => {
  it("starts the load of the route's own view and only that one", async () => {
    const main = vi.fn(async () => ({ default: "main view" }));
    const about = vi.fn(async () => ({ default: "about view" }));
    const table = [
      { path: "/main", name: "Main", component: main },
      { path: "/about", name: "About", component: about },
    ];
    const cases: Array<[string, number, number]> = [
      ["#/main", 1, 0],
      ["#/about", 1, 1],
      ["#/about?x=1", 1, 2],
      ["#/nothing", 1, 2],
      ["", 1, 2],
    ];
    for (const [hash, mainCalls, aboutCalls] of cases) {
      const loading = preloadRouteView(hash, table);
      expect(loading === null, hash).toBe(hash === "#/nothing" || hash === "");
      await loading;
      expect([main.mock.calls.length, about.mock.calls.length], hash).toEqual([mainCalls, aboutCalls]);
    }
  });

  it("leaves a failed load to the router", async () => {
    const failing = vi.fn(async () => {
      throw new Error("no module");
    });
    const throwing = vi.fn(() => {
      throw new Error("at once");
    });
    await expect(preloadRouteView("#/a", [{ path: "/a", component: failing }])).resolves.toBeUndefined();
    expect(preloadRouteView("#/b", [{ path: "/b", component: throwing }])).toBeNull();
  });
});
