// Configuring a provider without touching a file: a custom OpenAI-compatible provider on
// 127.0.0.1 is added, given a key, asked for its models, tested and enabled through the
// settings page, then used from the main window.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { after, before, describe, it } from "node:test";

import { By } from "selenium-webdriver";

import {
  clickTrayItem,
  doubleCopy,
  inPage,
  mainTitle,
  makeProfile,
  sendKeys,
  sleep,
  startAutomated,
  trayMenu,
  trayOf,
  visibleWindows,
  waitFor,
  xdotool,
} from "./lib/harness.mjs";
import { screenshot } from "./lib/desktop.mjs";
import { releaseClipboard, setClipboard } from "./lib/clipboard.mjs";
import { deltaEvent, startLoopbackServer } from "./lib/loopback.mjs";

const key = "sk-e2e-settings-key";

async function startProvider() {
  const provider = { requests: [] };
  const listening = await startLoopbackServer((request, response, body) => {
    provider.requests.push({ method: request.method, url: request.url, auth: request.headers.authorization, body });
    if (request.method === "GET") {
      response.writeHead(200, { "content-type": "application/json" });
      response.end(JSON.stringify({ data: [{ id: "model-b" }, { id: "model-a" }] }));
      return;
    }
    const wantsStream = body.includes('"stream":true');
    if (!wantsStream) {
      response.writeHead(200, { "content-type": "application/json" });
      response.end(JSON.stringify({ choices: [{ message: { content: "pong" } }] }));
      return;
    }
    response.writeHead(200, { "content-type": "text/event-stream" });
    response.write(deltaEvent("Salut"));
    response.end("data: [DONE]\n\n");
  });
  return Object.assign(provider, listening);
}

