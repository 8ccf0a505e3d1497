// Start-up as the pages see it: the status over the bridge, the main window's place, and
// the start-up error view after a failed start.
import assert from "node:assert/strict";
import { execFile, execFileSync, spawn } from "node:child_process";
import { mkdirSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { promisify } from "node:util";

import {
  inPage,
  keysOnMap,
  killProcessesOf,
  mainTitle,
  makeProfile,
  program,
  sendKeys,
  sleep,
  startAutomated,
  startDirect,
  startTimeout,
  visibleWindows,
  waitFor,
  webProcessesOf,
} from "./lib/harness.mjs";
import { releaseClipboard, setClipboard } from "./lib/clipboard.mjs";
import { clipboardText, screenshot, startEchoProvider } from "./lib/desktop.mjs";

const run = promisify(execFile);

// Screenshots are kept beside the build (the suite runs from the source folder).
const artifacts = process.env.ZARVI_E2E_ARTIFACTS ?? join(tmpdir(), "zarvi-e2e-artifacts");

function invoke(driver, command, args = {}) {
  return inPage(driver, `(command, args, done) => {
    window.__ZARVI_IPC__.invoke(command, args).then(
      (value) => done({ ok: true, value }), (error) => done({ ok: false, error }));
  }`, command, args);
}

// The X root's size from xdpyinfo ("dimensions:    1280x1024 pixels").
function screenSize() {
  const match = /dimensions:\s+(\d+)x(\d+)/.exec(execFileSync("xdpyinfo").toString());
  return { width: Number(match[1]), height: Number(match[2]) };
}

// Two of the cores this suite may use, with six busy loops on them until `stop()`, ended by pid.
async function busyCores() {
  const { stdout } = await run("taskset", ["-pc", String(process.pid)]);
  const allowed = stdout.trim().split(": ").at(-1).split(",").flatMap((part) => {
    const [first, last = first] = part.split("-").map(Number);
    return Array.from({ length: last - first + 1 }, (_, i) => first + i);
  });
  const cores = allowed.slice(0, 2).join(",");
  const loops = Array.from({ length: 6 }, () =>
    spawn("taskset", ["-c", cores, "sh", "-c", "while :; do :; done"], { stdio: "ignore" }));
  return {
    cores,
    stop() {
      for (const loop of loops) if (loop.exitCode === null && loop.signalCode === null) loop.kill("SIGKILL");
    },
  };
}

// XTEST steps typing `text` evenly over `spanMs`, a key-up right after each key-down.
function typedOver(text, spanMs) {
  const names = { " ": "space", "-": "minus" };
  const letters = [...text].map((letter) => names[letter] ?? letter);
  const gap = Math.floor(spanMs / (letters.length - 1));
  return letters.flatMap((key, i) => [`+${key}`, `-${key}`, ...(i < letters.length - 1 ? [`~${gap}`] : [])]);
}

// The user types as soon as the window is there, the program started on its own on a busy
// machine: the keys of the first half second reach the source box whole (Space among them),
// and a Ctrl+C among them with nothing selected leaves the text another program put on the
// clipboard. ZARVI_E2E_EARLY_KEY_STARTS sets the number of starts (3 by default).
const earlyStarts = Number(process.env.ZARVI_E2E_EARLY_KEY_STARTS ?? 3);

describe("keys typed the moment the main window appears", { timeout: 60000 + earlyStarts * 60000 }, () => {
  const held = "held by another program";
  let provider;
  let profile;
  let app;
  let typing;
  let load;
  after(async () => {
    typing?.stop();
    load?.stop();
    await app?.stop();
    provider?.server.close();
    releaseClipboard();
  });

  it(`reach the source box whole, ${earlyStarts} starts beside six busy loops on two cores`, async () => {
    provider = await startEchoProvider();
    // A first run enables the provider, so that the main view takes typed text (without one
    // it asks for one).
    profile = makeProfile("startup-early-keys");
    const first = await startAutomated(profile);
    try {
      await first.driver.switchTo().window((await first.windows()).get("main"));
      const update = { id: "local-early", active: true, model: "echo-model", base_url: provider.url,
        secret_change: { action: "unchanged" } };
      assert.deepEqual(await invoke(first.driver, "create_provider_profile", { update }), { ok: true, value: null });
    } finally {
      await first.stop();
    }
    await setClipboard(held);
    load = await busyCores();
    const rows = [];
    for (let i = 0; i < earlyStarts; i += 1) {
      const text = `early ${String.fromCharCode(97 + (i % 26))}${i} xf-stb3`;
      typing = await keysOnMap(mainTitle, "+Control_L", "+c", "-c", "-Control_L", ...typedOver(text, 500));
      app = startDirect(profile, ["-c", load.cores, program], "taskset");
      const afterMap = await typing.sent;
      await mainViewPainted(app);
      // The letters came after the Ctrl+C: once they are in the box the window has handled it.
      const clipboard = await clipboardText();
      const asked = provider.texts.length;
      await sendKeys("+Return", "-Return");
      const arrived = await waitFor("the typed text at the provider", () => provider.texts[asked], 30000)
        .catch(() => null);
      // A figure, not a bound: how long the window took to hold the focus once it appeared.
      console.log(`start ${i + 1}: the keys went ${afterMap} ms after the main window appeared; the box held ${
        JSON.stringify(arrived)}; the clipboard ${JSON.stringify(clipboard)}`);
      rows.push({ start: i + 1, whole: arrived === text, clipboardKept: clipboard === held,
        log: arrived === text && clipboard === held ? "" : app.output().split("\n").slice(-15).join("\n") });
      await app.stop();
      app = null;
      if (clipboard !== held) await setClipboard(held);
    }
    console.log(`every key kept in ${rows.filter((row) => row.whole).length} of ${rows.length} starts; the clipboard kept in ${
      rows.filter((row) => row.clipboardKept).length}`);
    assert.deepEqual(rows.filter((row) => !row.whole || !row.clipboardKept), []);
  });

  // Most of a first load is the web process starting up, and a stalled machine may hold it
  // for seconds: the window waits for its page however long that takes (within its limit
  // for a page that never loads), and then takes the keys typed the moment it appears.
  it("wait for a page whose web process is held up, then take the keys", async () => {
    load?.stop();
    typing?.stop();
    await app?.stop();
    const text = "late page xf-stb3";
    typing = await keysOnMap(mainTitle, ...typedOver(text, 500));
    app = startDirect(profile);
    const started = app;
    const [web] = await waitFor("the web process", () => {
      const found = webProcessesOf(started.pid);
      return found.length ? found : undefined;
    }, startTimeout);
    process.kill(web, "SIGSTOP");
    try {
      assert.ok(!app.output().includes("正在载入页面: settings"), "the main page had loaded before its web process was held");
      await waitFor("the start-up to show the main window", () => started.output().includes("应用初始化完成"), startTimeout);
      // The web process held for a while after the show was asked for: no window meanwhile.
      await sleep(8000);
      assert.deepEqual(await visibleWindows(mainTitle), [], `the window came up without its page:\n${app.output()}`);
    } finally {
      process.kill(web, "SIGCONT");
    }
    const afterMap = await typing.sent;
    await mainViewPainted(app);
    const asked = provider.texts.length;
    await sendKeys("+Return", "-Return");
    const arrived = await waitFor("the typed text at the provider", () => provider.texts[asked], 30000).catch(() => null);
    assert.equal(arrived, text, `the keys went ${afterMap} ms after the map; the program's output:\n${app.output()}`);
    await app.stop();
    app = null;
  });
});

// The main view paints once start-up is done and it has mounted; until then the window shows
// one colour. A moment more for the keys that went meanwhile to be handled.
async function mainViewPainted(app) {
  const [id] = await waitFor("the main window", async () => {
    const ids = await visibleWindows(mainTitle);
    return ids.length ? ids : undefined;
  }, startTimeout).catch((error) => {
    throw new Error(`${error.message}; the program's output:\n${app.output()}`);
  });
  await waitFor("the main view to paint", async () => {
    const { stdout } = await run("import", ["-window", id, "-format", "%k", "info:"]);
    return Number(stdout.trim()) > 16;
  }, startTimeout);
  await sleep(1500);
}

// The buttons the user meets first, pressed with Space as a user does, the program on its own:
// the no-provider dialog of a first start, and the start-up error view's retry.
describe("Space on the first buttons", { timeout: 120000 }, () => {
  let app;
  let profile;
  after(async () => {
    await app?.stop();
    if (profile) killProcessesOf(profile);
  });

  it("on the focused 前往设置 of a first start with no provider opens the settings", async () => {
    profile = makeProfile("startup-space-settings");
    app = startDirect(profile);
    await mainViewPainted(app);
    // The dialog's focus starts on 稍后; Tab goes on to 前往设置.
    await sendKeys("+Tab", "-Tab");
    await sleep(300);
    await sendKeys("+space", "-space");
    await waitFor("the settings window", async () => (await visibleWindows("Settings")).length === 1, 15000)
      .catch((error) => {
        screenshot("space-on-go-to-settings");
        throw error;
      });
    await app.stop();
    app = null;
  });

  it("on the start-up error view's retry restarts the program", async () => {
    profile = makeProfile("startup-space-retry");
    // The data folder is a file: the database cannot be created.
    writeFileSync(join(profile.root, "not-a-folder"), "");
    profile.env.XDG_DATA_HOME = join(profile.root, "not-a-folder");
    app = startDirect(profile);
    await mainViewPainted(app);
    // Retry is the view's one button.
    await sendKeys("+Tab", "-Tab");
    await sleep(300);
    await sendKeys("+space", "-space");
    const ended = await Promise.race([app.exited, sleep(15000).then(() => null)]);
    assert.ok(ended, `the program restarted; its output:\n${app.output()}`);
    app = null;
  });
});

describe("a good start", { timeout: 120000 }, () => {
  let session;
  before(async () => {
    session = await startAutomated(makeProfile("startup-good"));
    const windows = await session.windows();
    await session.driver.switchTo().window(windows.get("main"));
  });
  after(async () => {
    await session?.stop();
  });

  it("logs its steps in order and reports ready", async () => {
    const status = await waitFor("ready", async () => {
      const answer = await invoke(session.driver, "get_startup_status");
      return answer.value?.status === "ready" ? answer.value : undefined;
    });
    assert.deepEqual(status, { status: "ready" });
    const lines = session.output().split("\n").map((line) => line.replace(/^\[[^\]]+\] \[\w+\] /, ""));
    const expected = ["应用启动中...", "开始初始化应用...", "正在初始化数据库...", "数据库初始化成功",
      "正在启动热键监听器...", "正在初始化系统托盘...", "系统托盘初始化完成", "应用初始化完成"];
    let at = -1;
    for (const line of expected) {
      const next = lines.indexOf(line, at + 1);
      assert.ok(next > at, `"${line}" after the line before it`);
      at = next;
    }
    // A first start: the data folder, made before the shell started, is logged as missing.
    assert.deepEqual(lines.filter((line) => line.startsWith("[DB] ")).slice(0, 5), ["[DB] 开始初始化数据库...",
      "[DB] 目录不存在，正在创建...", "[DB] 目录创建成功", "[DB] 已解析应用数据库位置", "[DB] 数据库是否存在: false"]);
  });

  it("places the main window centred, 5 % below the top of the monitor", async () => {
    const rect = await session.driver.manage().window().getRect();
    const screen = screenSize();
    assert.equal(rect.y, Math.trunc(screen.height * 0.05));
    assert.ok(Math.abs(rect.x - Math.trunc((screen.width - rect.width) / 2)) <= 1, JSON.stringify(rect));
  });
});

