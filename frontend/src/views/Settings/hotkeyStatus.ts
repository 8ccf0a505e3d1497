// Whether another program holds Alt+Space, as the back end last said: asked once, then
// followed through "hotkey-status-changed" (the grab is retried while it is refused).
import { onBeforeUnmount, onMounted, ref, type Ref } from "vue";
import { backendClient, type BackendClient } from "@/api/backendClient";
import { createEventSubscription } from "@/api/eventSubscription";
import type { HotkeyStatus } from "@/api/types";

export type HotkeyStatusClient = Pick<BackendClient, "getHotkeyStatus" | "listenHotkeyStatusChanged">;

function heldIn(status: HotkeyStatus | null | undefined): boolean {
  return status?.alt_space_held_elsewhere === true;
}

export function useHotkeyStatus(client: HotkeyStatusClient = backendClient): { altSpaceHeldElsewhere: Ref<boolean> } {
  const altSpaceHeldElsewhere = ref(false);
  // An event that arrives while the first answer is on its way is newer than that answer.
  let heardEvent = false;
  const subscription = createEventSubscription(client.listenHotkeyStatusChanged, (status: HotkeyStatus) => {
    heardEvent = true;
    altSpaceHeldElsewhere.value = heldIn(status);
  });

  onMounted(async () => {
    try {
      // Listening first, so that no change between the answer and the listener is missed.
      await subscription.install();
      const status = await client.getHotkeyStatus();
      if (!heardEvent) altSpaceHeldElsewhere.value = heldIn(status);
    } catch {
      // Without a back end (or an older one) there is nothing to warn about.
    }
  });
  onBeforeUnmount(() => subscription.dispose());

  return { altSpaceHeldElsewhere };
}
