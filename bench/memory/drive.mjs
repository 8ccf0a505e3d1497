// Drives the memory benchmark (run through bench/run-memory-bench.sh): in each run, a
// bare one-view WebKitGTK page and the program, both measured with bench/memory_bench in
// the same session. The bare page runs twice: under the hardware acceleration policy the
// program sets on its views (NEVER), the yardstick that the ratios are taken against, and
// under WebKit's default policy, printed beside it. The program is measured in these states:
//   idle       after start-up, every window hidden (only the main page loads before its
//              window is shown);
//   opened     after every window the tray menu opens was shown once and hidden again,
//              and had time to give back its page;
//   first      after one translation, typed into the main window and sent with Enter as
//              a user does, streamed in by a provider on 127.0.0.1 that this benchmark
//              runs while the window shows it, and the window hidden again;
//   translated after 99 translations more, the same way.
// The provider is created by a first run under WebDriver on the same profile, before the
// measured run starts. ZARVI_MEMORY_TRANSLATIONS sets how many translations (0: none, and
// no such state).
// At the end every window is shown once more, long after its page was released. Each show
// opens the tray menu as a panel does and clicks the item ZARVI_MENU_DWELL_MS later (500 by
// default; -1 clicks without opening), each from the same state: no page loaded but the
// main one.
// The show times have a floor of their own, taken from the bare page under NEVER in the same
// run: the time from a signal to the painted window for a new window whose view starts a web
// process of its own (as a released page's show does), and for one whose view shares the
// first view's process.
// Prints each run (with each kind of process against the bare page's, what each process
// gained from idle to opened, and the processor time each spent while every window was
// hidden), then min / median / max of PSS, USS and anonymous memory per state, the time
// from a tray click to the painted window on the first show and on the last one, and
// the machine's one-minute load average at the start and the end of each run, and
// whether other WebKit processes were running on the machine (they share library pages,
// which lowers PSS and USS, and each sample sees others: on a shared machine compare the
// anonymous memory and the footprint, which other processes do not change).
import { execFile, spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import { availableParallelism } from "node:os";
import { promisify } from "node:util";

import { createLoopbackProvider } from "./provider_profile.mjs";
import { startStreamingProvider } from "./streaming_provider.mjs";
import { hideAll, mainTrayItem, translateInMainWindow, visibleOf, watchPaint } from "./windows.mjs";

import {
  busNameOf,
  clickTrayItem,
  makeProfile,
  menuObjectOf,
  openTrayMenu,
  sleep,
  startAutomated,
  startDirect,
  trayMenu,
  waitFor,
  webProcessesOf,
} from "../../tests/e2e/lib/harness.mjs";

const run = promisify(execFile);
const [sampler, barePage] = [process.env.ZARVI_MEMORY_SAMPLER, process.env.ZARVI_BARE_PAGE];
const runs = Number(process.env.ZARVI_MEMORY_RUNS ?? 5);
const settleMs = Number(process.env.ZARVI_MEMORY_SETTLE_MS ?? 8000);
// A page loaded on its window's show goes 30 s after the window was hidden
// (page_release_delay, platform/shell/app_context.hpp): the states after windows were
// hidden wait that long more.
const releaseMs = Number(process.env.ZARVI_MEMORY_RELEASE_MS ?? 32000);
const mainTitle = "Zarvi Translator";
// Tray items and the titles of the windows they show.
const trayWindows = [
  [mainTrayItem, mainTitle],
  ["打开设置", "Settings"],
  ["历史", "历史"],
  ["关于", "关于"],
];
const translations = Number(process.env.ZARVI_MEMORY_TRANSLATIONS ?? 100);
// How long the tray menu is open before the user clicks an item (ZARVI_MENU_DWELL_MS): the
// program loads the pages of the menu's windows as the menu opens. -1: the click alone, as
// from a panel that does not say when it opens the menu.
const menuDwellMs = Number(process.env.ZARVI_MENU_DWELL_MS ?? 500);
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
  samples.sort((a, b) => a.pss_kb - b.pss_kb);
  return samples[Math.floor(samples.length / 2)];
}

// Processor time (user + system, in seconds) each process of a sample has used so far, by pid;
// a process gone since counts as none.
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




// The bare page under the policy `acceleration` names (bench/memory/bare_webkit_page.cpp),
// or under WebKit's default when it is null.
async function measureBarePage(acceleration) {
  const env = { ...process.env };
  delete env.ZARVI_BARE_PAGE_ACCELERATION;
  if (acceleration) env.ZARVI_BARE_PAGE_ACCELERATION = acceleration;
  const child = spawn(barePage, [], { stdio: ["ignore", "pipe", "ignore"], env });
  let output = "";
  child.stdout.on("data", (chunk) => (output += chunk));
  await waitFor("the bare page", () => output.includes("loaded"), 30000);
  await sleep(settleMs);
  const memory = await measure(child.pid);
  if (acceleration === "never") memory.shows = await timeBareShows(child);
  child.kill("SIGTERM");
  await new Promise((resolve) => child.on("exit", resolve));
  return memory;
}


