// The program as a desktop application: its windows, their pages and the bridge.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";

import {
  clickTrayItem,
  inPage,
  labels,
  mainTitle,
  makeProfile,
  requestClose,
  startAutomated,
  trayMenu,
  trayOf,
  visibleWindows,
  waitFor,
  windowIds,
  xdotool,
} from "./lib/harness.mjs";

describe("the desktop program", () => {
  let session;
  let windows;

  before(async () => {
    session = await startAutomated(makeProfile("app"));
    windows = await session.windows(labels);
  });
  after(async () => {
    await session?.stop();
  });

  async function inWindow(label, body, ...args) {
    await session.driver.switchTo().window(windows.get(label));
    return inPage(session.driver, body, ...args);
  }
  async function visibility(label) {
    await session.driver.switchTo().window(windows.get(label));
    return session.driver.executeScript("return document.visibilityState");
  }
  // How a call through the bridge ended: "ok:<json>" or "<type of the reason>:<reason>".
  function outcome(call) {
    return `(done) => (${call})().then((v) => done("ok:" + JSON.stringify(v)), (e) => done(typeof e + ":" + e))`;
  }

  it("has six windows, one page each, known by their labels", async () => {
    assert.deepEqual([...windows.keys()].sort(), [...labels].sort());
    for (const label of labels) {
      await session.driver.switchTo().window(windows.get(label));
      assert.equal(await session.driver.getCurrentUrl(), `zarvi://app/index.html#/${label}`);
    }
  });

  it("shows only the main window after start-up", async () => {
    for (const label of labels) {
      assert.equal(await visibility(label), label === "main" ? "visible" : "hidden", label);
    }
    assert.equal((await visibleWindows(mainTitle)).length, 1);
  });

  it("gives every page the bridge", async () => {
    for (const label of labels) {
      await session.driver.switchTo().window(windows.get(label));
      const shape = await session.driver.executeScript(`
        const ipc = window.__ZARVI_IPC__;
        return [typeof ipc.invoke, typeof ipc.listen, typeof ipc.unlisten, ipc.window.label,
                typeof ipc.window.startDragging, typeof ipc.process.restart, typeof ipc.process.exit,
                typeof ipc.updater.check, typeof ipc.updater.downloadAndInstall, typeof ipc.openUrl];`);
      assert.deepEqual(shape, ["function", "function", "function", label, "function", "function", "function",
        "function", "function", "function"]);
    }
  });

  it("rejects an unknown command with a text", async () => {
    const result = await inWindow("main", outcome(`() => window.__ZARVI_IPC__.invoke("no_such_command", {})`));
    assert.equal(result, "string:command no_such_command not found");
  });

  it("admits process and updater calls only from the main and about windows", async () => {
    for (const label of ["settings", "history", "logs", "permissions"]) {
      const result = await inWindow(label, outcome(`() => window.__ZARVI_IPC__.process.restart()`));
      assert.equal(result, `string:plugin:process|restart not allowed on window "${label}"`);
    }
    // The default build has no update server: the check is admitted and says so.
    const expected = process.env.ZARVI_UPDATER_CONFIGURED === "1" ? undefined : "string:此版本未配置更新服务器，无法检查更新";
    for (const label of ["main", "about"]) {
      const result = await inWindow(label, outcome(`() => window.__ZARVI_IPC__.updater.check()`));
      assert.doesNotMatch(result, /not allowed/);
      if (expected) assert.equal(result, expected);
    }
  });

  it("knows the calling window from its channel, not from what the page says", async () => {
    // A page that posts on its channel directly, claiming to be the main window.
    const result = await inWindow("settings", `(done) => {
      Object.defineProperty(window, "label", { value: "main" });
      window.webkit.messageHandlers.zarvi
        .postMessage(JSON.stringify({ command: "plugin:process|exit", args: "{}", window: "main" }))
        .then((text) => done(text), (e) => done("rejected:" + e));
    }`);
    assert.deepEqual(JSON.parse(result), { ok: false, value: 'plugin:process|exit not allowed on window "settings"' });
  });

  it("opens only web, mail and phone links", async () => {
    const result = await inWindow("history", outcome(`() => window.__ZARVI_IPC__.openUrl("file:///etc/passwd")`));
    assert.equal(result, "string:opening file:///etc/passwd is not allowed");
  });

  it("refuses navigation away from the application", async () => {
    await session.driver.switchTo().window(windows.get("logs"));
    await session.driver.executeScript(`
      location.href = "file:///etc/passwd";
      const link = document.createElement("a");
      link.href = "zarvi://elsewhere/index.html";
      document.body.append(link);
      link.click();`);
    await new Promise((resolve) => setTimeout(resolve, 1000));
    assert.equal(await session.driver.getCurrentUrl(), "zarvi://app/index.html#/logs");
    assert.equal(await session.driver.executeScript("return typeof window.__ZARVI_IPC__"), "object");
  });

  it("serves the page under its content security policy", async () => {
    const blocked = await inWindow("main", `(done) => {
      document.addEventListener("securitypolicyviolation", (e) => done(e.violatedDirective), { once: true });
      const script = document.createElement("script");
      script.textContent = "window.__inline = 1";
      document.head.append(script);
      setTimeout(() => done("no violation; inline ran: " + (window.__inline === 1)), 2000);
    }`);
    assert.match(blocked, /^script-src/);
  });

  it("tells a page when its own window gains and loses the focus", async () => {
    const listen = `(done) => {
      window.__focusEvents = [];
      const ipc = window.__ZARVI_IPC__;
      ipc.listen("zarvi://window-focus", (e) => window.__focusEvents.push([e.event, e.payload, "kept"]))
        .then(() => ipc.listen("zarvi://window-focus", (e) => window.__focusEvents.push([e.event, e.payload, "dropped"])))
        .then((id) => { ipc.unlisten(id); done(); });
    }`;
    await inWindow("main", listen);
    await inWindow("about", listen);
    // Pinned, the main window stays shown when it loses the focus, so it can be focused again.
    const pin = (pinned) =>
      inWindow("main", outcome(`() => window.__ZARVI_IPC__.invoke("set_main_pinned", { pinned: ${pinned} })`));
    assert.equal(await pin(true), "ok:null");
    try {
      const [mainId] = await visibleWindows(mainTitle);
      await xdotool("windowfocus", "--sync", await rootWindow());
      await xdotool("windowfocus", "--sync", mainId);
      await waitFor("the focus-gained event", async () => {
        await session.driver.switchTo().window(windows.get("main"));
        const seen = await session.driver.executeScript("return window.__focusEvents");
        return seen.some(([, focused]) => focused === true) ? seen : undefined;
      });
      await xdotool("windowfocus", "--sync", await rootWindow());
      const all = await waitFor("the focus-lost event", async () => {
        await session.driver.switchTo().window(windows.get("main"));
        const seen = await session.driver.executeScript("return window.__focusEvents");
        const gained = seen.findIndex(([, focused]) => focused === true);
        return seen.slice(gained + 1).some(([, focused]) => focused === false) ? seen : undefined;
      });
      assert.ok(all.every(([name, , listener]) => name === "zarvi://window-focus" && listener === "kept"));
      await session.driver.switchTo().window(windows.get("about"));
      assert.deepEqual(await session.driver.executeScript("return window.__focusEvents"), []);
    } finally {
      await pin(false);
    }
  });

  // The about page loaded before its window was first shown (the tray menu's opening); here it
  // is reloaded in its shown window, as a page loads while its window shows.
  it("shows the version that the back end reports in the about window opened from the tray", async () => {
    const { bus, menu } = await trayOf(session.pid);
    const about = (await trayMenu(bus, menu)).find((item) => item.label === "关于");
    await clickTrayItem(bus, menu, about.id);
    const [aboutId] = await waitFor("the about window", async () => {
      const ids = await visibleWindows("关于");
      return ids.length === 1 ? ids : undefined;
    });
    await session.driver.switchTo().window(windows.get("about"));
    await session.driver.navigate().refresh();
    const reported = await inWindow("about", outcome(`() => window.__ZARVI_IPC__.invoke("get_app_info", {})`));
    const version = JSON.parse(reported.replace(/^ok:/, "")).version;
    assert.match(version, /^\d+\.\d+\.\d+/);
    await waitFor("the version shown", async () => {
      await session.driver.switchTo().window(windows.get("about"));
      const shown = await session.driver.executeScript(
        `return document.querySelector('[data-testid="about-version"]')?.textContent`);
      return shown === version;
    });
    await requestClose(aboutId);
    await waitFor("the about window to hide", async () => (await visibleWindows("关于")).length === 0);
  });

  it("hides a window that is asked to close, and keeps its page", async () => {
    await inWindow("main", `(done) => { window.__state = "kept"; done(); }`);
    const [mainId] = await visibleWindows(mainTitle);
    await requestClose(mainId);
    await waitFor("the main window to hide", async () => (await visibleWindows(mainTitle)).length === 0);
    assert.equal(await visibility("main"), "hidden");
    assert.equal((await windowIds(mainTitle)).length, 1, "the window still exists");
    assert.equal((await session.driver.getAllWindowHandles()).length, 6);
    await session.driver.switchTo().window(windows.get("main"));
    assert.equal(await session.driver.executeScript("return window.__state"), "kept");
  });
});

// The root window, which takes the focus away from every top-level window.
async function rootWindow() {
  return xdotool("search", "--maxdepth", "0", "--name", "");
}
