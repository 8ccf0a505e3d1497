import { createPinia } from "pinia";
import { createApp, type App as VueApp } from "vue";
import App from "./App.vue";
import { backendClient } from "./api/backendClient";
import { isDesktopRuntime } from "./api/runtime";
import { createAppI18n } from "./i18n";
import { createAppRouter } from "./router";
import { waitForStartupStatus } from "./startup/startupStatus";

export const STARTUP_ERROR_HASH = "#/startup-error";

/** The page's entry: waits for the back end to start, then mounts the window's view. */
export async function bootstrapApp(mountTarget: string | Element = "#app"): Promise<VueApp> {
  if (isDesktopRuntime()) {
    const status = await waitForStartupStatus(() => backendClient.getStartupStatus());
    // Set before the router exists, so that it starts on the error view whatever window this is.
    if (status.status === "failed") window.location.hash = STARTUP_ERROR_HASH;
  }

  const app = createApp(App);
  app.use(createPinia());
  const router = createAppRouter();
  app.use(router);
  app.use(createAppI18n());

  await router.isReady();
  app.mount(mountTarget);
  return app;
}
