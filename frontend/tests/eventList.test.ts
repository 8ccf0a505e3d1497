import { afterEach, describe, expect, it } from "vitest";
import { createBackendClient } from "@/api/backendClient";
import { onCurrentWindowMoved, onCurrentWindowScaleChanged } from "@/bridge/window";
import events from "@/lib/events.json";
import { createFakeIpc, installFakeIpc, removeFakeIpc } from "./support/fakeIpc";

// events.json names each event the back end sends and the shape of its payload: a JSON type,
// or an object's members in order. The back end's suites hold the file to what it sends.
describe("the event list", () => {
  afterEach(removeFakeIpc);

  it("names every event the page listens for", async () => {
    const ipc = createFakeIpc();
    const client = createBackendClient(() => ipc);
    const listeners = Object.entries(client).filter(([name]) => name.startsWith("listen"));
    for (const [, listen] of listeners) await (listen as (handler: () => void) => Promise<unknown>)(() => {});
    const windowIpc = installFakeIpc();
    await onCurrentWindowMoved(() => {});
    await onCurrentWindowScaleChanged(() => {});

    const listened = [...ipc.listenedEvents(), ...windowIpc.listenedEvents()];
    expect(listened).toHaveLength(listeners.length + 2);
    expect(new Set(listened).size).toBe(listened.length);
    for (const name of listened) expect(Object.keys(events)).toContain(name);
  });

  it("gives every payload as a JSON type or an object's members", () => {
    for (const [name, shape] of Object.entries(events)) {
      if (Array.isArray(shape)) {
        expect(shape.length, name).toBeGreaterThan(0);
        expect(new Set(shape).size, name).toBe(shape.length);
      } else {
        expect(["string", "boolean", "number"], name).toContain(shape);
      }
    }
  });
});
