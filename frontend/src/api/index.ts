export { backendClient, createBackendClient, type BackendClient } from "./backendClient";
export { normalizeCommandError, describeError, withReason } from "./errors";
export { buildSecretChange } from "./secretChange";
export { createEventSubscription, type EventSubscription } from "./eventSubscription";
export { isDesktopRuntime } from "./runtime";
export type * from "./types";
