import { describe, expect, it } from "vitest";
import { createBackendClient } from "@/api/backendClient";
import { commandNames, commandRuns } from "@/lib/commands";
import { createFakeIpc } from "./support/fakeIpc";

describe("the command list", () => {
  it("names exactly the commands the client invokes, each by one method", async () => {
    const ipc = createFakeIpc();
    const client = createBackendClient(() => ipc);
    const methods = Object.entries(client).filter(([name]) => !name.startsWith("listen"));
    for (const [, method] of methods) await (method as () => Promise<unknown>)();

    const invoked = ipc.invoke.mock.calls.map(([name]) => name);
    expect(invoked).toHaveLength(methods.length);
    expect(new Set(invoked).size).toBe(invoked.length);
    expect([...invoked].sort()).toEqual([...commandNames].sort());
  });

  it("says for every command where the shell runs it", () => {
    for (const name of commandNames) expect(["ui", "task"]).toContain(commandRuns[name]);
  });
});
