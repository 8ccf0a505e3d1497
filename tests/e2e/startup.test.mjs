// Start-up as the pages see it: the status over the bridge, the main window's place, and
// the start-up error view after a failed start.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";

import { inPage, keysOnMap, mainTitle, makeProfile, startAutomated, waitFor } from "./lib/harness.mjs";
import { releaseClipboard, setClipboard } from "./lib/clipboard.mjs";
import { clipboardText } from "./lib/desktop.mjs";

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

// The user types as soon as the window is there: the keys reach its page, and a Ctrl+C
// among them with nothing selected leaves the text another program put on the clipboard.
describe("keys typed the moment the main window appears", { timeout: 120000 }, () => {
  const held = "held by another program";
  let session;
  let typing;
  after(async () => {
    typing?.stop();
    await session?.stop();
    releaseClipboard();
  });

  it("reach the source box", async () => {
    // A first run enables a provider, so that the main view takes typed text (without one it
    // asks for one).
    const profile = makeProfile("startup-early-keys");
    const first = await startAutomated(profile);
    try {
      await first.driver.switchTo().window((await first.windows()).get("main"));
      const update = { id: "local-early", active: true, model: "echo-model", base_url: "http://127.0.0.1:9/v1/chat/completions",
        secret_change: { action: "unchanged" } };
      assert.deepEqual(await invoke(first.driver, "create_provider_profile", { update }), { ok: true, value: null });
    } finally {
      await first.stop();
    }
    await setClipboard(held);
    typing = await keysOnMap(mainTitle, "+Control_L", "+c", "-c", "-Control_L",
      ...[..."early"].flatMap((letter) => [`+${letter}`, `-${letter}`]));
    session = await startAutomated(profile);
    const afterMap = await typing.sent;
    // A figure, not a bound: how long the window took to hold the focus once it appeared.
    console.log(`the keys went ${afterMap} ms after the main window appeared`);
    const windows = await session.windows();
    await session.driver.switchTo().window(windows.get("main"));
    const typed = await waitFor("the typed text in the source box", () => session.driver.executeScript(
      `return document.querySelector('[data-testid="source-block"] textarea')?.value || undefined`), 20000)
      .catch((error) => {
        throw new Error(`${error.message}; the program's log:\n${session.output().split("\n").slice(-20).join("\n")}`);
      });
    assert.equal(typed, "early");
  });

  // The letters came after the Ctrl+C: with them in the box the window has handled it.
  it("leave the clipboard as another program left it after a Ctrl+C with nothing selected", async () => {
    assert.ok(session, "the start of the case before");
    assert.equal(await clipboardText(), held);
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
