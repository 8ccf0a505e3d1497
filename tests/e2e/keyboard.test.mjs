// The two global gestures, sent through XTEST as a user would type them: double Ctrl+C
// over copied text and Alt+Space, and Alt+Space taken away from the focused application.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";

import {
  doubleCopy,
  holdAltSpace,
  inPage,
  mainTitle,
  makeProfile,
  requestClose,
  sendKeys,
  sleep,
  startAutomated,
  visibleWindows,
  waitFor,
  xdotool,
} from "./lib/harness.mjs";
import { releaseClipboard, setClipboard } from "./lib/clipboard.mjs";
import { screenshot } from "./lib/desktop.mjs";

const altSpaceHeld = "Alt+Space 快捷键被其他程序占用";
const altSpaceRegained = "Alt+Space 快捷键已重新注册成功";
const altSpaceShown = "检测到 Alt+Space 快捷键！正在显示主窗口...";

describe("the global gestures", () => {
  let session;
  let windows;

  before(async () => {
    session = await startAutomated(makeProfile("keyboard"));
    windows = await session.windows(["main", "settings"]);
    await waitFor("the hotkey listener", () => session.output().includes("Windows 热键监听线程已启动"));
    await session.driver.switchTo().window(windows.get("main"));
    await inPage(session.driver, `(done) => {
      window.__shows = [];
      window.__ZARVI_IPC__.listen("main-show", (e) => window.__shows.push(e.payload)).then(() => done());
    }`);
  });
  after(async () => {
    await session?.stop();
    releaseClipboard();
  });

  async function hideMain() {
    const [mainId] = await visibleWindows(mainTitle);
    if (mainId) await requestClose(mainId);
    await waitFor("the main window to hide", async () => (await visibleWindows(mainTitle)).length === 0);
  }

  function countLines(text, from = 0) {
    return session.output().slice(from).split(text).length - 1;
  }

  it("double Ctrl+C brings up the main window and hands it the copied text exactly", async () => {
    await hideMain();
    const text = "  Good morning, world.\n";
    await setClipboard(text);
    await doubleCopy();
    await waitFor("the main window", async () => (await visibleWindows(mainTitle)).length === 1);
    const shows = await waitFor("the main-show event", async () => {
      const seen = await session.driver.executeScript("return window.__shows");
      return seen.length > 0 ? seen : undefined;
    });
    assert.deepEqual(shows, [text]);
    assert.ok(session.output().includes("检测到双击 Ctrl+C！触发翻译..."));
  });

  it("two copies too far apart are no gesture", async () => {
    await hideMain();
    const from = session.output().length;
    await doubleCopy(700);
    await waitFor("both presses", () => countLines("检测到第一次 Ctrl+C", from) === 2);
    assert.equal((await visibleWindows(mainTitle)).length, 0);
  });

  it("Alt+Space brings up the main window for typed input", async () => {
    await hideMain();
    const from = session.output().length;
    await sendKeys("+Alt_L", "+space", "-space", "-Alt_L");
    await waitFor("the main window", async () => (await visibleWindows(mainTitle)).length === 1);
    assert.equal(countLines("检测到 Alt+Space 快捷键！正在显示主窗口...", from), 1);
  });

  it("keeps Alt+Space from the focused window, and only that", async () => {
    await session.driver.switchTo().window(windows.get("main"));
    await inPage(session.driver, `(done) => {
      window.__keys = [];
      window.addEventListener("keydown", (e) => window.__keys.push(e.key));
      done();
    }`);
    const [mainId] = await waitFor("the main window", async () => {
      const ids = await visibleWindows(mainTitle);
      return ids.length ? ids : undefined;
    });
    await xdotool("windowfocus", "--sync", mainId);
    const from = session.output().length;
    await sendKeys("+Alt_L", "+space", "-space", "-Alt_L");
    await sendKeys("+Control_L", "+Alt_L", "+space", "-space", "-Alt_L", "-Control_L");
    await sendKeys("+a", "-a", "+space", "-space");
    const keys = await waitFor("the page's key events", async () => {
      const seen = await session.driver.executeScript("return window.__keys");
      return seen.includes(" ") ? seen : undefined;
    });
    assert.deepEqual(keys.filter((key) => key === " " || key === "a"), ["a", " "]);
    assert.ok(keys.includes("Alt"), "the Alt key itself reaches the page");
    await waitFor("both Alt+Space gestures", () => countLines("检测到 Alt+Space 快捷键！正在显示主窗口...", from) === 2);
  });
});

