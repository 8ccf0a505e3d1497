import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mount } from "@vue/test-utils";
import Toaster from "@/components/Toaster.vue";
import { showToast } from "@/toast/toast";

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

describe("Toaster", () => {
  it("shows every toast for 2,400 ms from its own arrival", async () => {
    const wrapper = mount(Toaster);
    for (let i = 0; i < 10; i += 1) {
      showToast(`toast ${i}`, i % 2 ? "error" : "info");
      await vi.advanceTimersByTimeAsync(100);
    }
    expect(wrapper.findAll("[data-toast-type]")).toHaveLength(10);

    // The first arrived 1,000 ms ago; it leaves 1,400 ms from now, the last 900 ms after it.
    await vi.advanceTimersByTimeAsync(1_400);
    expect(wrapper.findAll("[data-toast-type]").map((t) => t.text())).not.toContain("toast 0");
    expect(wrapper.findAll("[data-toast-type]")).toHaveLength(9);
    await vi.advanceTimersByTimeAsync(900);
    expect(wrapper.findAll("[data-toast-type]")).toHaveLength(0);
    wrapper.unmount();
  });

  it("renders the message as text, in the error style for errors", async () => {
    const wrapper = mount(Toaster);
    const toast = showToast("<img src=x onerror=alert(1)>", "error");
    await vi.advanceTimersByTimeAsync(0);
    const element = wrapper.get('[data-toast-type="error"]');
    expect(element.text()).toBe("<img src=x onerror=alert(1)>");
    expect(element.find("img").exists()).toBe(false);
    expect(element.classes()).toContain("bg-destructive-solid");
    expect(showToast("next").id).toBe(toast.id + 1);
    wrapper.unmount();
  });

  it("loses toasts shown while no toaster is mounted", async () => {
    showToast("lost");
    const wrapper = mount(Toaster);
    await vi.advanceTimersByTimeAsync(0);
    expect(wrapper.findAll("[data-toast-type]")).toHaveLength(0);
    wrapper.unmount();
    showToast("after unmount");
    expect(wrapper.findAll("[data-toast-type]")).toHaveLength(0);
  });

  it("gives informational toasts the default type", () => {
    expect(showToast("hello").type).toBe("info");
  });
});
