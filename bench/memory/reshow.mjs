// Re-show of the main window after hides of several lengths, after more and more streamed
// translations (run through bench/run-reshow-bench.sh). In each run the program starts on a
// fresh profile and takes translations typed and streamed as in the memory benchmark
// (bench/memory/drive.mjs) up to each count of ZARVI_RESHOW_TRANSLATIONS in turn (1,30,100);
// after each count the window is hidden and shown again after each hide of
// ZARVI_RESHOW_HIDES_MS (1000,3000,11000,60000), each show after a translation of its own
// (so the shows after a count N follow translations N to N+3), by each road of
// ZARVI_RESHOW_ROADS (tray):
//   tray     a click on the tray menu's item, as a panel sends it;
//   gesture  Alt+Space pressed in the session, which the program's keyboard hook takes;
//   copy     a double Ctrl+C 150 ms apart, the copied text landing 20 ms after the first C.
// Each show is timed from the click or the key press to the painted window (bench/first_paint
// --watch), with the processor time the program and its web processes spent from just before
// the watcher started until the paint, and the anonymous memory of each web process before it.
// ZARVI_RESHOW_VARIANTS: ";"-separated variants, each "LABEL:" (optional) then a ",,"-separated
// list of environment assignments for the program (NAME=VALUE; "-" for none); ZARVI_PROGRAM=PATH
// among them runs that program instead of the build's, so that two builds alternate under the
// same load. Every run starts each variant in turn. ZARVI_RESHOW_LOG: a file that gets the
// program's output. Prints every show, then min / median / max per variant, count, hide and
// road, each median against the same count's show 1 s after a hide, and the load.
import { execFile } from "node:child_process";
import { readFileSync, writeFileSync } from "node:fs";
import { availableParallelism } from "node:os";
import { promisify } from "node:util";

import { createLoopbackProvider } from "./provider_profile.mjs";
import { startStreamingProvider } from "./streaming_provider.mjs";
import { hideAll, mainTrayItem, translateInMainWindow, visibleOf, watchPaint } from "./windows.mjs";
import {
  busNameOf, clickTrayItem, lateCopy, makeProfile, menuObjectOf, sendKeys, sleep,
  startAutomated, startDirect, trayMenu, waitFor,
} from "../../tests/e2e/lib/harness.mjs";

const run = promisify(execFile);
const sampler = process.env.ZARVI_MEMORY_SAMPLER;
const runs = Number(process.env.ZARVI_RESHOW_RUNS ?? 5);
const list = (name, fallback) => (process.env[name] ?? fallback).split(",").filter(Boolean);
const counts = list("ZARVI_RESHOW_TRANSLATIONS", "1,30,100").map(Number);
const hides = list("ZARVI_RESHOW_HIDES_MS", "1000,3000,11000,60000").map(Number);
const roads = list("ZARVI_RESHOW_ROADS", "tray");
const variants = (process.env.ZARVI_RESHOW_VARIANTS ?? "-").split(";").map((text) => {
  const colon = text.match(/^([\w.-]+):(.*)$/);
  const [label, assignments] = colon ? [colon[1], colon[2]] : [text, text];
  const env = {};
  if (assignments !== "-" && assignments !== "") {
    for (const pair of assignments.split(",,")) env[pair.split("=")[0]] = pair.slice(pair.indexOf("=") + 1);
  }
  const binary = env.ZARVI_PROGRAM ?? process.env.ZARVI_PROGRAM;
  delete env.ZARVI_PROGRAM;
  return { label, env, binary };
});
const mainTitle = "Zarvi Translator";
const [answerPieces, pieceMs] = [40, 20];
const load = () => readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");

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
  return JSON.parse(stdout).processes.filter((p) => p.pid === pid || /WebProc/.test(p.name)).map((p) => [p.pid, ticks(p.pid)]);
}

// The main window shown by `road`, timed to its paint; shown a second, then hidden again.
async function timeShow(app, bus, menu, road) {
  const item = (await trayMenu(bus, menu)).find((entry) => entry.label.startsWith(mainTrayItem));
  const memory = await webMemory(app.pid);
  // Sampled before the watcher starts: its time runs from its first line to the paint.
  const cpuBefore = await cpuOf(app.pid);
  const painted = watchPaint(mainTitle);
  await painted.ready;
  const at = new Date().toISOString().slice(11, 23);
  const copy = road === "copy" ? await lateCopy(20, 150, "A copied sentence to translate") : undefined;
  if (road === "gesture") await sendKeys("+Alt_L", "+space", "-space", "-Alt_L");
  else if (road !== "copy") await clickTrayItem(bus, menu, item.id);
  const ms = await painted.ms;
  await copy?.stop();
  const cpuAfter = await cpuOf(app.pid);
  const cpu = cpuAfter.map(([pid, t]) => `${pid}:${t - (cpuBefore.find((b) => b[0] === pid)?.[1] ?? 0)}`).join(" ");
  await waitFor("the main window", async () => (await visibleOf(app.pid)).length > 0);
  await sleep(1000);
  await hideAll(app.pid);
  return { ms, detail: `at ${at} UTC; web anon MB ${memory}; cpu ms ${cpu}` };
}