describe("Alt+Space held by another program before the start", () => {
  let other;
  let session;
  let windows;

  before(async () => {
    other = await holdAltSpace();
    session = await startAutomated(makeProfile("keyboard-held"));
    windows = await session.windows(["main", "settings"]);
    await waitFor("the hotkey listener", () => session.output().includes("Windows 热键监听线程已启动"));
  });
  after(async () => {
    await session?.stop();
    await other?.release();
  });

  // The settings page with its hotkey section, drawn small enough to fit the window whole,
  // kept on a screenshot.
  async function keepHotkeySection(name) {
    await session.driver.executeScript('document.documentElement.style.zoom = "0.6"');
    await sleep(2000);
    screenshot(name);
    await session.driver.executeScript('document.documentElement.style.zoom = ""');
  }

  // The program's last lines, without the pages' console.
  function programLog() {
    const lines = session.output().trimEnd().split("\n").filter((line) => !line.startsWith("CONSOLE"));
    return lines.slice(-25).join("\n");
  }

  function heldHint() {
    return session.driver.executeScript(
      `return document.querySelector('[data-testid="hotkey-alt-space-held"]')?.textContent ?? null`);
  }

  it("is said in the log and in the settings, and is ours again once the other program lets go", async () => {
    await waitFor("the log line", () => session.output().includes(altSpaceHeld));
    await session.driver.switchTo().window(windows.get("main"));
    await inPage(session.driver, `(done) => window.__ZARVI_IPC__.invoke("show_settings_window", {}).then(() => done())`);
    await session.driver.switchTo().window(windows.get("settings"));
    const hint = await waitFor("the settings' hint", heldHint, 20000);
    assert.match(hint, /Alt\+Space/u);
    await keepHotkeySection("hotkey-alt-space-held");

    // Meanwhile the other program takes the keys.
    await sendKeys("+Alt_L", "+space", "-space", "-Alt_L");
    await waitFor("the other program's press", () => other.presses() === 1);

    assert.ok(!session.output().includes(altSpaceRegained), `not ours while the other program holds it:\n${programLog()}`);
    const released = session.output().length;
    await other.release();
    // The hook tries again every three seconds.
    await waitFor("the grab taken again", () => session.output().slice(released).includes(altSpaceRegained), 20000)
      .catch((error) => {
        throw new Error(`${error.message}; the program's log:\n${programLog()}`);
      });
    await waitFor("the hint to go", async () => (await heldHint()) === null);
    await keepHotkeySection("hotkey-alt-space-free");

    // Swallowed again, without a restart: the page with the focus sees no Space.
    await session.driver.switchTo().window(windows.get("main"));
    const [mainId] = await waitFor("the main window", async () => {
      const ids = await visibleWindows(mainTitle);
      return ids.length ? ids : undefined;
    });
    await inPage(session.driver, `(done) => {
      window.__keys = [];
      window.addEventListener("keydown", (e) => window.__keys.push(e.key));
      done();
    }`);
    await xdotool("windowfocus", "--sync", mainId);
    const again = session.output().length;
    await sendKeys("+Alt_L", "+space", "-space", "-Alt_L", "+b", "-b");
    const keys = await waitFor("the page's key events", async () => {
      const seen = await session.driver.executeScript("return window.__keys");
      return seen.includes("b") ? seen : undefined;
    });
    assert.deepEqual(keys.filter((key) => key === " " || key === "b"), ["b"], `the program's log:\n${programLog()}`);
    await waitFor("the gesture", () => session.output().slice(again).includes(altSpaceShown));
  });
});
