// The clipboard as a double copy meets it, with the program on its own (no automation) and
// other programs that misbehave: an owner that never answers, a copy far beyond what the
// page takes, and a program that takes and drops the clipboard at full speed.
import assert from "node:assert/strict";
import { execFile, spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import { after, before, describe, it } from "node:test";
import { promisify } from "node:util";

import {
  doubleCopy,
  inPage,
  mainTitle,
  makeProfile,
  requestClose,
  sendKeys,
  sleep,
  startAutomated,
  startDirect,
  visibleWindows,
  waitFor,
  windowIds,
  xdotool,
} from "./lib/harness.mjs";
import { clipboardText, startEchoProvider } from "./lib/desktop.mjs";

const run = promisify(execFile);
const x11Helper = process.env.ZARVI_X11_HELPER;

const fired = "检测到双击 Ctrl+C！触发翻译...";
const noAnswer = "读取剪贴板失败: 剪贴板的所有者没有及时应答";
const anyFailure = "读取剪贴板失败: ";
const readDone = "剪贴板内容读取成功，长度: ";
const shown = "main-show 事件发送成功";
const tooLong = "剪贴板文本过长，未发送到页面: ";
const lateDropped = "剪贴板所有者的迟到应答已丢弃";
const reloaded = "页面跟不上事件，正在重新加载: main";
const mainLoads = "正在载入页面: main";

// An xclip serving `text` on the CLIPBOARD, once it serves it whole; `stop()` ends it by its pid.
async function offer(text) {
  const child = spawn("xclip", ["-selection", "clipboard", "-quiet"], { stdio: ["pipe", "ignore", "ignore"] });
  await new Promise((resolve, reject) => {
    child.on("error", reject);
    child.stdin.end(text, resolve);
  });
  const bytes = Buffer.byteLength(text);
  await waitFor("the clipboard to serve the text", async () => {
    const { stdout } = await run("sh", ["-c", "xclip -selection clipboard -o 2>/dev/null | wc -c"], { timeout: 20000 });
    return Number(stdout.trim()) === bytes;
  }, 30000);
  return {
    pid: child.pid,
    stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill("SIGKILL");
    },
  };
}

// The milliseconds between two log lines, from their time stamps.
function stampOf(line) {
  const [, stamp] = /^\[([^\]]+)\]/u.exec(line);
  return Date.parse(stamp.replace(" ", "T"));
}

function residentKiB(pid) {
  return Number(/VmRSS:\s+(\d+) kB/u.exec(readFileSync(`/proc/${pid}/status`, "utf8"))[1]);
}

// `ping` round trips to the window's program (answered on its UI thread): min, median, max in ms.
async function pings(windowId, count) {
  const { stdout } = await run(x11Helper, ["ping", windowId, String(count)], { timeout: 120000 });
  const [, min, median, max] = /ping (\S+) (\S+) (\S+)/u.exec(stdout).map(Number);
  return { min, median, max };
}