async function oneRun(variant, runNumber) {
  const provider = await startStreamingProvider(answerPieces, pieceMs);
  const profile = makeProfile("reshow");
  Object.assign(profile.env, variant.env);
  const session = await startAutomated(profile, variant.binary);
  try {
    await session.driver.switchTo().window((await session.windows()).get("main"));
    await createLoopbackProvider(session.driver, "local-memory", provider.port);
  } finally {
    await session.stop();
  }
  provider.requests = provider.finished = 0;
  const app = startDirect(profile, [], variant.binary);
  const shows = [];
  try {
    await waitFor("the main window", async () => (await visibleOf(app.pid)).length === 1, 30000);
    const bus = await waitFor("the program on the bus", () => busNameOf(app.pid));
    const menu = await waitFor("the tray menu", () => menuObjectOf(bus));
    await sleep(1000);
    await hideAll(app.pid);
    await sleep(2000);
    // Each show follows a translation of its own, as the user's next look at the window does
    // (the first show after a translation is the one that met the stall): the shows after a
    // count N follow translations N, N+1, ... in the order of the hides.
    let done = 0;
    for (const count of counts) {
      for (const road of roads) {
        for (const hide of hides) {
          const upTo = Math.max(count, done + 1);
          await translateInMainWindow(app, bus, menu, provider, done + 1, upTo);
          done = upTo;
          await sleep(hide);
          const shown = await timeShow(app, bus, menu, road);
          shows.push({ count, hide, road, translation: done, ...shown });
          console.log(`run ${runNumber} [${variant.label}] ${count} translations (this show after translation ${done}), ` +
            `hidden ${hide} ms, ${road}: ${shown.ms.toFixed(0)} ms (${shown.detail}; load ${load()})`);
        }
      }
    }
    return shows;
  } finally {
    await app.stop();
    if (process.env.ZARVI_RESHOW_LOG) writeFileSync(process.env.ZARVI_RESHOW_LOG, app.output(), { flag: "a" });
    provider.server.closeAllConnections();
    provider.server.close();
  }
}

const results = new Map(variants.map((v) => [v.label, []]));
const loads = [];
for (let i = 1; i <= runs; i += 1) {
  for (const variant of variants) {
    loads.push(Number(load().split(" ")[0]));
    console.log(`run ${i} [${variant.label}] starts, load ${load()}`);
    results.get(variant.label).push(...await oneRun(variant, i));
    loads.push(Number(load().split(" ")[0]));
  }
}
console.log("");
// A watcher that timed out gives -1: counted apart.
const spread = (values) => {
  const sorted = values.filter((ms) => ms >= 0).sort((a, b) => a - b);
  const missed = values.length - sorted.length;
  if (sorted.length === 0) return { text: "no paint seen", median: NaN };
  const median = sorted[Math.floor(sorted.length / 2)];
  return {
    text: `min ${sorted[0].toFixed(0)}  median ${median.toFixed(0)}  max ${sorted.at(-1).toFixed(0)} ms` +
      ` (${sorted.length} runs${missed ? `, ${missed} without a paint in 15 s` : ""}, ${sorted.filter((ms) => ms > 150).length} over 150 ms)`,
    median,
  };
};
for (const [label, shows] of results) {
  for (const road of roads) {
    for (const count of counts) {
      const of = (hide) => spread(shows.filter((s) => s.road === road && s.count === count && s.hide === hide).map((s) => s.ms));
      const base = of(1000).median;
      for (const hide of hides) {
        const figures = of(hide);
        const ratio = Number.isFinite(base) && hide !== 1000 ? `, median ${(figures.median / base).toFixed(2)}x the 1 s hide's` : "";
        const numbers = shows.filter((s) => s.road === road && s.count === count).map((s) => s.translation);
        const after = numbers.length && Math.max(...numbers) !== Math.min(...numbers) ? `${Math.min(...numbers)}-${Math.max(...numbers)}` : `${count}`;
        console.log(`[${label}] ${road}, after ${after} translations, hidden ${hide / 1000} s: ${figures.text}${ratio}`);
      }
    }
  }
}
loads.sort((a, b) => a - b);
console.log(`machine: one-minute load average min ${loads[0].toFixed(1)}  median ${loads[Math.floor(loads.length / 2)].toFixed(1)}  ` +
  `max ${loads.at(-1).toFixed(1)} at the runs' starts and ends, on ${availableParallelism()} cores; at the end: ${load()}`);
