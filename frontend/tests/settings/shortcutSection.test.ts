import { afterEach, describe, expect, it } from "vitest";
import { flushPromises, mount, type VueWrapper } from "@vue/test-utils";
import { createAppI18n } from "@/i18n";
import ShortcutSettingsSection from "@/views/Settings/ShortcutSettingsSection.vue";
import { installFakeIpc, removeFakeIpc, type FakeIpc } from "../support/fakeIpc";

const wrappers: VueWrapper[] = [];

afterEach(() => {
  for (const wrapper of wrappers.splice(0)) wrapper.unmount();
  removeFakeIpc();
});

async function mountSection(locale: "zh-CN" | "en", status: () => unknown) {
  const ipc: FakeIpc = installFakeIpc("settings");
  ipc.invoke.mockImplementation(async (command) => {
    if (command === "get_hotkey_status") return status();
    throw `unknown command ${command}`;
  });
  const wrapper = mount(ShortcutSettingsSection, {
    props: { doubleCopy: true, altSpace: true, isSaving: false, isMac: false },
    global: { plugins: [createAppI18n(locale)] },
  });
  wrappers.push(wrapper);
  await flushPromises();
  return { ipc, wrapper };
}

const held = '[data-testid="hotkey-alt-space-held"]';

describe("the hotkey section while another program holds Alt+Space", () => {
  it.each([
    ["zh-CN", "Alt+Space 已被其他程序占用", "按 Alt+Space"],
    ["en", "Another program holds Alt+Space", "Press Alt+Space"],
  ] as const)("says so in %s in place of what the gesture does, and stops once it is free", async (locale, warning, claim) => {
    const { ipc, wrapper } = await mountSection(locale, () => ({ alt_space_held_elsewhere: true }));
    expect(wrapper.get(held).text()).toContain(warning);
    expect(wrapper.text()).not.toContain(claim);

    ipc.emit("hotkey-status-changed", { alt_space_held_elsewhere: false });
    await flushPromises();
    expect(wrapper.find(held).exists()).toBe(false);
    expect(wrapper.text()).toContain(claim);

    ipc.emit("hotkey-status-changed", { alt_space_held_elsewhere: true });
    await flushPromises();
    expect(wrapper.find(held).exists()).toBe(true);
  });

  it.each([
    ["a free Alt+Space", () => ({ alt_space_held_elsewhere: false })],
    ["a back end without the command", () => Promise.reject("unknown command")],
    ["an answer of another shape", () => null],
  ])("shows nothing for %s", async (_name, status) => {
    const { wrapper } = await mountSection("en", status);
    expect(wrapper.find(held).exists()).toBe(false);
    expect(wrapper.text()).toContain("Press Alt+Space");
  });

  it("keeps an event that overtakes the first answer", async () => {
    let answer: (value: unknown) => void = () => undefined;
    const { ipc, wrapper } = await mountSection("en", () => new Promise((resolve) => (answer = resolve)));
    ipc.emit("hotkey-status-changed", { alt_space_held_elsewhere: true });
    answer({ alt_space_held_elsewhere: false });
    await flushPromises();
    expect(wrapper.find(held).exists()).toBe(true);
  });

  it("stops listening when it goes", async () => {
    const { ipc, wrapper } = await mountSection("en", () => ({ alt_space_held_elsewhere: false }));
    expect(ipc.listenedEvents()).toContain("hotkey-status-changed");
    wrapper.unmount();
    wrappers.splice(0);
    expect(ipc.listenedEvents()).not.toContain("hotkey-status-changed");
  });
});