// Signal to painted window for the bare page's two kinds of new window, by title.
const bareShows = [["SIGUSR1", "bare page: new process"], ["SIGUSR2", "bare page: shared process"]];
async function timeBareShows(child) {
  const times = {};
  for (const [signal, title] of bareShows) {
    const painted = watchPaint(title);
    await painted.ready;
    child.kill(signal);
    times[title] = await painted.ms;
    await sleep(1000);
  }
  return times;
}

// The first run: the provider is created through the page's own command.
async function configure(profile, provider) {
  const session = await startAutomated(profile);
  try {
    const windows = await session.windows();
    await session.driver.switchTo().window(windows.get("main"));
    await createLoopbackProvider(session.driver, "local-memory", provider.port);
  } finally {
    await session.stop();
  }
}

// The pages the program holds besides the main page's: none once every page that an opening
// menu or a show loaded has been released again.
async function pagesReleased(pid) {
  await waitFor("every page but the main one released", () => webProcessesOf(pid).length === 1,
    releaseMs + 30000);
}

// Shows every window of the tray menu in turn, each hidden again after a second: the time
// from each tray click to the painted window, by title. Each show opens the menu as a panel
// does (openTrayMenu) and clicks its item menuDwellMs later, once every page an earlier
// opening loaded has gone again, so that each show starts from the same state.
async function timeShows(app, bus, menu) {
  const times = {};
  for (const [label, title] of trayWindows) {
    await pagesReleased(app.pid);
    const item = (await trayMenu(bus, menu)).find((entry) => entry.label.startsWith(label));
    const painted = watchPaint(title);
    await painted.ready;
    // The watcher times from its "watching" line: what passed before the click is not the show's.
    const watching = performance.now();
    if (menuDwellMs >= 0) {
      await openTrayMenu(bus, menu);
      await sleep(menuDwellMs);
    }
    const clicked = performance.now();
    await clickTrayItem(bus, menu, item.id);
    times[title] = (await painted.ms) - (clicked - watching);
    await waitFor(`the window of "${label}"`, async () => (await visibleOf(app.pid)).length > 0);
    await sleep(1000);
    await hideAll(app.pid);
  }
  return times;
}

async function measureProgram() {
  const provider = await startStreamingProvider(answerPieces, pieceMs);
  const profile = makeProfile("memory");
  await configure(profile, provider);
  provider.requests = 0;
  provider.finished = 0;
  const app = startDirect(profile);
  const result = {};
  try {
    await waitFor("the main window", async () => (await visibleOf(app.pid)).length === 1, 30000);
    const bus = await waitFor("the program on the bus", () => busNameOf(app.pid));
    const menu = await waitFor("the tray menu", () => menuObjectOf(bus));
    await sleep(1000); // the main page's first frame
    await hideAll(app.pid);
    await sleep(settleMs);
    result.idle = await measure(app.pid);

    result.firstShow = await timeShows(app, bus, menu);
    // Every window is hidden from here on: what the processes spend while nobody looks
    // (WebKit's memory-pressure handler works on a timer in the web process).
    const hiddenFrom = cpuSeconds((await sample(app.pid)).processes);
    const hiddenStart = Date.now();
    await sleep(settleMs + releaseMs);
    result.opened = await measure(app.pid);
    const hiddenTo = cpuSeconds(result.opened.processes);
    const seconds = (Date.now() - hiddenStart) / 1000;
    result.hiddenCpu = result.opened.processes
      .map((p) => `${p.name} ${(((hiddenTo.get(p.pid) ?? 0) - (hiddenFrom.get(p.pid) ?? 0)) * 1000 / seconds).toFixed(1)}`)
      .join(", ");

    if (translations > 0) {
      await translateInMainWindow(app, bus, menu, provider, 1, 1);
      await sleep(settleMs);
      result.first = await measure(app.pid);
    }
    if (translations > 1) {
      await translateInMainWindow(app, bus, menu, provider, 2, translations);
      await sleep(settleMs);
      result.translated = await measure(app.pid);
    }
    // Every window once more, long after its page was released: a page that goes with its
    // window's hide loads again on this show.
    result.againShow = await timeShows(app, bus, menu);
  } finally {
    await app.stop();
    provider.server.closeAllConnections();
    provider.server.close();
  }
  return result;
}

