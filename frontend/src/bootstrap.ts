import { createPinia } from "pinia";
import { createApp, type App as VueApp } from "vue";
import App from "./App.vue";
import { backendClient } from "./api/backendClient";
import { isDesktopRuntime } from "./api/runtime";
import { createAppI18n } from "./i18n";
import { takeEarlyKeys } from "./lib/earlyKeys";
import { createAppRouter, routes } from "./router";
import type { RouteRecordRaw } from "vue-router";
import { waitForStartupStatus } from "./startup/startupStatus";

export const STARTUP_ERROR_HASH = "#/startup-error";

/**
 * Starts loading the view module of the route in `hash`, and answers that load, or null
 * when no route has that path. The module loader keeps what it loaded, so the router's
 * own load of the view later finds it there. A failed load is left to the router.
 */
export function preloadRouteView(hash: string, table: readonly RouteRecordRaw[] = routes): Promise<unknown> | null {
  const path = hash.replace(/^#/, "").split("?")[0];
  const route = table.find((candidate) => candidate.path === path);
  const load = route?.component;
  if (typeof load !== "function") return null;
  try {
    return Promise.resolve((load as () => unknown)()).catch(() => undefined);
  } catch {
    return null;
  }
}

/** The page's entry: waits for the back end to start, then mounts the window's view. */
export async function bootstrapApp(mountTarget: string | Element = "#app"): Promise<VueApp> {
  if (isDesktopRuntime()) {
    // The view loads while the page waits for the status, not after it.
    void preloadRouteView(window.location.hash);
    const status = await waitForStartupStatus(() => backendClient.getStartupStatus());
    // Set before the router exists, so that it starts on the error view whatever window this is.
    // That view has no text box for keys typed meanwhile, and its button takes Space itself.
    if (status.status === "failed") {
      takeEarlyKeys();
      window.location.hash = STARTUP_ERROR_HASH;
    }
  }

  const app = createApp(App);
  app.use(createPinia());
  const router = createAppRouter();
  app.use(router);
  app.use(createAppI18n());

  await router.isReady();
  app.mount(mountTarget);
  // The main view has taken the held keys as it mounted; whatever view this is, the hold
  // ends with the mount.
  takeEarlyKeys();
  return app;
}