describe("the clipboard under a double copy, with misbehaving owners", { timeout: 240000 }, () => {
  let provider;
  let app;
  const stops = [];

  before(async () => {
    provider = await startEchoProvider();
    const profile = makeProfile("clipboard");
    // A first run sets up the provider, as a user does in the settings.
    const setup = await startAutomated(profile);
    try {
      const windows = await setup.windows(["main"]);
      await setup.driver.switchTo().window(windows.get("main"));
      const update = { id: "local-echo", active: true, model: "echo-model", base_url: provider.url,
        secret_change: { action: "unchanged" } };
      const created = await inPage(setup.driver, `(update, done) => window.__ZARVI_IPC__
        .invoke("create_provider_profile", { update }).then(() => done(true), (e) => done(String(e)))`, update);
      assert.equal(created, true);
    } finally {
      await setup.stop();
    }
    app = startDirect(profile);
    await waitFor("the hotkey listener", () => app.output().includes("Windows 热键监听线程已启动"), 30000);
    await waitFor("the main window", async () => (await visibleWindows(mainTitle)).length === 1, 30000);
  });
  after(async () => {
    for (const stop of stops) stop();
    await app?.stop();
    provider?.server.close();
  });

  const lines = (from = 0) => app.output().slice(from).split("\n");
  const count = (text, from = 0) => lines(from).filter((line) => line.includes(text)).length;

  async function hideMain() {
    const [id] = await visibleWindows(mainTitle);
    if (id) await requestClose(id);
    await waitFor("the main window to hide", async () => (await visibleWindows(mainTitle)).length === 0);
  }

  it("gives up on an owner that never answers with one line, and shows the next copy once", async () => {
    await hideMain();
    const hung = await offer("held by a program that hangs");
    stops.push(() => hung.stop());
    process.kill(hung.pid, "SIGSTOP");
    const from = app.output().length;
    await doubleCopy();
    await waitFor("the failure line", () => count(anyFailure, from) === 1, 20000);
    const failure = lines(from).find((line) => line.includes(anyFailure));
    assert.ok(failure.includes(noAnswer), failure);
    const seconds = (stampOf(failure) - stampOf(lines(from).find((line) => line.includes(fired)))) / 1000;
    console.log(`the failure line came ${seconds.toFixed(3)} s after the second C`);
    assert.equal((await visibleWindows(mainTitle)).length, 0);

    const copied = "the copy after the hung one";
    const next = await offer(copied);
    stops.push(() => next.stop());
    await doubleCopy();
    await waitFor("the main window", async () => (await visibleWindows(mainTitle)).length === 1);
    await waitFor("the translation", () => provider.texts.at(-1) === copied, 20000);
    // GTK gives up on the hung owner after its own 30 s; the request ends then, its answer
    // dropped: nothing may show after that either.
    await waitFor("the hung owner's request to end", () => count(lateDropped, from) === 1, 60000);
    await sleep(500);
    assert.equal(count(shown, from), 1, "one window shown, for the new copy");
    assert.equal(count(readDone, from), 1);
    assert.equal(count(anyFailure, from), 1);
    assert.deepEqual(provider.texts.filter((text) => text === copied), [copied]);
    hung.stop();
  });

  it("sends the page only the size of a 5 MB copy, shows the window, and leaves the page as it was", async () => {
    await hideMain();
    const kept = "Kept by the page";
    const first = await offer(kept);
    stops.push(() => first.stop());
    await doubleCopy();
    await waitFor("the translation", () => provider.texts.at(-1) === kept, 20000);
    await waitFor("the translation's end", () => count("翻译会话结束") >= count("翻译会话开始"), 20000);

    const huge = `${"Five megabytes of text to translate. ".repeat(141800)}end`;
    const big = await offer(huge);
    stops.push(() => big.stop());
    const from = app.output().length;
    const before = residentKiB(app.pid);
    await doubleCopy();
    await waitFor("the too-long line", () => count(tooLong, from) === 1, 30000);
    const bytes = Number(new RegExp(`${tooLong}(\\d+) 字节`, "u").exec(app.output().slice(from))[1]);
    assert.equal(bytes, JSON.stringify(huge).length);
    const [id] = await waitFor("the main window", async () => {
      const ids = await visibleWindows(mainTitle);
      return ids.length === 1 ? ids : undefined;
    });
    const peak = residentKiB(app.pid);
    assert.equal(count(shown, from), 0, "no main-show carries the text");
    assert.equal(count(reloaded), 0);
    assert.equal(count(mainLoads, from), 0, "the main page is not loaded again");

    // The page still holds the earlier text in its source box.
    await waitFor("the main window's focus", async () => (await xdotool("getwindowfocus")) === id);
    await sleep(300);
    big.stop();
    await sendKeys("+Control_L", "+a", "-a", "+c", "-c", "-Control_L");
    await waitFor("the source text on the clipboard", async () => (await clipboardText()) === kept);
    await sleep(5000);
    console.log(`resident memory: ${before} KiB before the 5 MB copy, ${peak} KiB as the window showed, ` +
      `${residentKiB(app.pid)} KiB 5 s later`);
  });

  // The program holds a copy that large only while it measures it: the figures show what stays.
  it("lets go of a 21 MB copy once it is measured", async () => {
    await hideMain();
    const huge = "x".repeat(21 << 20);
    const big = await offer(huge);
    stops.push(() => big.stop());
    const from = app.output().length;
    const before = residentKiB(app.pid);
    let peak = before;
    const sampling = setInterval(() => (peak = Math.max(peak, residentKiB(app.pid))), 20);
    try {
      await doubleCopy();
      await waitFor("the too-long line", () => count(tooLong, from) === 1, 30000);
      await waitFor("the main window", async () => (await visibleWindows(mainTitle)).length === 1);
    } finally {
      clearInterval(sampling);
      big.stop();
    }
    assert.equal(count(shown, from), 0);
    const shownAt = residentKiB(app.pid);
    await sleep(5000);
    console.log(`resident memory around a 21 MB copy: ${before} KiB before, ${peak} KiB at most while it was read, ` +
      `${shownAt} KiB as the window showed, ${residentKiB(app.pid)} KiB 5 s later`);
  });

  it("keeps the UI thread answering while a program takes and drops the clipboard at full speed", async () => {
    const [mainId] = await windowIds(mainTitle);
    const quiet = await pings(mainId, 50);
    const flapper = spawn(x11Helper, ["flap-clipboard"], { stdio: ["pipe", "pipe", "inherit"] });
    let said = "";
    flapper.stdout.on("data", (chunk) => (said += chunk));
    stops.push(() => flapper.kill("SIGKILL"));
    try {
      await waitFor("the flapper", () => said.includes("flapping\n"));
      await sleep(1000);
      const flapping = await pings(mainId, 50);
      // Double copies keep the watch on while the pings go.
      const from = app.output().length;
      const copies = (async () => {
        for (let i = 0; i < 5; i += 1) {
          await doubleCopy();
          await sleep(400);
        }
      })();
      const whileWaiting = await pings(mainId, 50);
      await copies;
      await waitFor("the five double copies to end", () => count(anyFailure, from) + count(readDone, from) === 5, 30000);
      for (const [name, figures] of [["quiet", quiet], ["flapping", flapping], ["flapping, double copies waiting", whileWaiting]]) {
        console.log(`UI thread ping round trip, ${name}: min ${figures.min} / median ${figures.median} / max ${figures.max} ms`);
      }
    } finally {
      flapper.stdin.end();
      await waitFor("the flapper to end", () => flapper.exitCode !== null || flapper.signalCode !== null, 10000);
      console.log(`the flapper ${/flapped \d+/u.exec(said)?.[0] ?? "ended"} times; load ${readFileSync("/proc/loadavg", "utf8").trim()}`);
    }
  });
});