describe("a failed start", { timeout: 120000 }, () => {
  let session;
  before(async () => {
    const profile = makeProfile("startup-failed");
    // The data folder is a file: the database cannot be created.
    writeFileSync(join(profile.root, "not-a-folder"), "");
    profile.env.XDG_DATA_HOME = join(profile.root, "not-a-folder");
    session = await startAutomated(profile);
    // A failed start has no tray, whose menu would load the other pages: only the main one.
    const windows = await session.windows(["main"]);
    await session.driver.switchTo().window(windows.get("main"));
  });
  after(async () => {
    await session?.stop();
  });

  it("reports the failed step and shows the start-up error view in the main window", async () => {
    const answer = await invoke(session.driver, "get_startup_status");
    assert.equal(answer.value.status, "failed");
    assert.equal(answer.value.error.code, "DATABASE_INIT_FAILED");
    // The whole message, not only its first words: on a busy machine the view may be read
    // between two of its renders.
    const message = "数据库初始化失败。请确认应用数据目录可写后重试。";
    const text = await waitFor("the start-up error view", async () => {
      const body = await session.driver.executeScript("return document.body.innerText");
      return body.includes(message) ? body : undefined;
    }, 40000);
    assert.ok(text.includes(message));
    // The screen as the user sees it (WebDriver's own screenshots need GPU compositing,
    // which the program switches off).
    mkdirSync(artifacts, { recursive: true });
    const file = join(artifacts, "startup-error.png");
    // The page may hold the text a moment before the window shows it: wait for the screen.
    await waitFor("the start-up error view on the screen", () => {
      execFileSync("import", ["-window", "root", file]);
      return Number(execFileSync("identify", ["-format", "%k", file]).toString().trim()) > 16;
    }, 15000);
    assert.ok(statSync(file).size > 1000);
  });

  it("refuses the commands that need the application state with the shell's text", async () => {
    const answer = await invoke(session.driver, "get_app_preferences");
    assert.equal(answer.ok, false);
    assert.equal(typeof answer.error, "string");
    assert.match(answer.error, /state/);
  });
});
