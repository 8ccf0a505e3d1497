// The tray icon's menu, as a desktop panel sees it over D-Bus.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { after, before, describe, it } from "node:test";
import { promisify } from "node:util";

import {
  clickTrayItem,
  mainTitle,
  makeProfile,
  openTrayMenu,
  requestClose,
  sleep,
  startDirect,
  trayMenu,
  trayOf,
  visibleWindows,
  waitFor,
  waitForMainWindow,
  webProcessesOf,
} from "./lib/harness.mjs";

const run = promisify(execFile);

// The id of the window with this title once it is shown and its page painted: a web view
// without its page is one flat colour, the page paints more than one.
async function shownAndPainted(title) {
  const [id] = await waitFor(`the window "${title}"`, async () => {
    const ids = await visibleWindows(title);
    return ids.length === 1 ? ids : undefined;
  });
  await waitFor(`the page of "${title}" painted`, async () => {
    const { stdout } = await run("import", ["-window", id, "-format", "%k", "info:"]);
    return Number(stdout.trim()) > 1;
  });
  return id;
}

describe("the tray icon", () => {
  let app;
  let bus;
  let menu;

  before(async () => {
    app = startDirect(makeProfile("tray"));
    await waitForMainWindow(app);
    ({ bus, menu } = await trayOf(app.pid));
  });
  after(async () => {
    await app?.stop();
  });

  it("publishes its menu items in order", async () => {
    const items = await trayMenu(bus, menu);
    assert.deepEqual(items.map((item) => item.label), ["打开翻译窗口 (Alt+Space)", "打开设置", "历史", "关于", "退出"]);
  });

  it("runs the chosen item", async () => {
    const [mainId] = await visibleWindows(mainTitle);
    await requestClose(mainId);
    await waitFor("the main window to hide", async () => (await visibleWindows(mainTitle)).length === 0);
    const show = (await trayMenu(bus, menu)).find((item) => item.label.startsWith("打开翻译窗口"));
    await clickTrayItem(bus, menu, show.id);
    await waitFor("the main window to show again", async () => (await visibleWindows(mainTitle)).length === 1);
  });

  // Only the main page loads at start; every other window loads its page when shown, and
  // is painted once shown.
  it("shows a window's page on its first show", async () => {
    assert.equal((await visibleWindows("关于")).length, 0);
    const about = (await trayMenu(bus, menu)).find((item) => item.label === "关于");
    await clickTrayItem(bus, menu, about.id);
    const aboutId = await shownAndPainted("关于");
    await requestClose(aboutId);
    await waitFor("the about window to hide", async () => (await visibleWindows("关于")).length === 0);
  });

  // The windows of the menu's items get their pages as the menu opens, in the one web process
  // every page shares, so that the chosen one paints at once; nothing shows until the user
  // chooses, and the show loads nothing more.
  it("gets its windows' pages ready as its menu opens", async () => {
    const loads = (label) => app.output().split("\n").filter((line) => line.endsWith(`正在载入页面: ${label}`)).length;
    assert.deepEqual([loads("settings"), loads("history"), loads("about")], [0, 0, 1], "the about page since its show");
    await openTrayMenu(bus, menu);
    await waitFor("the settings and history pages loading", () => loads("settings") === 1 && loads("history") === 1);
    assert.deepEqual(await visibleWindows("历史"), [], "nothing shows before a choice");
    const history = (await trayMenu(bus, menu)).find((item) => item.label === "历史");
    await clickTrayItem(bus, menu, history.id);
    const historyId = await shownAndPainted("历史");
    await requestClose(historyId);
    await waitFor("the history window to hide", async () => (await visibleWindows("历史")).length === 0);
    // The show would have logged a load before its window painted.
    assert.deepEqual([loads("settings"), loads("history"), loads("about")], [1, 1, 1], "each page loaded once");
    assert.equal(webProcessesOf(app.pid).length, 1, "one web process for every page");
  });

  // WebKit drops a hidden view's copy of its page a few seconds after the hide; the first frame
  // of the next show is the view's flat background, and the page's own paint must follow.
  it("paints a window's page again on a show after a long hide", async () => {
    assert.equal((await visibleWindows("关于")).length, 0);
    await sleep(3000); // the hide's length is what this case is about
    const about = (await trayMenu(bus, menu)).find((item) => item.label === "关于");
    await clickTrayItem(bus, menu, about.id);
    const aboutId = await shownAndPainted("关于");
    await requestClose(aboutId);
    await waitFor("the about window to hide", async () => (await visibleWindows("关于")).length === 0);
  });

  it("ends the program with exit code 0 from its quit item", async () => {
    const quit = (await trayMenu(bus, menu)).find((item) => item.label === "退出");
    // The program ends at once, so the menu call may get no reply.
    await clickTrayItem(bus, menu, quit.id).catch((error) => {
      if (!String(error).includes("NoReply")) throw error;
    });
    const { code, signal } = await Promise.race([app.exited, new Promise((r) => setTimeout(() => r({}), 10000))]);
    assert.equal(signal, null);
    assert.equal(code, 0);
  });
});
