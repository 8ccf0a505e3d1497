import { createRouter, createWebHashHistory, type RouteRecordRaw } from "vue-router";

export const routes: RouteRecordRaw[] = [
  { path: "/main", name: "Main", component: () => import("./views/MainTranslator.vue") },
  { path: "/settings", name: "Settings", component: () => import("./views/Settings.vue") },
  { path: "/history", name: "History", component: () => import("./views/HistoryAndLogs.vue") },
  { path: "/logs", name: "Logs", component: () => import("./views/LogsWindow.vue") },
  { path: "/about", name: "About", component: () => import("./views/AboutWindow.vue") },
  { path: "/permissions", name: "Permissions", component: () => import("./views/PermissionGuide.vue") },
  { path: "/startup-error", name: "StartupError", component: () => import("./views/StartupError.vue") },
];

export function createAppRouter() {
  return createRouter({ history: createWebHashHistory(), routes });
}
