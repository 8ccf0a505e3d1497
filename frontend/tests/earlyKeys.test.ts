import { afterEach, describe, expect, it } from "vitest";
import { installEarlyKeyHold, takeEarlyKeys } from "@/lib/earlyKeys";

function type(key: string, mods: KeyboardEventInit = {}): KeyboardEvent {
  const event = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...mods });
  (document.activeElement ?? document.body).dispatchEvent(event);
  return event;
}

afterEach(() => {
  takeEarlyKeys();
  document.body.innerHTML = "";
});

describe("the keys typed before a view is ready", () => {
  it("are held while no text field has the focus, and handed over once", () => {
    installEarlyKeyHold();
    const typed = ["h", "é", " ", "🔑"].map((key) => type(key));
    expect(typed.every((event) => event.defaultPrevented)).toBe(true);
    expect(takeEarlyKeys()).toBe("hé 🔑");
    expect(takeEarlyKeys()).toBe("");
    expect(type("x").defaultPrevented).toBe(false);
  });

  it("leave commands, named keys and a focused text field alone", () => {
    installEarlyKeyHold();
    const passed = [
      type("c", { ctrlKey: true }),
      type("a", { metaKey: true }),
      type("x", { altKey: true }),
      type("Enter"),
      type("Tab"),
      type("k", { isComposing: true }),
    ];
    expect(passed.some((event) => event.defaultPrevented)).toBe(false);
    const field = document.createElement("textarea");
    document.body.append(field);
    field.focus();
    expect(type("q").defaultPrevented).toBe(false);
    expect(takeEarlyKeys()).toBe("");
  });
});