const mb = (kb) => (kb / 1024).toFixed(1);
function spread(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return `min ${mb(sorted[0])}  median ${mb(sorted[Math.floor(sorted.length / 2)])}  max ${mb(sorted.at(-1))} MB`;
}

// PSS and anonymous memory of each kind of process (by name, the same-named ones summed)
// in one state against the bare page's.
function againstBare(bare, state) {
  const byName = (m) => m.processes.reduce((all, p) => {
    const was = all.get(p.name) ?? { pss_kb: 0, anon_kb: 0, count: 0 };
    return all.set(p.name, { pss_kb: was.pss_kb + p.pss_kb, anon_kb: was.anon_kb + p.anon_kb, count: was.count + 1 });
  }, new Map());
  const [ours, theirs] = [byName(state), byName(bare)];
  // The bare page's own process stands for the program's.
  const uiOf = (m) => m.processes[0].name;
  const sign = (kb) => `${kb >= 0 ? "+" : ""}${mb(kb)}`;
  return [...ours].map(([name, p]) => {
    const other = theirs.get(name === uiOf(state) ? uiOf(bare) : name) ?? { pss_kb: 0, anon_kb: 0 };
    return `${name}${p.count > 1 ? ` x${p.count}` : ""} PSS ${sign(p.pss_kb - other.pss_kb)} / anon ${sign(p.anon_kb - other.anon_kb)} MB`;
  }).join(", ");
}

// PSS and anonymous memory that each process gained from one state to a later one.
function growth(from, to) {
  const before = new Map(from.processes.map((p) => [p.pid, p]));
  return to.processes.map((p) => {
    const was = before.get(p.pid) ?? { pss_kb: 0, anon_kb: 0 };
    const sign = (kb) => `${kb >= 0 ? "+" : ""}${mb(kb)}`;
    return `${p.name} PSS ${sign(p.pss_kb - was.pss_kb)} / anon ${sign(p.anon_kb - was.anon_kb)} MB`;
  }).join(", ");
}

// The one-minute load average: a busy machine runs the shows slow and the collections late.
const loadAverage = () => Number(readFileSync("/proc/loadavg", "utf8").split(" ")[0]);

const figures = { bare: [], bareDefault: [], idle: [], opened: [], first: [], translated: [], firstShow: [], againShow: [], bareShow: [], load: [] };
let othersSeen = 0;
for (let i = 1; i <= runs; i += 1) {
  const loadBefore = loadAverage();
  const bare = await measureBarePage("never");
  const bareDefault = await measureBarePage(null);
  const program = await measureProgram();
  const load = [loadBefore, loadAverage()];
  figures.load.push(...load);
  const states = [bare, bareDefault, program.idle, program.opened, program.first, program.translated].filter(Boolean);
  const others = new Set(states.flatMap((m) => m.other_webkit)
    .map((p) => `${p.pid}:${p.name}`));
  othersSeen = Math.max(othersSeen, others.size);
  const line = (name, m) =>
    `${name} PSS ${mb(m.pss_kb)} / USS ${mb(m.uss_kb)} / anon ${mb(m.anon_kb)} / footprint ${mb(m.footprint_kb)} MB ` +
    `(${m.processes.length} processes)`;
  console.log(`run ${i}: ${line("bare page (NEVER)", bare)}; ${line("bare page (default policy)", bareDefault)}; ` +
    `${line("idle", program.idle)}; ${line("opened", program.opened)}; ` +
    (program.first ? `${line("after the first translation", program.first)}; ` : "") +
    (program.translated ? `${line(`after ${translations} translations`, program.translated)}; ` : "") +
    `other WebKit processes on the machine: ${others.size}; load average ${load[0].toFixed(1)} at the start, ` +
    `${load[1].toFixed(1)} at the end`);
  figures.bare.push(bare);
  figures.bareDefault.push(bareDefault);
  figures.idle.push(program.idle);
  figures.opened.push(program.opened);
  if (program.first) figures.first.push(program.first);
  if (program.translated) figures.translated.push(program.translated);
  figures.firstShow.push(program.firstShow);
  console.log(`  idle against the bare page (NEVER), by process: ${againstBare(bare, program.idle)}`);
  console.log(`  opened against the bare page (NEVER), by process: ${againstBare(bare, program.opened)}`);
  console.log(`  growth from idle to opened, by process: ${growth(program.idle, program.opened)}`);
  console.log(`  processor time while every window was hidden, ms per second: ${program.hiddenCpu}`);
  if (program.translated) console.log(`  growth from the first translation to after ${translations}, by process: ` +
    growth(program.first, program.translated));
  const shows = (times) => Object.entries(times).map(([title, ms]) => `${title} ${ms.toFixed(0)} ms`).join(", ");
  console.log(`  tray click to painted window, first show: ${shows(program.firstShow)}; ` +
    `again, long after the hide: ${shows(program.againShow)}`);
  console.log(`  bare page (NEVER), signal to painted new window: ${shows(bare.shows)}`);
  figures.againShow.push(program.againShow);
  figures.bareShow.push(bare.shows);
}

