// What a window's page holds stays across a long hide: the program as a user runs it (no
// automation), driven by keyboard through the X server. The about window counts presses on
// its version towards the developer mode, the settings window keeps the provider chosen, its
// fetched models and its test result. What a page shows is read as a user copies it.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";

import {
  makeProfile,
  requestClose,
  showFromTray,
  sleep,
  startDirect,
  trayMenu,
  trayOf,
  visibleWindows,
  waitFor,
  waitForMainWindow,
  xdotool,
} from "./lib/harness.mjs";
import { clipboardText, keepPicture, offerClipboard, settledPicture } from "./lib/desktop.mjs";
import { startLoopbackServer } from "./lib/loopback.mjs";

// The hide the pages must outlive: longer than any delay after which a hidden page could
// have been let go.
const hideMs = 60000;

// Keys typed into the focused window, as a user types them.
const keys = (...names) => xdotool("key", "--delay", "60", ...names);

// The text of the focused window's page, as a user copies all of it (Ctrl+A, then Ctrl+C:
// Ctrl let go in between, so no double copy), read back from the clipboard.
async function pageText() {
  await keys("ctrl+a", "ctrl+c");
  return clipboardText();
}

// The settings page's line of its last connection test: the status and the time it took,
// which no other test gives alike.
const testResultLine = (text) => /HTTP 200 \| \d+ms/.exec(text ?? "")?.[0];

async function startProvider() {
  const provider = { requests: [] };
  const listening = await startLoopbackServer((request, response, body) => {
    provider.requests.push(`${request.method} ${request.url}`);
    response.writeHead(200, { "content-type": "application/json" });
    if (request.method === "GET") {
      response.end(JSON.stringify({ data: [{ id: "kept-model-b" }, { id: "kept-model-a" }] }));
    } else {
      response.end(JSON.stringify({ choices: [{ message: { content: "pong" } }] }));
    }
    void body;
  });
  return Object.assign(provider, listening);
}

describe("windows hidden a long time", { timeout: 240000 }, () => {
  let app;
  let bus;
  let menu;
  let provider;

  before(async () => {
    provider = await startProvider();
    app = startDirect(makeProfile("long-hide"));
    await waitForMainWindow(app);
    ({ bus, menu } = await trayOf(app.pid));
  });
  after(async () => {
    await app?.stop();
    provider?.server.close();
  });

  // Shows the window of a tray item and gives it the keyboard focus; its id and its picture
  // once its page has drawn and holds still, ready for the keys.
  async function shown(item, title) {
    const id = await showFromTray(bus, menu, item, title);
    await xdotool("windowfocus", "--sync", id);
    return { id, picture: await settledPicture(id) };
  }
  async function hide(id, title) {
    await requestClose(id);
    await waitFor(`the window "${title}" hidden`, async () => (await visibleWindows(title)).length === 0);
  }
  const hasLogsItem = async () => (await trayMenu(bus, menu)).some((item) => item.label === "日志");

  it("keeps the about window's presses and the settings window's provider, models and test result", async () => {
    // Six of the seven presses on the version that turn the developer mode on.
    const about = await shown("关于", "关于");
    await keys("Tab", ...Array(6).fill("space"));
    await hide(about.id, "关于");

    // The second provider chosen in the translation tab, given a key, a model and this
    // test's address, its models fetched and the connection tested.
    const settings = await shown("打开设置", "Settings");
    await keys("Tab", "Right", "Tab", "Tab", "Right", "Tab", "Tab", "Tab");
    await xdotool("type", "--delay", "20", "sk-long-hide");
    await keys("Tab");
    await xdotool("type", "--delay", "20", "kept-model-a");
    await keys("Tab", "Tab", "ctrl+a");
    await xdotool("type", "--delay", "20", `http://127.0.0.1:${provider.port}/v1`);
    await keys("shift+Tab", "space");
    await waitFor("the models fetched", () => provider.requests.includes("GET /v1/models"), 20000);
    await keys("Tab", "Tab", "Tab", "space");
    await waitFor("the connection tested", () => provider.requests.includes("POST /v1/chat/completions"), 20000);
    const before = await waitFor("the test result in the page", async () => {
      const text = await pageText();
      return testResultLine(text) ? text : undefined;
    }, 30000);
    await hide(settings.id, "Settings");
    assert.equal(await hasLogsItem(), false, "six presses leave the developer mode off");

    await sleep(hideMs);

    await shown("关于", "关于");
    await keys("space");
    await waitFor("the developer mode on after the seventh press", hasLogsItem, 10000);
    const again = await shown("打开设置", "Settings");
    // The copy before the hide is still on the clipboard: another program takes it first, so
    // that what is read is the page's copy of now.
    const othersCopy = "copied in another program";
    const endOffer = await offerClipboard(othersCopy);
    const after = await waitFor("the page's text copied", async () => {
      const text = await pageText();
      return text !== null && text !== othersCopy ? text : undefined;
    }, 30000);
    endOffer();
    keepPicture("settings-after-hide", again.id, again.picture);
    // A page loaded again would show the general tab, nothing of this provider and no test
    // result. What may have gone meanwhile: the notices of the fetch and of the test.
    const texts = `\n--- before the hide:\n${before}\n--- after it:\n${after}`;
    assert.ok(after.includes(testResultLine(before)), `the settings window shows the test result it showed before the hide${texts}`);
    const lines = (text) => text.split("\n").map((line) => line.trim()).filter((line) => line !== "");
    const lost = lines(before).filter((line) => !lines(after).includes(line));
    const notice = /^已从 .+ 获取 \d+ 个模型$|^.+ 连接成功$/;
    assert.deepEqual(lost.filter((line) => !notice.test(line)), [], `the settings window shows all it showed before the hide${texts}`);
    await hide(again.id, "Settings");

    assert.deepEqual(provider.requests.filter((r) => r.startsWith("GET")), ["GET /v1/models"], "nothing fetched again");
  });
});
