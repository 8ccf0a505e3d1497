// Drives the memory benchmark (run through bench/run-memory-bench.sh). In each run, a bare
// WebKitGTK page under the program's web-process conditions (bench/memory/bare_webkit_page)
// and the program, each measured with bench/memory_bench in the same session:
//   bare page   with one view, and with a second view in the same web process: what a
//               further view costs before any page of ours is in it;
//   idle        the program after start-up, every window hidden, once the pages that it
//               loads by itself have loaded (ZARVI_MEMORY_SETTLE_MS after the main window
//               was hidden);
//   each page   after its window was shown from the tray (the item clicked as a panel does,
//               without opening the menu first) and hidden again, one window at a time: the
//               memory that its show added, whether its page loaded then or was loaded
//               before; the main page's own cost is idle against the bare page with one view;
//   every page  the state once every window of the tray menu was shown once;
//   first       after one translation, typed into the main window and sent with Enter as a
//               user does, streamed in by a provider on 127.0.0.1 that this benchmark runs,
//               and the window hidden again;
//   translated  after ZARVI_MEMORY_TRANSLATIONS translations in all (100 by default; 0:
//               none, and neither translation state).
// The provider is created, and the developer mode (the logs window's tray item) switched
// on, by a first run under WebDriver on the same profile before the measured run starts.
// With ZARVI_MEMORY_BASELINE naming another build of the program, every run measures that
// build too, beside the same bare page, the two builds in turns.
// The pages a state holds are told by the program's log ("正在载入页面: LABEL").
// Prints each run, then min / median / max of anonymous memory over the same run's bare
// page for every state and every page (the figures that other programs on the machine do
// not change), with PSS and the footprint beside them, and the machine's one-minute load
// average at each run's start and end.
import { execFile, spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import { availableParallelism } from "node:os";
import { promisify } from "node:util";

import { createLoopbackProvider } from "./provider_profile.mjs";
import { startStreamingProvider } from "./streaming_provider.mjs";
import { hideAll, translateInMainWindow, visibleOf } from "./windows.mjs";

import {
  clickTrayItem, inPage, makeProfile, sleep, startAutomated, startDirect, trayOf, trayMenu, waitFor,
} from "../../tests/e2e/lib/harness.mjs";

const run = promisify(execFile);
const [sampler, barePage] = [process.env.ZARVI_MEMORY_SAMPLER, process.env.ZARVI_BARE_PAGE];
const runs = Number(process.env.ZARVI_MEMORY_RUNS ?? 5);
const settleMs = Number(process.env.ZARVI_MEMORY_SETTLE_MS ?? 10000);
const translations = Number(process.env.ZARVI_MEMORY_TRANSLATIONS ?? 100);
const builds = [["this build", process.env.ZARVI_PROGRAM]];
if (process.env.ZARVI_MEMORY_BASELINE) builds.push(["baseline", process.env.ZARVI_MEMORY_BASELINE]);
// Tray items and the labels of the windows they show, after the main one.
const trayPages = [["打开设置", "settings"], ["历史", "history"], ["关于", "about"], ["日志", "logs"]];
// Each answer: a few lines of text in pieces 20 ms apart, as a provider streams them.
const answerPieces = 40;
const pieceMs = 20;

async function sample(pid) {
  const { stdout } = await run(sampler, [String(pid)]);
  return JSON.parse(stdout);
}

// The median of three samples a second apart that caught every process whole.
async function measure(pid) {
  const samples = [];
  for (let i = 0; i < 3; i += 1) {
    const one = await sample(pid);
    if (one.complete) samples.push(one);
    await sleep(1000);
  }
  samples.sort((a, b) => a.anon_kb - b.anon_kb);
  return samples[Math.floor(samples.length / 2)];
}

// Processor time (user + system, in seconds) each process of a sample has used so far, by pid.
const ticksPerSecond = 100;
function cpuSeconds(processes) {
  const used = new Map();
  for (const { pid } of processes) {
    try {
      const fields = readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1].split(" ");
      used.set(pid, (Number(fields[11]) + Number(fields[12])) / ticksPerSecond);
    } catch {
      used.set(pid, 0);
    }
  }
  return used;
}

// The bare page with one view, then with a second view in the same web process.
async function measureBarePage() {
  const env = { ...process.env };
  delete env.ZARVI_BARE_PAGE_ACCELERATION; // the program's policy, NEVER
  const child = spawn(barePage, [], { stdio: ["ignore", "pipe", "ignore"], env });
  let output = "";
  child.stdout.on("data", (chunk) => (output += chunk));
  const loads = () => output.split("loaded").length - 1;
  try {
    await waitFor("the bare page", () => loads() === 1, 30000);
    await sleep(settleMs);
    const one = await measure(child.pid);
    child.kill("SIGUSR2");
    await waitFor("the bare page's second view", () => loads() === 2, 30000);
    await sleep(settleMs);
    const two = await measure(child.pid);
    return { one, two };
  } finally {
    child.kill("SIGTERM");
    await new Promise((resolve) => child.on("exit", resolve));
  }
}

