// Re-show of the main window after streamed translations (run through
// bench/run-reshow-bench.sh): in each run the program starts on a fresh profile, the main
// window takes ZARVI_RESHOW_TRANSLATIONS translations (100) typed and streamed as in the
// memory benchmark (bench/memory/drive.mjs), is hidden, and is shown from the tray after
// ZARVI_RESHOW_WAIT_MS (11 s, as long as the memory benchmark's last show waits); then
// once more right after a second's hide, and once more after the wait again. Each time:
// tray click to painted window (bench/first_paint --watch), and the anonymous memory of
// each web process just before the click.
// ZARVI_RESHOW_VARIANTS: ";"-separated variants, each a ",,"-separated list of environment
// assignments for the program (NAME=VALUE; "-" for none), started in turn in every run so
// that the variants alternate under the same load. ZARVI_RESHOW_LOG: a file that gets the
// program's output. Prints every show (with the processor time the program and its web
// processes spent from just before the watcher started until the paint), then
// min / median / max per variant and show, and the load.
import { execFile } from "node:child_process";
import { readFileSync, writeFileSync } from "node:fs";
import { promisify } from "node:util";

import { createLoopbackProvider } from "./provider_profile.mjs";
import { startStreamingProvider } from "./streaming_provider.mjs";
import { hideAll, mainTrayItem, translateInMainWindow, visibleOf, watchPaint } from "./windows.mjs";
import {
  busNameOf, clickTrayItem, makeProfile, menuObjectOf, sleep,
  startAutomated, startDirect, trayMenu, waitFor,
} from "../../tests/e2e/lib/harness.mjs";

const run = promisify(execFile);
const sampler = process.env.ZARVI_MEMORY_SAMPLER;
const runs = Number(process.env.ZARVI_RESHOW_RUNS ?? 5);
const translations = Number(process.env.ZARVI_RESHOW_TRANSLATIONS ?? 100);
const waitMs = Number(process.env.ZARVI_RESHOW_WAIT_MS ?? 11000);
const variants = (process.env.ZARVI_RESHOW_VARIANTS ?? "-").split(";");
const mainTitle = "Zarvi Translator";
const [answerPieces, pieceMs] = [40, 20];

// Each web process of the program as pid:anonymous memory in MB.
async function webMemory(pid) {
  const { stdout } = await run(sampler, [String(pid)]);
  return JSON.parse(stdout).processes.filter((p) => /WebProc/.test(p.name))
    .map((p) => `${p.pid}:${(p.anon_kb / 1024).toFixed(0)}`).join(" ");
}
// Processor time (ms, user + system) of the program and each of its web processes so far.
async function cpuOf(pid) {
  const { stdout } = await run(sampler, [String(pid)]);
  const ticks = (p) => {
    try {
      const f = readFileSync(`/proc/${p}/stat`, "utf8").split(") ")[1].split(" ");
      return (Number(f[11]) + Number(f[12])) * 10;
    } catch {
      return 0;
    }
  };
  return JSON.parse(stdout).processes.filter((p) => p.pid === pid || /WebProc/.test(p.name)).map((p) => [p.name, p.pid, ticks(p.pid)]);
}
async function timeShow(app, bus, menu) {
  const item = (await trayMenu(bus, menu)).find((entry) => entry.label.startsWith(mainTrayItem));
  const memory = await webMemory(app.pid);
  // Sampled before the watcher starts: its time runs from its first line to the paint.
  const cpuBefore = await cpuOf(app.pid);
  const painted = watchPaint(mainTitle);
  await painted.ready;
  await clickTrayItem(bus, menu, item.id);
  const ms = await painted.ms;
  const cpuAfter = await cpuOf(app.pid);
  const cpu = cpuAfter.map(([name, pid, t]) => `${pid}:${t - (cpuBefore.find((b) => b[1] === pid)?.[2] ?? 0)}`).join(" ");
  await waitFor("the main window", async () => (await visibleOf(app.pid)).length > 0);
  await sleep(1000);
  await hideAll(app.pid);
  return { ms, memory: `${memory}; cpu ms ${cpu}` };
}

async function oneRun(variant) {
  const env = {};
  if (variant !== "-") for (const pair of variant.split(",,")) env[pair.split("=")[0]] = pair.slice(pair.indexOf("=") + 1);
  const provider = await startStreamingProvider(answerPieces, pieceMs);
  const profile = makeProfile("reshow");
  Object.assign(profile.env, env);
  const session = await startAutomated(profile);
  try {
    await session.driver.switchTo().window((await session.windows()).get("main"));
    await createLoopbackProvider(session.driver, "local-memory", provider.port);
  } finally {
    await session.stop();
  }
  provider.requests = provider.finished = 0;
  const app = startDirect(profile);
  try {
    await waitFor("the main window", async () => (await visibleOf(app.pid)).length === 1, 30000);
    const bus = await waitFor("the program on the bus", () => busNameOf(app.pid));
    const menu = await waitFor("the tray menu", () => menuObjectOf(bus));
    await sleep(1000);
    await hideAll(app.pid);
    await sleep(2000);
    await translateInMainWindow(app, bus, menu, provider, 1, translations);
    await sleep(waitMs);
    const late = await timeShow(app, bus, menu);
    const soon = await timeShow(app, bus, menu);
    await sleep(waitMs);
    const lateAgain = await timeShow(app, bus, menu);
    return { late, soon, lateAgain };
  } finally {
    await app.stop();
    if (process.env.ZARVI_RESHOW_LOG) writeFileSync(process.env.ZARVI_RESHOW_LOG, app.output(), { flag: "a" });
    provider.server.closeAllConnections();
    provider.server.close();
  }
}

const results = new Map(variants.map((v) => [v, []]));
for (let i = 1; i <= runs; i += 1) {
  for (const variant of variants) {
    const load = readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");
    const result = await oneRun(variant);
    results.get(variant).push(result);
    console.log(`run ${i} [${variant}] load ${load}: after ${waitMs} ms ${result.late.ms.toFixed(0)} ms ` +
      `(web anon MB ${result.late.memory}); 1 s after a hide ${result.soon.ms.toFixed(0)} ms; ` +
      `after ${waitMs} ms again ${result.lateAgain.ms.toFixed(0)} ms (web anon MB ${result.lateAgain.memory})`);
  }
}
console.log("");
for (const [variant, list] of results) {
  for (const key of ["late", "soon", "lateAgain"]) {
    const values = list.map((r) => r[key].ms).sort((a, b) => a - b);
    console.log(`[${variant}] ${key}: min ${values[0].toFixed(0)}  median ${values[Math.floor(values.length / 2)].toFixed(0)}  ` +
      `max ${values.at(-1).toFixed(0)} ms`);
  }
}
console.log(`load at the end: ${readFileSync("/proc/loadavg", "utf8").trim()}`);
