import { describe, expect, it } from "vitest";
import { flushPromises, mount } from "@vue/test-utils";
import { defineComponent, h } from "vue";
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