// The first run, under WebDriver: the provider through the page's own command, and the
// developer mode, so that the tray menu lists the logs window.
async function configure(profile, provider, binary) {
  const session = await startAutomated(profile, binary);
  try {
    const windows = await session.windows();
    await session.driver.switchTo().window(windows.get("main"));
    await createLoopbackProvider(session.driver, "local-memory", provider.port);
    const enabled = await inPage(session.driver, `(done) => {
      window.__ZARVI_IPC__.invoke("enable_dev_mode", {}).then(() => done(true), (e) => done(String(e)));
    }`);
    if (enabled !== true) throw new Error(`cannot switch the developer mode on: ${enabled}`);
  } finally {
    await session.stop();
  }
}

// The labels of the pages the program's log says it has loaded so far.
const loadedPages = (app) => [...app.output().matchAll(/正在载入页面: (\w+)/g)].map((match) => match[1]);

// Shows the window of a tray item as a panel's click does, and hides it again after a second.
async function showFromTray(app, label) {
  const { bus, menu } = await trayOf(app.pid);
  const item = (await trayMenu(bus, menu)).find((entry) => entry.label.startsWith(label));
  if (!item) throw new Error(`no tray item "${label}"`);
  await clickTrayItem(bus, menu, item.id);
  await waitFor(`the window of "${label}"`, async () => (await visibleOf(app.pid)).length > 0, 15000);
  await sleep(1000);
  await hideAll(app.pid);
}

async function measureProgram(binary) {
  const provider = await startStreamingProvider(answerPieces, pieceMs);
  const profile = makeProfile("memory");
  await configure(profile, provider, binary);
  provider.requests = 0;
  provider.finished = 0;
  const app = startDirect(profile, [], binary);
  const result = { pages: [] };
  try {
    await waitFor("the main window", async () => (await visibleOf(app.pid)).length === 1, 30000);
    await trayOf(app.pid);
    await sleep(1000); // the main page's first frame
    await hideAll(app.pid);
    await sleep(settleMs);
    result.idle = await measure(app.pid);
    result.idle.loaded = loadedPages(app);
    let before = result.idle;
    for (const [item, label] of trayPages) {
      const loadedBefore = loadedPages(app).includes(label);
      await showFromTray(app, item);
      await sleep(settleMs);
      const after = await measure(app.pid);
      result.pages.push({ label, loadedBefore, before, after });
      before = after;
    }
    result.every = before;
    result.every.loaded = loadedPages(app);
    // Every window stays hidden while the processes are timed: what they spend while nobody
    // looks (WebKit's memory-pressure handler works on a timer in the web process).
    const hiddenFrom = cpuSeconds(result.every.processes);
    const hiddenStart = Date.now();
    await sleep(settleMs);
    const hiddenTo = cpuSeconds(result.every.processes);
    const seconds = (Date.now() - hiddenStart) / 1000;
    result.hiddenCpu = result.every.processes
      .map((p) => `${p.name} ${(((hiddenTo.get(p.pid) ?? 0) - (hiddenFrom.get(p.pid) ?? 0)) * 1000 / seconds).toFixed(1)}`)
      .join(", ");
    if (translations > 0) {
      const { bus, menu } = await trayOf(app.pid);
      await translateInMainWindow(app, bus, menu, provider, 1, 1);
      await sleep(settleMs);
      result.first = await measure(app.pid);
      if (translations > 1) {
        await translateInMainWindow(app, bus, menu, provider, 2, translations);
        await sleep(settleMs);
        result.translated = await measure(app.pid);
      }
    }
  } finally {
    await app.stop();
    provider.server.closeAllConnections();
    provider.server.close();
  }
  return result;
}

const mb = (kb) => (kb / 1024).toFixed(1);
const signed = (kb) => `${kb >= 0 ? "+" : ""}${mb(kb)}`;
function spread(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return `min ${signed(sorted[0])}  median ${signed(sorted[Math.floor(sorted.length / 2)])}  max ${signed(sorted.at(-1))} MB`;
}

// Anonymous memory of the web processes (summed) and of the program's own process.
const webAnon = (m) => m.processes.filter((p) => p.name.startsWith("WebKitWebProces")).reduce((all, p) => all + p.anon_kb, 0);
const ownAnon = (m) => m.processes[0].anon_kb;
// A state against another, by field: in all, the web process and the program's own process.
const gain = (to, from) => `${signed(to.anon_kb - from.anon_kb)} MB (web process ${signed(webAnon(to) - webAnon(from))}, ` +
  `own process ${signed(ownAnon(to) - ownAnon(from))}; PSS ${signed(to.pss_kb - from.pss_kb)})`;