describe("the settings window", { timeout: 180000 }, () => {
  let session;
  let windows;
  let provider;

  before(async () => {
    provider = await startProvider();
    session = await startAutomated(makeProfile("settings"));
    windows = await session.windows(["main", "settings", "history"]);
    await session.driver.switchTo().window(windows.get("settings"));
    await inPage(session.driver, `(done) => { window.__ZARVI_IPC__.invoke("show_settings_window", {}).then(done, done); }`);
  });
  after(async () => {
    await session?.stop();
    provider?.server.close();
    releaseClipboard();
  });

  const byTestId = (id) => By.css(`[data-testid="${id}"]`);
  async function element(id) {
    return waitFor(`the element ${id}`, async () => {
      const found = await session.driver.findElements(byTestId(id));
      return found.length ? found[0] : undefined;
    });
  }
  async function click(id) {
    await (await element(id)).click();
  }
  async function type(id, text) {
    const field = await element(id);
    await field.clear();
    await field.sendKeys(text);
  }

  it("adds a custom provider, stores its key in the keyring, lists its models, tests and enables it", async () => {
    await click("settings-tab-translation");
    await click("provider-add-button");
    await type("add-provider-name-input", "local-e2e");
    await type("add-provider-model-input", "test-model");
    await type("add-provider-base-url-input", `http://127.0.0.1:${provider.port}/v1/chat/completions`);
    await click("add-provider-submit");
    await waitFor("the new provider's tab", async () =>
      (await session.driver.findElements(byTestId("provider-tab-local-e2e"))).length > 0);
    // The new provider comes selected and scrolled into view at the strip's far end.
    const strip = await waitFor("the new tab in view", async () => {
      const geometry = await session.driver.executeScript(`
        const list = document.querySelector('[data-testid="provider-tab-list"]');
        const tab = document.querySelector('[data-testid="provider-tab-local-e2e"]');
        const [outer, inner] = [list.getBoundingClientRect(), tab.getBoundingClientRect()];
        return { selected: tab.getAttribute("data-state") === "active", inside: inner.left >= outer.left && inner.right <= outer.right,
                 before: list.hasAttribute("data-more-before"), after: list.hasAttribute("data-more-after"),
                 scrolls: list.scrollWidth > list.clientWidth };`);
      return geometry.selected && geometry.inside ? geometry : undefined;
    });
    assert.ok(!strip.scrolls || (strip.before && !strip.after), `a fade where more tabs follow: ${JSON.stringify(strip)}`);
    screenshot("provider-strip-after-adding");
    await click("provider-tab-local-e2e");

    await type("provider-api-key-input", key);
    await click("provider-save-button");
    const stored = await waitFor("the key in the keyring", () => {
      try {
        return execFileSync("secret-tool", ["lookup", "service", "com.halvek.zarvi-translator",
          "account", "translation-provider:local-e2e"]).toString() || undefined;
      } catch {
        return undefined;
      }
    });
    assert.equal(stored, key);
    const field = await element("provider-api-key-input");
    assert.equal(await field.getAttribute("value"), "", "the typed key is not kept in the page");

    await click("provider-fetch-models-button");
    const list = await waitFor("the model list request", () =>
      provider.requests.find((r) => r.method === "GET"));
    assert.equal(list.url, "/v1/models");
    assert.equal(list.auth, `Bearer ${key}`);
    // The fetched ids become the model field's suggestions.
    const offered = await waitFor("the fetched models in the page", async () => {
      const values = await session.driver.executeScript(
        "return [...document.querySelectorAll('#providerModel-suggestions option')].map((o) => o.value)");
      return values.includes("model-a") && values.includes("model-b") ? values : undefined;
    });
    assert.ok(offered.indexOf("model-a") < offered.indexOf("model-b"), JSON.stringify(offered));

    await click("provider-test-button");
    const result = await element("provider-test-result");
    await waitFor("a successful test", async () => (await result.getAttribute("data-success")) === "true");
    const shown = await result.getText();
    assert.ok(!shown.includes(key), "the test result never shows the key");

    await click("provider-enable-switch");
    await session.driver.switchTo().window(windows.get("main"));
    const status = await waitFor("the provider enabled", async () => {
      const answer = await inPage(session.driver, `(done) => {
        window.__ZARVI_IPC__.invoke("get_active_provider_status", {}).then(done, done);
      }`);
      return answer?.profile?.id === "local-e2e" ? answer : undefined;
    });
    assert.equal(status.configured, true);
  });

  it("Ctrl+A in the model field selects its text, so that typing replaces it", async () => {
    await session.driver.switchTo().window(windows.get("settings"));
    const field = await element("provider-model-input");
    await field.clear();
    // A prefix of the fetched models: the field's suggestion list opens under it.
    await field.sendKeys("model-");
    await sleep(500);
    screenshot("model-field-suggestions-open");
    // The keys as a keyboard sends them, through the X server to the focused window.
    const [settingsWindow] = await visibleWindows("Settings");
    await xdotool("windowfocus", "--sync", settingsWindow);
    await sendKeys("+Control_L", "+a", "-a", "-Control_L");
    await xdotool("type", "--delay", "40", "qwen");
    await waitFor("the typed text", async () => (await field.getAttribute("value")) === "qwen" || undefined, 5000)
      .catch(async () => assert.equal(await field.getAttribute("value"), "qwen", "typing replaced the selected text"));
  });

  it("the mouse wheel over the provider strip scrolls it", async () => {
    await session.driver.switchTo().window(windows.get("settings"));
    const list = await element("provider-tab-list");
    const scroll = () => session.driver.executeScript(
      "const list = document.querySelector('[data-testid=provider-tab-list]'); return [list.scrollLeft, window.scrollY]");
    const [left] = await scroll();
    assert.ok(left > 0, "the strip stands at its end after the new provider");
    await session.driver.actions().scroll(0, 0, 0, -200, list).perform();
    const [after, page] = await waitFor("the strip to scroll", async () => {
      const now = await scroll();
      return now[0] < left ? now : undefined;
    });
    assert.ok(after < left, `${left} -> ${after}`);
    screenshot("provider-strip-scrolled-back");
    assert.equal(page, 0, "the page stays");
  });

  it("translates with the new provider from the main window", async () => {
    // The copy happens in another application: none of ours may hold the focus.
    for (const label of ["settings", "main"]) {
      await session.driver.switchTo().window(windows.get(label));
      await inPage(session.driver, `(done) => { window.__ZARVI_IPC__.invoke("hide_window", {}).then(done, done); }`);
    }
    await waitFor("the main window to hide", async () => (await visibleWindows(mainTitle)).length === 0);
    await setClipboard("Hello");
    await doubleCopy();
    await waitFor("the translation", async () => {
      const text = await session.driver.executeScript(
        "return document.querySelector('[data-testid=result-text]')?.textContent ?? ''");
      return text === "Salut" ? true : undefined;
    }, 20000);
    const streamed = provider.requests.filter((r) => r.method === "POST" && r.body.includes('"stream":true'));
    assert.ok(streamed.some((r) => r.auth === `Bearer ${key}`), "the stored key is used");
  });

  it("keeps the dark theme's destructive buttons on a screenshot", async () => {
    await session.driver.switchTo().window(windows.get("main"));
    const stored = await inPage(session.driver, `(done) => { window.__ZARVI_IPC__.invoke("get_app_preferences", {}).then(done, done); }`);
    await inPage(session.driver, `(preferences, done) => {
      window.__ZARVI_IPC__.invoke("save_app_preferences", { preferences }).then(done, done); }`, { ...stored, theme: "dark" });
    // The history window, from the tray menu, with the row of the translation above.
    const { bus, menu } = await trayOf(session.pid);
    const history = (await trayMenu(bus, menu)).find((item) => item.label === "历史");
    await clickTrayItem(bus, menu, history.id);
    await session.driver.switchTo().window(windows.get("history"));
    await waitFor("the dark history page with its row", async () => {
      const [dark, rows] = await session.driver.executeScript(
        "return [document.documentElement.classList.contains('dark'), document.querySelectorAll('[data-testid=history-entry]').length]");
      if (dark && rows > 0) return true;
      throw new Error(`dark ${dark}, ${rows} rows, ${(await visibleWindows("历史")).length} history windows shown`);
    }, 20000);
    // The row opened, with its delete button.
    await session.driver.executeScript("document.querySelector('[data-testid=history-toggle]').click()");
    await element("history-delete");
    await sleep(500);
    screenshot("history-dark-delete");
    await click("tab-storage");
    await waitFor("the clear button", () => session.driver.executeScript(
      "const button = document.querySelector('[data-testid=history-clear]'); return button !== null && !button.disabled"));
    await sleep(500);
    screenshot("history-dark-clear-all");
    await session.driver.switchTo().window(windows.get("main"));
    await inPage(session.driver, `(preferences, done) => {
      window.__ZARVI_IPC__.invoke("save_app_preferences", { preferences }).then(done, done); }`, stored);
  });
});
