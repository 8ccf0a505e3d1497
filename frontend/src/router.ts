import { createRouter, createWebHashHistory, type RouteRecordRaw } from "vue-router";

const placeholder = () => import("./views/PlaceholderView.vue");

export const routes: RouteRecordRaw[] = [
  { path: "/main", name: "Main", component: placeholder, props: { view: "MainTranslator" } },
  { path: "/settings", name: "Settings", component: () => import("./views/Settings.vue") },
  { path: "/history", name: "History", component: placeholder, props: { view: "HistoryAndLogs" } },
  { path: "/logs", name: "Logs", component: placeholder, props: { view: "LogsWindow" } },
  { path: "/about", name: "About", component: placeholder, props: { view: "AboutWindow" } },
  { path: "/permissions", name: "Permissions", component: placeholder, props: { view: "PermissionGuide" } },
  { path: "/startup-error", name: "StartupError", component: () => import("./views/StartupError.vue") },
];

export function createAppRouter() {
  return createRouter({ history: createWebHashHistory(), routes });
}