// The one-minute load average: a busy machine runs the collections late.
const loadAverage = () => Number(readFileSync("/proc/loadavg", "utf8").split(" ")[0]);

const figures = Object.fromEntries(builds.map(([name]) => [name, []]));
const bares = [];
const loads = [];
for (let i = 1; i <= runs; i += 1) {
  const loadBefore = loadAverage();
  const bare = await measureBarePage();
  bares.push(bare);
  const view = (m) => m.anon_kb - bare.one.anon_kb;
  console.log(`run ${i}: bare page, one view: anon ${mb(bare.one.anon_kb)} / PSS ${mb(bare.one.pss_kb)} MB; ` +
    `a second view in the same web process ${gain(bare.two, bare.one)}`);
  const order = i % 2 === 1 ? builds : [...builds].reverse();
  for (const [name, binary] of order) {
    const program = await measureProgram(binary);
    figures[name].push({ ...program, bare });
    console.log(`  ${name}: idle (pages loaded: ${program.idle.loaded.join(", ") || "none seen in the log"}) ` +
      `over the bare page with one view ${gain(program.idle, bare.one)}`);
    for (const page of program.pages) {
      console.log(`    ${page.label} (${page.loadedBefore ? "loaded before its show" : "loaded by its show"}): ` +
        `${gain(page.after, page.before)}; over a bare view ${signed((page.after.anon_kb - page.before.anon_kb) -
          (bare.two.anon_kb - bare.one.anon_kb))} MB`);
    }
    console.log(`    every page loaded (${program.every.loaded.join(", ")}): over the bare page with one view ` +
      `${gain(program.every, bare.one)}`);
    console.log(`    processor time while every window was hidden, ms per second: ${program.hiddenCpu}`);
    if (program.first) console.log(`    after the first translation: over the bare page ${signed(view(program.first))} MB`);
    if (program.translated) console.log(`    after ${translations} translations: over the first ${gain(program.translated, program.first)}`);
  }
  const load = [loadBefore, loadAverage()];
  loads.push(...load);
  console.log(`  load average ${load[0].toFixed(1)} at the start, ${load[1].toFixed(1)} at the end`);
}

console.log("");
console.log(`bare page, one view: anon ${spread(bares.map((b) => b.one.anon_kb)).replaceAll("+", "")}`);
console.log(`a second bare view in the same web process: anon ${spread(bares.map((b) => b.two.anon_kb - b.one.anon_kb))}`);
for (const [name] of builds) {
  const list = figures[name];
  console.log(`${name}, anonymous memory (min / median / max over ${list.length} runs, against the same run's bare page):`);
  const over = (pick) => spread(list.map((r) => pick(r)));
  console.log(`  idle, only what loads at start, over the bare page with one view: ${over((r) => r.idle.anon_kb - r.bare.one.anon_kb)}` +
    ` (web process ${over((r) => webAnon(r.idle) - webAnon(r.bare.one))}; own process ${over((r) => ownAnon(r.idle) - ownAnon(r.bare.one))})`);
  for (const [, label] of trayPages) {
    const pages = list.map((r) => r.pages.find((p) => p.label === label));
    const when = pages.every((p) => p.loadedBefore) ? "loaded before its show" : pages.some((p) => p.loadedBefore) ? "mixed" : "loaded by its show";
    console.log(`  ${label} page (${when}), its show: ${spread(pages.map((p) => p.after.anon_kb - p.before.anon_kb))}; ` +
      `over a bare view in the same web process: ` +
      `${spread(list.map((r, k) => (pages[k].after.anon_kb - pages[k].before.anon_kb) - (r.bare.two.anon_kb - r.bare.one.anon_kb)))}`);
  }
  console.log(`  every page loaded, over the bare page with one view: ${over((r) => r.every.anon_kb - r.bare.one.anon_kb)}; ` +
    `PSS ${over((r) => r.every.pss_kb - r.bare.one.pss_kb)}`);
  if (list[0].translated) {
    console.log(`  after ${translations} translations over after the first: ${over((r) => r.translated.anon_kb - r.first.anon_kb)}; ` +
      `PSS ${over((r) => r.translated.pss_kb - r.first.pss_kb)}`);
  }
}
{
  const sorted = [...loads].sort((a, b) => a - b);
  console.log(`machine: load average min ${sorted[0].toFixed(1)}  median ${sorted[Math.floor(sorted.length / 2)].toFixed(1)}  ` +
    `max ${sorted.at(-1).toFixed(1)} at the runs' starts and ends, on ${availableParallelism()} cores`);
}
