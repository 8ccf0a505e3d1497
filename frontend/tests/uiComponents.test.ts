import { describe, expect, it } from "vitest";
import { flushPromises, mount } from "@vue/test-utils";
import { defineComponent, h, ref } from "vue";
import { Button } from "@/components/ui/button";
import { Dialog, DialogContent, DialogDescription, DialogTitle } from "@/components/ui/dialog";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "@/components/ui/select";
import { cn } from "@/lib/utils";

describe("styled components", () => {
  it("lets a later utility class win over a conflicting variant class", () => {
    expect(cn("px-4 py-2", "px-2")).toBe("py-2 px-2");
    const wrapper = mount(Button, { props: { variant: "destructive", class: "w-full" }, slots: { default: "Go" } });
    expect(wrapper.element.tagName).toBe("BUTTON");
    expect(wrapper.classes()).toEqual(expect.arrayContaining(["bg-destructive-solid", "w-full"]));
  });

  it("marks an open dialog for the window's adaptive sizing", async () => {
    const Host = defineComponent({
      setup: () => () =>
        h(Dialog, { open: true }, () =>
          h(DialogContent, null, () => [h(DialogTitle, null, () => "Title"), h(DialogDescription, null, () => "Text")]),
        ),
    });
    const wrapper = mount(Host, { attachTo: document.body });
    await flushPromises();
    const content = document.querySelector("[data-adaptive-window-overlay]");
    expect(content?.getAttribute("data-state")).toBe("open");
    expect(content?.textContent).toContain("Title");
    wrapper.unmount();
  });

  // The opener is clicked without taking the focus (as in web views that focus no button on
  // a click): the switch that had it must not get it back, nor an opener of an earlier time.
  describe("a dialog that closes gives the focus back to what opened it", () => {
    const Host = defineComponent({
      setup() {
        const open = ref(false);
        return () =>
          h("div", [
            h("button", { id: "switch", role: "switch" }, "switch"),
            h("button", { id: "opener", onClick: () => (open.value = true) }, "open"),
            h("textarea", { id: "box" }),
            h(Dialog, { open: open.value, "onUpdate:open": (value: boolean) => (open.value = value) }, () =>
              h(DialogContent, null, () => [
                h(DialogTitle, null, () => "Title"),
                h(DialogDescription, null, () => "Text"),
                h("input", { id: "field" }),
              ]),
            ),
          ]);
      },
    });

    async function settle() {
      await flushPromises();
      await new Promise((resolve) => setTimeout(resolve, 10));
      await flushPromises();
    }

    async function escape() {
      const target = document.activeElement ?? document.body;
      target.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true }));
      await settle();
    }

    it("after Escape, to the button clicked to open it, not to the switch that had the focus", async () => {
      const wrapper = mount(Host, { attachTo: document.body });
      const byId = (id: string) => document.getElementById(id) as HTMLElement;
      byId("switch").focus();
      byId("opener").dispatchEvent(new MouseEvent("click", { bubbles: true }));
      await settle();
      expect(byId("field").closest("[data-adaptive-window-overlay]")).not.toBeNull();
      expect(document.activeElement).not.toBe(byId("switch"));
      await escape();
      expect(document.querySelector("[data-adaptive-window-overlay]")).toBeNull();
      expect(document.activeElement).toBe(byId("opener"));
      wrapper.unmount();
    });

    it("after a dialog the page opened by itself, to what had the focus, and nowhere when nothing had it", async () => {
      const wrapper = mount(Host, { attachTo: document.body });
      const byId = (id: string) => document.getElementById(id) as HTMLElement;
      // Opened by the page itself, as after a load or a provider check: no click.
      const open = async () => {
        (wrapper.findComponent(Dialog).vm.$emit as (e: string, v: boolean) => void)("update:open", true);
        await settle();
      };
      byId("box").focus();
      await open();
      await escape();
      expect(document.activeElement).toBe(byId("box"));

      (document.activeElement as HTMLElement).blur();
      await open();
      await escape();
      expect(document.activeElement).toBe(document.body);
      wrapper.unmount();
    });
  });

  it("mounts a list's items only while the list is open", async () => {
    const Host = defineComponent({
      props: { open: Boolean },
      setup: (props) => () =>
        h(Select, { modelValue: "b", open: props.open }, () => [
          h(SelectTrigger, null, () => h(SelectValue, null, () => "Bee")),
          h(SelectContent, null, () =>
            ["a", "b", "c"].map((value) => h(SelectItem, { key: value, value, "data-testid": `item-${value}` }, () => value)),
          ),
        ]),
    });
    const wrapper = mount(Host, { props: { open: false }, attachTo: document.body });
    await flushPromises();
    expect(wrapper.findAllComponents(SelectItem)).toHaveLength(0);
    expect(wrapper.text()).toContain("Bee");
    await wrapper.setProps({ open: true });
    await flushPromises();
    expect(document.querySelectorAll("[data-testid^=item-]")).toHaveLength(3);
    await wrapper.setProps({ open: false });
    await flushPromises();
    expect(wrapper.findAllComponents(SelectItem)).toHaveLength(0);
    wrapper.unmount();
  });
});
