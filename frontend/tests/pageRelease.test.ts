import { afterEach, describe, expect, it, vi } from "vitest";
import { holdPageWhile } from "@/bridge/pageRelease";
import { installFakeIpc, removeFakeIpc } from "./support/fakeIpc";

afterEach(() => removeFakeIpc());

describe("holding the page from release", () => {
  it("answers the shell's question with whether any hold still holds", () => {
    const ipc = installFakeIpc("settings");
    let editing = false;
    let saving = false;
    const stopEditing = holdPageWhile(() => editing);
    const stopSaving = holdPageWhile(() => saving);
    const holdsWork = vi.mocked(ipc.window.setReleaseCheck).mock.lastCall![0]!;

    expect(holdsWork()).toBe(false);
    saving = true;
    expect(holdsWork()).toBe(true);
    editing = true;
    saving = false;
    expect(holdsWork()).toBe(true);
    stopEditing();
    expect(holdsWork()).toBe(false);
    saving = true;
    stopSaving();
    expect(holdsWork()).toBe(false);
  });

  it("is a no-op outside the desktop shell", () => {
    const stop = holdPageWhile(() => true);
    expect(stop).not.toThrow();
  });
});
