import { vi } from "vitest";
import type { IpcEvent, IpcEventHandler, ZarviIpc } from "@/bridge/ipc";

type InvokeMock = ReturnType<typeof vi.fn<(command: string, args: Record<string, unknown>) => Promise<unknown>>>;

export interface FakeIpc extends ZarviIpc {
  invoke: InvokeMock;
  /** Delivers an event to every listener of that name. */
  emit(event: string, payload: unknown): void;
  /** Names of the events with a live listener, one entry per listener. */
  listenedEvents(): string[];
}

/** A stand-in for the shell's bridge; commands answer through `invoke`'s mock. */
export function createFakeIpc(label = "main"): FakeIpc {
  let nextId = 1;
  const listeners = new Map<number, { event: string; handler: IpcEventHandler }>();
  const ipc = {
    invoke: vi.fn(async (_command: string, _args: Record<string, unknown>): Promise<unknown> => null),
    listen: vi.fn(async (event: string, handler: IpcEventHandler) => {
      const id = nextId++;
      listeners.set(id, { event, handler });
      return id;
    }),
    unlisten: vi.fn((id: number) => {
      listeners.delete(id);
    }),
    window: { label, startDragging: vi.fn(async () => undefined) },
    process: { restart: vi.fn(async () => undefined), exit: vi.fn(async () => undefined) },
    updater: {
      check: vi.fn(async () => null),
      download: vi.fn(async () => null),
      install: vi.fn(async () => null),
      downloadAndInstall: vi.fn(async () => null),
    },
    openUrl: vi.fn(async () => undefined),
    emit(event: string, payload: unknown) {
      for (const [id, entry] of [...listeners]) {
        if (entry.event === event) entry.handler({ event, id, payload } satisfies IpcEvent);
      }
    },
    listenedEvents() {
      return [...listeners.values()].map((entry) => entry.event);
    },
  };
  return ipc as unknown as FakeIpc;
}

export function installFakeIpc(label = "main"): FakeIpc {
  const ipc = createFakeIpc(label);
  window.__ZARVI_IPC__ = ipc;
  return ipc;
}

export function removeFakeIpc(): void {
  delete window.__ZARVI_IPC__;
}
