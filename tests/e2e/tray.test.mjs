// The tray icon's menu, as a desktop panel sees it over D-Bus.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { after, before, describe, it } from "node:test";
import { promisify } from "node:util";

import {
  clickTrayItem,
  mainTitle,
  makeProfile,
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

  // Every page loads at start while its window stays hidden: the main page first, the others
  // one after another once the start-up has ended, each once, in the one web process every
  // page shares. A window's first show then finds its page loaded and loads nothing more.
  it("loads every window's page at start, before its first show", async () => {
    const labels = ["main", "settings", "history", "logs", "about", "permissions"];
    const lines = () => app.output().split("\n");
    const loads = (label) => lines().filter((line) => line.endsWith(`正在载入页面: ${label}`)).length;
    await waitFor("every page loading", () => labels.every((label) => loads(label) === 1));
    const order = lines().filter((line) => line.includes("正在载入页面: ")).map((line) => line.split("正在载入页面: ")[1]);
    assert.deepEqual(order, labels, "the main page first, then the others in the windows' order");
    const started = lines().findIndex((line) => line.endsWith("应用初始化完成"));
    const second = lines().findIndex((line) => line.endsWith("正在载入页面: settings"));
    assert.ok(started >= 0 && started < second, "the other pages after the start-up");
    for (const title of ["Settings", "历史", "应用日志", "关于", "权限助手"]) {
      assert.deepEqual(await visibleWindows(title), [], `${title} stays hidden`);
    }
    assert.equal((await visibleWindows("关于")).length, 0);
    const about = (await trayMenu(bus, menu)).find((item) => item.label === "关于");
    await clickTrayItem(bus, menu, about.id);
    const aboutId = await shownAndPainted("关于");
    await requestClose(aboutId);
    await waitFor("the about window to hide", async () => (await visibleWindows("关于")).length === 0);
    assert.deepEqual(labels.map(loads), labels.map(() => 1), "each page loaded once");
    assert.equal(webProcessesOf(app.pid).length, 1, "one web process for every page");
  });

  // WebKit drops a hidden view's copy of its page a few seconds after the hide; the first frame
  // of the next show is a flat stand-in in the page's colour, and the page's own paint must follow.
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
