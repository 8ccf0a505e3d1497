// What a window's page holds stays across a long hide: the program as a user runs it (no
// automation), driven by keyboard through the X server. The about window counts presses on
// its version towards the developer mode, the settings window keeps the provider chosen, its
// fetched models and its test result.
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
import { differingPixels, keepPicture, settledPicture } from "./lib/desktop.mjs";
import { startLoopbackServer } from "./lib/loopback.mjs";

// The hide the pages must outlive: longer than any delay after which a hidden page could
// have been let go.
const hideMs = 60000;

// Keys typed into the focused window, as a user types them.
const keys = (...names) => xdotool("key", "--delay", "60", ...names);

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
  // once its page has drawn and holds still.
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
    const before = await settledPicture(settings.id, settings.picture);
    await hide(settings.id, "Settings");
    assert.equal(await hasLogsItem(), false, "six presses leave the developer mode off");

    await sleep(hideMs);

    await shown("关于", "关于");
    await keys("space");
    await waitFor("the developer mode on after the seventh press", hasLogsItem, 10000);
    const again = await shown("打开设置", "Settings");
    keepPicture("settings-before-hide", settings.id, before);
    keepPicture("settings-after-hide", again.id, again.picture);
    // What may differ: a notice of the test that has gone meanwhile, the provider strip's
    // scroll bar, which shows for a moment after a show. A page loaded again would show the
    // general tab, nothing of this provider, and no result: most of the window.
    const changed = differingPixels(before, again.picture) / (before.length / 3);
    assert.ok(changed < 0.03, `the settings window shows what it showed before the hide (${(changed * 100).toFixed(1)} % differs)`);
    await hide(again.id, "Settings");

    assert.deepEqual(provider.requests.filter((r) => r.startsWith("GET")), ["GET /v1/models"], "nothing fetched again");
  });
});
