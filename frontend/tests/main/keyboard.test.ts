import { describe, expect, it } from "vitest";
import { isHideShortcut, isTranslateShortcut, type KeyPress } from "@/views/MainTranslator/keyboard";
import { fitTextarea, lineHeightOf } from "@/views/MainTranslator/textareaFit";

function key(name: string, modifiers: Partial<KeyPress> = {}): KeyPress {
  return { key: name, shiftKey: false, ctrlKey: false, altKey: false, metaKey: false, ...modifiers };
}

describe("keyboard rules", () => {
  it.each<[string, KeyPress, boolean]>([
    ["Enter", key("Enter"), true],
    ["Ctrl+Enter", key("Enter", { ctrlKey: true }), true],
    ["Meta+Enter", key("Enter", { metaKey: true }), true],
    ["Shift+Enter", key("Enter", { shiftKey: true }), false],
    ["Alt+Enter", key("Enter", { altKey: true }), false],
    ["Ctrl+Shift+Enter", key("Enter", { ctrlKey: true, shiftKey: true }), false],
    ["Ctrl+Meta+Enter", key("Enter", { ctrlKey: true, metaKey: true }), false],
    ["Enter confirming an input method's candidate", key("Enter", { isComposing: true }), false],
    ["Enter reported with key code 229", key("Enter", { keyCode: 229 }), false],
    ["a letter", key("a"), false],
  ])("%s translates: %s", (_name, press, expected) => {
    expect(isTranslateShortcut(press)).toBe(expected);
  });

  it.each<[string, KeyPress, boolean]>([
    ["Escape", key("Escape"), true],
    ["Shift+Escape", key("Escape", { shiftKey: true }), true],
    ["Escape cancelling an input method's candidate", key("Escape", { isComposing: true }), false],
    ["Enter", key("Enter"), false],
  ])("%s hides: %s", (_name, press, expected) => {
    expect(isHideShortcut(press)).toBe(expected);
  });
});

describe("fitTextarea", () => {
  function textarea(scrollHeight: number) {
    const element = document.createElement("textarea");
    Object.defineProperty(element, "scrollHeight", { configurable: true, get: () => scrollHeight });
    return element;
  }
  const view = (lineHeight: string) => ({ getComputedStyle: () => ({ lineHeight }) as CSSStyleDeclaration });

  it.each([
    ["short text", 90, "22px", "90px"],
    ["text longer than 20 lines", 900, "22px", "440px"],
    ["a fractional line height counts whole pixels", 900, "22.75px", "440px"],
    ["no computed line height", 900, "", "360px"],
    ["a line height of normal", 900, "normal", "360px"],
  ])("%s", (_name, scrollHeight, lineHeight, expected) => {
    const element = textarea(scrollHeight);
    element.style.height = "12px";
    fitTextarea(element, view(lineHeight));
    expect(element.style.height).toBe(expected);
  });

  it("measures with the height set to automatic", () => {
    const element = document.createElement("textarea");
    element.style.height = "500px";
    let seen = "";
    Object.defineProperty(element, "scrollHeight", { get: () => ((seen = element.style.height), 100) });
    fitTextarea(element, view("20px"));
    expect(seen).toBe("auto");
    expect(lineHeightOf(element, view("20px"))).toBe(20);
  });
});