console.log("");
const names = {
  bare: "bare one-view WebKitGTK page, acceleration policy NEVER as the program's views (the yardstick)",
  bareDefault: "bare one-view WebKitGTK page, WebKit's default acceleration policy",
  idle: "program idle after start (target PSS < 180 MB)",
  opened: "program after every window opened + hidden (target PSS < 200 MB)",
  first: "program after that and one translation, hidden",
  translated: `program after ${translations} translations, hidden (target PSS < 200 MB)`,
};
for (const [key, name] of Object.entries(names)) {
  if (figures[key].length === 0) continue;
  console.log(`${name}:`);
  console.log(`  PSS  ${spread(figures[key].map((m) => m.pss_kb))}`);
  console.log(`  USS  ${spread(figures[key].map((m) => m.uss_kb))}`);
  console.log(`  anon ${spread(figures[key].map((m) => m.anon_kb))}`);
  console.log(`  footprint ${spread(figures[key].map((m) => m.footprint_kb))}`);
}
const medianOf = (key, field) => figures[key].map((m) => m[field]).sort((a, b) => a - b)[Math.floor(figures[key].length / 2)];
const medianPss = (key) => medianOf(key, "pss_kb");
const against = (key) => `${(medianPss(key) / medianPss("bare")).toFixed(2)}x / ${mb(medianPss(key) - medianPss("bare"))} MB`;
console.log(`median PSS against the bare page under NEVER: default policy ${against("bareDefault")}, ` +
  `idle ${against("idle")}, opened ${against("opened")} (target: at most +15 MB)` +
  (translations > 1 ? `, after ${translations} translations ${against("translated")}` : ""));
if (translations > 1) {
  // Run by run, so that a run's own bare page and load stand beside it.
  const gains = (field) => spread(figures.translated.map((m, i) => m[field] - figures.first[i][field]));
  console.log(`gained from the first translation to after ${translations} (target: at most 5 MB): ` +
    `PSS ${gains("pss_kb")}; anon ${gains("anon_kb")}`);
}
// Anonymous memory and the footprint are what other WebKit processes on the machine do not
// lower: the figures to compare when they run. Each run's state against that run's bare page.
const againstRun = (key, field) => spread(figures[key].map((m, i) => m[field] - figures.bare[i][field]));
for (const [field, name] of [["anon_kb", "anon"], ["footprint_kb", "footprint"]]) {
  console.log(`${name} against the same run's bare page under NEVER: idle ${againstRun("idle", field)}; ` +
    `opened ${againstRun("opened", field)}` +
    (translations > 1 ? `; after ${translations} translations ${againstRun("translated", field)}` : ""));
}
// min / median / max of the times that were measured (a watcher that timed out gives -1), or
// null when none was.
const msSpread = (values) => {
  const sorted = values.filter((ms) => ms >= 0).sort((a, b) => a - b);
  if (sorted.length === 0) return null;
  return `min ${sorted[0].toFixed(0)}  median ${sorted[Math.floor(sorted.length / 2)].toFixed(0)}  max ${sorted.at(-1).toFixed(0)} ms`;
};
for (const [, title] of bareShows) {
  const times = msSpread(figures.bareShow.map((run) => run[title]));
  if (times !== null) console.log(`bare page (NEVER), signal to painted "${title}" window: ${times}`);
}
const dwell = menuDwellMs >= 0 ? `the menu opened ${menuDwellMs} ms before the click` : "no menu opening before the click";
for (const [key, when] of [["firstShow", "first show"], ["againShow", "show long after the hide"]]) {
  for (const [, title] of trayWindows) {
    const times = msSpread(figures[key].map((run) => run[title]));
    if (times !== null) console.log(`tray click to painted "${title}" window, ${when} (target < 300 ms), ${dwell}: ${times}`);
  }
}
{
  const loads = [...figures.load].sort((a, b) => a - b);
  console.log(`machine: load average min ${loads[0].toFixed(1)}  median ${loads[Math.floor(loads.length / 2)].toFixed(1)}  ` +
    `max ${loads.at(-1).toFixed(1)} at the runs' starts and ends, on ${availableParallelism()} cores`);
}
console.log(othersSeen > 0
  ? `other WebKit processes were running on the machine (up to ${othersSeen}): PSS and USS are lower than alone ` +
    "(library pages shared with them); anonymous memory is not affected"
  : "no other WebKit process was running on the machine");
