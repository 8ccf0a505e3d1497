import { afterEach, describe, expect, it } from "vitest";
import { hasSelectedText, installCopyGuard, isClipboardWriteShortcut } from "@/lib/copyGuard";

type Stroke = Parameters<typeof isClipboardWriteShortcut>[0];
const key = (key: string, mods: Partial<Stroke> = {}): Stroke => ({
  key,
  code: "",
  ctrlKey: false,
  metaKey: false,
  altKey: false,
  shiftKey: false,
  ...mods,
});

afterEach(() => {
  document.body.innerHTML = "";
  document.getSelection()?.removeAllRanges();
});

describe("isClipboardWriteShortcut", () => {
  it.each([
    ["Ctrl+C", key("c", { ctrlKey: true }), true],
    ["Ctrl+Shift+C", key("C", { ctrlKey: true, shiftKey: true }), true],
    ["Meta+C", key("c", { metaKey: true }), true],
    ["Ctrl+C on a Cyrillic layout", key("с", { ctrlKey: true, code: "KeyC" }), true],
    ["Ctrl+X", key("x", { ctrlKey: true }), true],
    ["Ctrl+Insert", key("Insert", { ctrlKey: true }), true],
    ["Shift+Delete", key("Delete", { shiftKey: true }), true],
    ["C alone", key("c"), false],
    ["Ctrl+Alt+C", key("c", { ctrlKey: true, altKey: true }), false],
    ["Ctrl+V", key("v", { ctrlKey: true }), false],
    ["Delete alone", key("Delete"), false],
  ])("%s → %s", (_name, stroke, expected) => {
    expect(isClipboardWriteShortcut(stroke)).toBe(expected);
  });
});

describe("the copy guard", () => {
  function press(target: Element, init: KeyboardEventInit = { key: "c", ctrlKey: true }) {
    const event = new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init });
    target.dispatchEvent(event);
    return event.defaultPrevented;
  }

  it("blocks a copy with nothing selected and lets one with a selection through", () => {
    document.body.innerHTML = '<p id="p">Some page text</p><textarea id="t">source text</textarea>';
    const remove = installCopyGuard(window);
    const textarea = document.getElementById("t") as HTMLTextAreaElement;
    const paragraph = document.getElementById("p")!;

    textarea.focus();
    textarea.setSelectionRange(3, 3);
    expect(hasSelectedText(document)).toBe(false);
    expect(press(textarea)).toBe(true);

    textarea.setSelectionRange(0, 6);
    expect(hasSelectedText(document)).toBe(true);
    expect(press(textarea)).toBe(false);

    textarea.blur();
    expect(press(document.body)).toBe(true);
    const range = document.createRange();
    range.selectNodeContents(paragraph);
    document.getSelection()!.addRange(range);
    expect(press(paragraph)).toBe(false);

    document.getSelection()!.removeAllRanges();
    expect(press(document.body, { key: "a", ctrlKey: true })).toBe(false);
    remove();
    expect(press(document.body)).toBe(false);
  });
});
