// Each window's first show after a start, from each road that shows it, and the first
// translation after a start, as a new user meets them (the program without --automation,
// pinned to 2 cores with taskset -c 0,1), through bench/first_paint/run.sh BUILD-DIR RUNS shows.
// In each run every variant starts on a fresh profile with a provider: the first translation
// (a double copy right after the main window has painted; main-show, as the program logs it,
// to the provider's request), then the first show of the settings, history and about windows
// from the tray, and of the main window by Alt+Space and by a double copy (after a hide), each
// timed from the click or key press to the painted window (bench/first_paint --watch).
// Each show comes 3 s after the one before. ZARVI_FIRST_SHOW_VARIANTS: ";"-separated
// LABEL=PROGRAM pairs (default: the build's program as "this"); every run starts each in turn.
// Prints every figure, then min / median / max per variant and road, and the machine's load.
import { readFileSync } from "node:fs";
import { availableParallelism } from "node:os";

import { startEchoProvider } from "../../tests/e2e/lib/desktop.mjs";
import {
  clickTrayItem, inPage, lateCopy, mainTitle, makeProfile, requestClose, sendKeys, sleep, startAutomated,
  startDirect, trayMenu, trayOf, visibleWindows, waitFor,
} from "../../tests/e2e/lib/harness.mjs";
import { watchPaint } from "../memory/windows.mjs";

const runs = Number(process.env.ZARVI_FIRST_SHOW_RUNS ?? 5);
const variants = (process.env.ZARVI_FIRST_SHOW_VARIANTS ?? `this=${process.env.ZARVI_PROGRAM}`).split(";")
  .map((pair) => ({ label: pair.slice(0, pair.indexOf("=")), binary: pair.slice(pair.indexOf("=") + 1) }));
const load = () => readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");
const gapMs = 3000;

// The log line's local time stamp as Date.now() counts.
function stampOf(line) {
  const match = /^\[(\d{4}-\d\d-\d\d) (\d\d:\d\d:\d\d\.\d{3})\]/u.exec(line);
  return match ? new Date(`${match[1]}T${match[2]}`).getTime() : NaN;
}

async function prepare(binary, provider) {
  const profile = makeProfile("first-show");
  const session = await startAutomated(profile, binary);
  try {
    await session.driver.switchTo().window((await session.windows()).get("main"));
    const update = { id: "bench-echo", active: true, model: "echo-model", base_url: provider.url,
      secret_change: { action: "unchanged" } };
    const created = await inPage(session.driver, `(update, done) => {
      window.__ZARVI_IPC__.invoke("create_provider_profile", { update }).then(() => done(true), (e) => done(String(e)));
    }`, update);
    if (created !== true) throw new Error(`cannot create the provider: ${created}`);
  } finally {
    await session.stop();
  }
  return profile;
}

async function start(profile, binary) {
  const app = startDirect(profile, ["-c", "0,1", binary], "/usr/bin/taskset");
  const painted = watchPaint(mainTitle);
  await painted.ready;
  const ms = await painted.ms;
  if (!(ms >= 0)) throw new Error(`the main window never painted:\n${app.output()}`);
  return app;
}

// The time from `act` to the painted window titled `title`, which is then hidden again.
async function timeShow(title, act) {
  const painted = watchPaint(title);
  await painted.ready;
  await act();
  const ms = await painted.ms;
  const [id] = await waitFor(`"${title}" shown`, async () => {
    const ids = await visibleWindows(title);
    return ids.length ? ids : undefined;
  });
  await requestClose(id);
  await waitFor(`"${title}" hidden`, async () => (await visibleWindows(title)).length === 0);
  await sleep(gapMs);
  return ms;
}

async function oneRun(variant, record) {
  const provider = await startEchoProvider();
  const profile = await prepare(variant.binary, provider);
  const app = await start(profile, variant.binary);
  try {
    const { bus, menu } = await trayOf(app.pid);
    // The first translation, right after the main window painted.
    const copy = await lateCopy(0, 150, "the first translation after a start");
    await waitFor("the first request", () => provider.times.length > 0, 15000);
    await copy.stop();
    const sent = app.output().split("\n").find((line) => line.includes("正在发送 main-show 事件"));
    record("first translation: main-show to the request", provider.times[0] - stampOf(sent ?? ""));
    await sleep(gapMs);
    const [main] = await visibleWindows(mainTitle);
    if (main) await requestClose(main);
    await waitFor("the main window hidden", async () => (await visibleWindows(mainTitle)).length === 0);
    await sleep(gapMs);
    const fromTray = (label) => async () => {
      const item = (await trayMenu(bus, menu)).find((entry) => entry.label === label);
      await clickTrayItem(bus, menu, item.id);
    };
    record("settings, first show from the tray", await timeShow("Settings", fromTray("打开设置")));
    record("history, first show from the tray", await timeShow("历史", fromTray("历史")));
    record("about, first show from the tray", await timeShow("关于", fromTray("关于")));
    record("main, Alt+Space after a hide", await timeShow(mainTitle, () => sendKeys("+Alt_L", "+space", "-space", "-Alt_L")));
    let second;
    record("main, double copy after a hide (from the first C; the second comes 150 ms later)", await timeShow(mainTitle, async () => {
      second = await lateCopy(0, 150, "a double copy after a hide");
    }));
    await second?.stop();
  } finally {
    await app.stop();
    provider.server.closeAllConnections();
    provider.server.close();
  }
}

const figures = new Map();
const loads = [];
for (let i = 1; i <= runs; i += 1) {
  for (const variant of variants) {
    loads.push(Number(load().split(" ")[0]));
    const record = (what, ms) => {
      const key = `${variant.label}|${what}`;
      if (!figures.has(key)) figures.set(key, []);
      figures.get(key).push(ms);
      console.log(`run ${i} [${variant.label}] ${what}: ${ms.toFixed(0)} ms (load ${load()})`);
    };
    await oneRun(variant, record);
    loads.push(Number(load().split(" ")[0]));
  }
}
console.log("");
for (const [key, values] of figures) {
  const [label, what] = key.split("|");
  const seen = values.filter((ms) => Number.isFinite(ms) && ms >= 0).sort((a, b) => a - b);
  const missed = values.length - seen.length;
  const text = seen.length === 0 ? "no figure" : `min ${seen[0].toFixed(0)}  median ${seen[Math.floor(seen.length / 2)].toFixed(0)}  ` +
    `max ${seen.at(-1).toFixed(0)} ms (${seen.length} runs${missed ? `, ${missed} without a figure` : ""})`;
  console.log(`[${label}] ${what}: ${text}`);
}
loads.sort((a, b) => a - b);
console.log(`machine: one-minute load average min ${loads[0].toFixed(1)}  median ${loads[Math.floor(loads.length / 2)].toFixed(1)}  ` +
  `max ${loads.at(-1).toFixed(1)} at the runs' starts and ends, on ${availableParallelism()} cores; the program on cores 0,1; ` +
  `at the end: ${load()}`);
