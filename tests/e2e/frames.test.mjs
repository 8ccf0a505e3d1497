// What a window shows from its map on, at every show, as a user meets it (without
// --automation): no frame of another colour than its page's comes before the page, in the
// light theme and in the dark one, from the tray and by the gestures. The screen over the
// window is read from its map onwards (zarvi_e2e_x11 frames-on-map).
// ZARVI_E2E_WINDOW_MANAGER=openbox or xfwm4 runs it under that window manager (xfwm4 without
// its compositor, as the road suite runs it); Alt+Space is then the window manager's, and only
// the double copy stands for the gestures.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { execFile } from "node:child_process";
import { after, before, describe, it } from "node:test";
import { promisify } from "node:util";

import {
  clickTrayItem,
  inPage,
  lateCopy,
  mainTitle,
  makeProfile,
  requestClose,
  sendKeys,
  sleep,
  startAutomated,
  startDirect,
  trayMenu,
  trayOf,
  visibleWindows,
  waitFor,
  waitForMainWindow,
} from "./lib/harness.mjs";
import { startEchoProvider } from "./lib/desktop.mjs";

const run = promisify(execFile);
const x11Helper = process.env.ZARVI_X11_HELPER;
const windowManager = process.env.ZARVI_E2E_WINDOW_MANAGER ?? "";
const labels = ["main", "settings", "history", "logs", "about", "permissions"];
// Long enough for the page's own paint to follow a show's first frames on a busy machine.
const watchMs = 1500;

// The screen over the next window titled `title` to be mapped, from its map for watchMs:
// `result` settles with the helper's report.
async function framesOnMap(title) {
  const child = spawn(x11Helper, ["frames-on-map", title, String(watchMs)], { stdio: ["ignore", "pipe", "inherit"] });
  let said = "";
  child.stdout.on("data", (chunk) => (said += chunk));
  const ended = new Promise((resolve) => child.on("exit", resolve));
  await waitFor("the helper to watch the screen", () => {
    if (child.exitCode !== null) throw new Error(`the helper ended (${child.exitCode})`);
    return said.includes("waiting\n");
  });
  return {
    result: ended.then((code) => {
      const foreign = /^foreign (\d+) /mu.exec(said);
      if (code !== 0 || !foreign) throw new Error(`the helper ended with ${code}: ${said}`);
      return { foreign: Number(foreign[1]), report: said };
    }),
    stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill("SIGKILL");
    },
  };
}

async function startWindowManager() {
  if (windowManager === "") return null;
  const [command, args] = windowManager === "openbox"
    ? ["openbox", ["--sm-disable"]]
    : ["xfwm4", ["--compositor=off", "--sm-client-disable"]];
  assert.ok(["openbox", "xfwm4"].includes(windowManager), "the window managers this suite knows: openbox, xfwm4");
  const child = spawn(command, args, { stdio: "ignore" });
  await waitFor(command, async () => {
    try {
      const { stdout } = await run("xprop", ["-root", "_NET_SUPPORTING_WM_CHECK"]);
      return stdout.includes("window id");
    } catch {
      return false;
    }
  });
  return child;
}

for (const theme of ["light", "dark"]) {
  describe(`every show in the ${theme} theme`, { timeout: 120000 }, () => {
    let app;
    let bus;
    let menu;
    let manager;
    let provider;

    before(async () => {
      provider = await startEchoProvider();
      const profile = makeProfile(`frames-${theme}`);
      // The theme as the user chose it in the settings, in a first run of the program.
      const session = await startAutomated(profile);
      try {
        await session.driver.switchTo().window((await session.windows()).get("main"));
        // A provider too: without one the main window opens on its no-provider dialog.
        const update = { id: "frames-echo", active: true, model: "echo-model", base_url: provider.url,
          secret_change: { action: "unchanged" } };
        const saved = await inPage(session.driver, `(theme, update, done) => {
          const ipc = window.__ZARVI_IPC__;
          ipc.invoke("create_provider_profile", { update })
            .then(() => ipc.invoke("get_app_preferences", {}))
            .then((preferences) => ipc.invoke("save_app_preferences", { preferences: { ...preferences, theme } }))
            .then(() => done("saved"), (error) => done(String(error)));
        }`, theme, update);
        assert.equal(saved, "saved");
      } finally {
        await session.stop();
      }
      manager = await startWindowManager();
      app = startDirect(profile);
      await waitForMainWindow(app);
      ({ bus, menu } = await trayOf(app.pid));
      const loads = (label) => app.output().split("\n").filter((line) => line.endsWith(`正在载入页面: ${label}`)).length;
      await waitFor("every page loading", () => labels.every((label) => loads(label) === 1), 30000);
      const [main] = await visibleWindows(mainTitle);
      await requestClose(main);
      await waitFor("the main window hidden", async () => (await visibleWindows(mainTitle)).length === 0);
    });
    after(async () => {
      await app?.stop();
      manager?.kill("SIGKILL");
      provider?.server.closeAllConnections();
      provider?.server.close();
    });

    // Shows `title` by `show`, checks the frames from its map, and hides it again.
    async function checkShow(title, show, what) {
      const watcher = await framesOnMap(title);
      let frames;
      try {
        await show();
        frames = await watcher.result;
      } finally {
        watcher.stop();
        const [id] = await waitFor(`"${title}" shown`, async () => {
          const ids = await visibleWindows(title);
          return ids.length === 1 ? ids : undefined;
        });
        await requestClose(id);
        await waitFor(`"${title}" hidden`, async () => (await visibleWindows(title)).length === 0);
      }
      if (process.env.ZARVI_E2E_FRAMES_REPORT) console.log(`${theme}, ${what}:\n${frames.report}`);
      assert.equal(frames.foreign, 0, `${what}: frames of another colour than the page's before it:\n${frames.report}`);
    }
    const fromTray = (label) => async () => {
      const item = (await trayMenu(bus, menu)).find((entry) => entry.label.startsWith(label));
      await clickTrayItem(bus, menu, item.id);
    };
    const windows = [
      ["打开翻译窗口", mainTitle],
      ["打开设置", "Settings"],
      ["历史", "历史"],
      ["关于", "关于"],
    ];

    it("shows no other colour before a page at each window's first show from the tray", async () => {
      for (const [label, title] of windows) await checkShow(title, fromTray(label), `${title}, first show`);
    });

    it("shows no other colour before a page at a show after a long hide", async () => {
      await sleep(3000); // the hides' length is what this case is about: longer than WebKit keeps a page's copy
      for (const [label, title] of windows) await checkShow(title, fromTray(label), `${title}, after a long hide`);
    });

    it("shows no other colour before the main page at the gestures' shows", async () => {
      for (const hide of [0, 3000]) {
        await sleep(hide);
        await checkShow(mainTitle, async () => {
          const copy = await lateCopy(0, 150, `frames ${theme} ${hide}`);
          await waitFor("the main window", async () => (await visibleWindows(mainTitle)).length === 1);
          await copy.stop();
        }, `double copy after a hide of ${hide} ms`);
        if (windowManager === "") {
          await sleep(hide);
          await checkShow(mainTitle, () => sendKeys("+Alt_L", "+space", "-space", "-Alt_L"), `Alt+Space after a hide of ${hide} ms`);
        }
      }
    });
  });
}
