import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { afterEach, beforeAll, describe, expect, it } from "vitest";

// The desktop shell runs its copy guard at the start of every document of its pages; here it
// runs once in this file's page, as the shell runs it.
const script = join(dirname(fileURLToPath(import.meta.url)), "..", "..", "src", "platform", "linux", "copy_guard.js");

beforeAll(() => {
  new Function(readFileSync(script, "utf8"))();
});

afterEach(() => {
  document.body.innerHTML = "";
  document.getSelection()?.removeAllRanges();
});

function press(target: Element, init: KeyboardEventInit): boolean {
  const event = new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init });
  target.dispatchEvent(event);
  return event.defaultPrevented;
}

describe("the copy guard with nothing selected", () => {
  it.each<[string, KeyboardEventInit, boolean]>([
    ["Ctrl+C", { key: "c", ctrlKey: true }, true],
    ["Ctrl+Shift+C", { key: "C", ctrlKey: true, shiftKey: true }, true],
    ["Meta+C", { key: "c", metaKey: true }, true],
    ["Ctrl+C on a Cyrillic layout", { key: "с", ctrlKey: true, code: "KeyC" }, true],
    ["Ctrl+X", { key: "x", ctrlKey: true }, true],
    ["Ctrl+Insert", { key: "Insert", ctrlKey: true }, true],
    ["Shift+Delete", { key: "Delete", shiftKey: true }, true],
    ["C alone", { key: "c" }, false],
    ["Ctrl+Alt+C", { key: "c", ctrlKey: true, altKey: true }, false],
    ["Ctrl+V", { key: "v", ctrlKey: true }, false],
    ["Ctrl+A", { key: "a", ctrlKey: true }, false],
    ["Delete alone", { key: "Delete" }, false],
  ])("%s is stopped: %s", (_name, stroke, stopped) => {
    expect(press(document.body, stroke)).toBe(stopped);
  });
});

describe("the copy guard with a selection", () => {
  const copy = { key: "c", ctrlKey: true };

  it("lets a copy of text selected in a text box or on the page through, and stops one with a bare caret", () => {
    document.body.innerHTML = '<p id="p">Some page text</p><textarea id="t">source text</textarea>';
    const textarea = document.getElementById("t") as HTMLTextAreaElement;
    const paragraph = document.getElementById("p")!;

    textarea.focus();
    textarea.setSelectionRange(3, 3);
    expect(press(textarea, copy)).toBe(true);
    textarea.setSelectionRange(0, 6);
    expect(press(textarea, copy)).toBe(false);

    textarea.blur();
    expect(press(document.body, copy)).toBe(true);
    const range = document.createRange();
    range.selectNodeContents(paragraph);
    document.getSelection()!.addRange(range);
    expect(press(paragraph, copy)).toBe(false);
  });
});
