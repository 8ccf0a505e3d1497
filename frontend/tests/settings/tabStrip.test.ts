import { describe, expect, it } from "vitest";
import { mount } from "@vue/test-utils";
import ModelField from "@/views/Settings/ModelField.vue";
import { EDGE_FADE_PX, hiddenEdges, scrollLeftToReveal, wheelScroll } from "@/views/Settings/tabStrip";

// A strip 300 px wide over 1000 px of tabs.
const strip = (scrollLeft: number) => ({ scrollLeft, clientWidth: 300, scrollWidth: 1000 });

describe("the provider tab strip", () => {
  it.each([
    ["at the start", 0, { before: false, after: true }],
    ["in the middle", 350, { before: true, after: true }],
    ["at the end", 700, { before: true, after: false }],
    ["a pixel short of the end (rounding)", 699.5, { before: true, after: false }],
  ])("hides tabs %s", (_name, scrollLeft, edges) => {
    expect(hiddenEdges(strip(scrollLeft))).toEqual(edges);
  });

  it("hides nothing when the tabs fit", () => {
    expect(hiddenEdges({ scrollLeft: 0, clientWidth: 300, scrollWidth: 300 })).toEqual({ before: false, after: false });
  });

  it.each([
    ["a tab in view stays put", 100, 200, 250, 100],
    ["a tab past the end comes in, clear of the fade", 0, 900, 960, 960 - 300 + EDGE_FADE_PX],
    ["the last tab goes to the very end", 0, 940, 1000, 700],
    ["a tab before the start comes in, clear of the fade", 500, 400, 450, 400 - EDGE_FADE_PX],
    ["the first tab goes to the very start", 500, 0, 80, 0],
    ["a tab under the end's fade comes clear of it", 0, 200, 290, 290 - 300 + EDGE_FADE_PX],
  ])("%s", (_name, scrollLeft, start, end, expected) => {
    expect(scrollLeftToReveal(strip(scrollLeft), start, end)).toBe(expected);
  });

  it("shows a tab wider than the strip from its start", () => {
    expect(scrollLeftToReveal(strip(0), 400, 800)).toBe(400 - EDGE_FADE_PX);
  });

  it.each([
    ["a wheel turn down scrolls towards the end", 0, { deltaX: 0, deltaY: 100, deltaMode: 0 }, 100],
    ["a wheel turn up scrolls towards the start", 350, { deltaX: 0, deltaY: -100, deltaMode: 0 }, -100],
    ["a wheel counting lines", 0, { deltaX: 0, deltaY: 3, deltaMode: 1 }, 48],
    ["a turn up at the start is the page's", 0, { deltaX: 0, deltaY: -100, deltaMode: 0 }, null],
    ["a turn down at the end is the page's", 700, { deltaX: 0, deltaY: 100, deltaMode: 0 }, null],
    ["a sideways gesture scrolls the strip by itself", 0, { deltaX: 80, deltaY: 10, deltaMode: 0 }, null],
  ])("%s", (_name, scrollLeft, event, expected) => {
    expect(wheelScroll(strip(scrollLeft), event)).toBe(expected);
  });

  it("leaves the wheel to the page when the tabs fit", () => {
    expect(wheelScroll({ scrollLeft: 0, clientWidth: 300, scrollWidth: 300 }, { deltaX: 0, deltaY: 100, deltaMode: 0 })).toBeNull();
  });
});

describe("the model field", () => {
  function field() {
    return mount(ModelField, {
      props: {
        id: "providerModel",
        label: "Model",
        placeholder: "",
        fetchLabel: "Fetch",
        suggestions: ["model-a"],
        disabled: false,
        fetchDisabled: false,
        fetching: false,
        testidPrefix: "provider",
        modelValue: "glm-4-flash",
      },
      attachTo: document.body,
    });
  }

  it.each([
    ["Ctrl+A", { key: "a", ctrlKey: true }, true],
    ["Ctrl+A with Caps Lock", { key: "A", ctrlKey: true }, true],
    ["Cmd+A", { key: "a", metaKey: true }, true],
    ["Ctrl+Shift+A", { key: "A", ctrlKey: true, shiftKey: true }, false],
    ["a plain a", { key: "a" }, false],
  ])("%s selects the whole text: %s", async (_name, keys, selects) => {
    const wrapper = field();
    const input = wrapper.get<HTMLInputElement>('[data-testid="provider-model-input"]');
    input.element.setSelectionRange(3, 3);
    const event = new KeyboardEvent("keydown", { ...keys, bubbles: true, cancelable: true });
    input.element.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(selects);
    expect([input.element.selectionStart, input.element.selectionEnd]).toEqual(selects ? [0, 11] : [3, 3]);
    wrapper.unmount();
  });
});
