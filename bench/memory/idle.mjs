// The idle program (run through bench/run-idle-bench.sh): every window hidden, no input, for
// ZARVI_IDLE_SECONDS (120). Each run measures, one after the other on the same X server: the
// bare one-view page (bench/memory/bare_webkit_page.cpp, ZARVI_BARE_PAGE) and then each variant
// of the program (ZARVI_IDLE_VARIANTS: ";"-separated "LABEL:PATH", the build's program when
// unset). For each it takes, over the idle time: the wakeups a second of every thread of the
// process (voluntary + involuntary context switches, /proc/PID/task/*/status), the processor
// time (% of one core) of the process, of its web and network processes, and the X server's
// wakeups and processor time. Prints each run, then min / median / max per variant, thread and
// figure, and the load.
import { readFileSync, readdirSync } from "node:fs";
import { availableParallelism } from "node:os";
import { spawn } from "node:child_process";

import { hideAll, visibleOf } from "./windows.mjs";
import { childrenOf, makeProfile, sleep, startDirect, waitFor } from "../../tests/e2e/lib/harness.mjs";

const runs = Number(process.env.ZARVI_IDLE_RUNS ?? 5);
const seconds = Number(process.env.ZARVI_IDLE_SECONDS ?? 120);
// From the last window's hide (or the bare page's "loaded") to the start of the measure.
const settleMs = Number(process.env.ZARVI_IDLE_SETTLE_MS ?? 10000);
const barePage = process.env.ZARVI_BARE_PAGE;
const variants = (process.env.ZARVI_IDLE_VARIANTS ?? `build:${process.env.ZARVI_PROGRAM}`).split(";").map((text) => {
  const at = text.indexOf(":");
  return { label: text.slice(0, at), binary: text.slice(at + 1) };
});
const load = () => readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");
const ticksPerSecond = 100;

const read = (path) => {
  try {
    return readFileSync(path, "utf8");
  } catch {
    return undefined;
  }
};
const nameOf = (pid) => (read(`/proc/${pid}/comm`) ?? "?").trim();
// User + system processor time in clock ticks.
function ticksOf(pid) {
  const stat = read(`/proc/${pid}/stat`);
  if (!stat) return 0;
  const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  return Number(fields[11]) + Number(fields[12]);
}
// Context switches of one thread (or of the whole process at /proc/PID/status).
function switchesOf(path) {
  const status = read(path) ?? "";
  const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+)`, "m").exec(status)?.[1] ?? 0);
  return field("voluntary_ctxt_switches") + field("nonvoluntary_ctxt_switches");
}
function threadsOf(pid) {
  const threads = new Map();
  for (const tid of readdirSync(`/proc/${pid}/task`)) {
    threads.set(tid, { name: (read(`/proc/${pid}/task/${tid}/comm`) ?? "?").trim(), switches: switchesOf(`/proc/${pid}/task/${tid}/status`) });
  }
  return threads;
}
function sample(pids) {
  return new Map(pids.map((pid) => [pid, { ticks: ticksOf(pid), threads: threadsOf(pid) }]));
}
// The session's X server: the Xvfb that serves this DISPLAY to the scratch folder's cookies.
function xServer() {
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry) || nameOf(entry) !== "Xvfb") continue;
    const environ = read(`/proc/${entry}/environ`) ?? "";
    if (environ.split("\0").includes(`ZARVI_E2E_SCRATCH=${process.env.ZARVI_E2E_SCRATCH}`)) return Number(entry);
  }
  throw new Error("no X server of this session found");
}
const xPid = xServer();

// The process, its helpers (web and network processes) and the X server measured over the
// idle time: wakeups a second per thread, processor time per process.
async function measureIdle(pid) {
  const helpers = childrenOf(pid).filter((child) => /^WebKit/.test(nameOf(child)));
  const pids = [pid, ...helpers, xPid];
  const before = sample(pids);
  const xSwitchesBefore = switchesOf(`/proc/${xPid}/status`);
  const started = Date.now();
  await sleep(seconds * 1000);
  const after = sample(pids);
  const xSwitches = switchesOf(`/proc/${xPid}/status`) - xSwitchesBefore;
  const elapsed = (Date.now() - started) / 1000;
  const cpu = (p) => (100 * (after.get(p).ticks - before.get(p).ticks)) / ticksPerSecond / elapsed;
  // Each thread's wakeups a second, same-named threads numbered in the order of their ids.
  const wakeups = (p) => {
    const threads = [];
    const seen = new Map();
    for (const [tid, now] of after.get(p).threads) {
      const then = before.get(p).threads.get(tid);
      // A thread that started during the measure counts from zero.
      const count = (seen.get(now.name) ?? 0) + 1;
      seen.set(now.name, count);
      threads.push({ name: count > 1 ? `${now.name}#${count}` : now.name, perSecond: (now.switches - (then?.switches ?? 0)) / elapsed });
    }
    return threads;
  };
  const threads = wakeups(pid);
  const helperCpu = helpers.map((h) => ({ name: nameOf(h), cpu: cpu(h), threads: wakeups(h) }));
  return { threads, cpu: cpu(pid), helperCpu, xWakeups: xSwitches / elapsed, xCpu: cpu(xPid), elapsed };
}

async function measureBare() {
  const child = spawn(barePage, [], { stdio: ["ignore", "pipe", "ignore"] });
  let output = "";
  child.stdout.on("data", (chunk) => (output += chunk));
  try {
    await waitFor("the bare page", () => output.includes("loaded"), 30000);
    await sleep(settleMs);
    return await measureIdle(child.pid);
  } finally {
    child.kill("SIGTERM");
    await new Promise((resolve) => child.on("exit", resolve));
  }
}

async function measureProgram(binary) {
  const app = startDirect(makeProfile("idle"), [], binary);
  try {
    await waitFor("the main window", async () => (await visibleOf(app.pid)).length === 1, 30000);
    await sleep(2000);
    await hideAll(app.pid);
    await sleep(settleMs);
    if ((await visibleOf(app.pid)).length !== 0) throw new Error("a window showed again");
    return await measureIdle(app.pid);
  } finally {
    await app.stop();
  }
}

const f2 = (n) => n.toFixed(2);
const f3 = (n) => n.toFixed(3);
function line(label, m) {
  const threads = [...m.threads].sort((a, b) => b.perSecond - a.perSecond).map((t) => `${t.name} ${f2(t.perSecond)}`).join(", ");
  // A helper's threads that woke at least once in ten seconds.
  const busy = (h) => h.threads.filter((t) => t.perSecond >= 0.1).sort((a, b) => b.perSecond - a.perSecond)
    .map((t) => `${t.name} ${f2(t.perSecond)}/s`).join(" ");
  const helpers = m.helperCpu.map((h) => `${h.name} ${f3(h.cpu)} %${busy(h) ? ` (${busy(h)})` : ""}`).join(", ");
  return `[${label}] ${m.elapsed.toFixed(0)} s: process ${f3(m.cpu)} % of a core; ${helpers || "no helper processes"}; ` +
    `X server ${f2(m.xWakeups)} wakeups/s, ${f3(m.xCpu)} %; wakeups/s by thread: ${threads}`;
}

const results = new Map([["bare page", []], ...variants.map((v) => [v.label, []])]);
const loads = [];
for (let i = 1; i <= runs; i += 1) {
  loads.push(Number(load().split(" ")[0]));
  const bare = await measureBare();
  results.get("bare page").push(bare);
  console.log(`run ${i} ${line("bare page", bare)} (load ${load()})`);
  for (const variant of variants) {
    loads.push(Number(load().split(" ")[0]));
    const m = await measureProgram(variant.binary);
    results.get(variant.label).push(m);
    console.log(`run ${i} ${line(variant.label, m)} (load ${load()})`);
  }
}
loads.push(Number(load().split(" ")[0]));

console.log("");
const spread = (values, digits) => {
  const sorted = [...values].sort((a, b) => a - b);
  const median = sorted[Math.floor(sorted.length / 2)];
  return `${sorted[0].toFixed(digits)} / ${median.toFixed(digits)} / ${sorted.at(-1).toFixed(digits)}`;
};
console.log(`min / median / max over ${runs} runs of ${seconds} s idle, every window hidden:`);
const bareX = results.get("bare page").map((m) => m.xWakeups);
for (const [label, all] of results) {
  console.log(`[${label}] process: ${spread(all.map((m) => m.cpu), 3)} % of a core; ` +
    `X server: ${spread(all.map((m) => m.xWakeups), 2)} wakeups/s, ${spread(all.map((m) => m.xCpu), 3)} %`);
  const helperNames = [...new Set(all.flatMap((m) => m.helperCpu.map((h) => h.name)))];
  for (const name of helperNames) {
    console.log(`[${label}]   ${name}: ${spread(all.map((m) => m.helperCpu.filter((h) => h.name === name).reduce((s, h) => s + h.cpu, 0)), 3)} % of a core`);
  }
  if (label !== "bare page") {
    const over = all.map((m, i) => m.xWakeups - bareX[i]);
    console.log(`[${label}]   X server wakeups over the same run's bare page: ${spread(over, 2)} /s`);
  }
  const threadNames = [...new Set(all.flatMap((m) => m.threads.map((t) => t.name)))];
  const rows = threadNames.map((name) => ({ name, values: all.map((m) => m.threads.find((t) => t.name === name)?.perSecond ?? 0) }));
  rows.sort((a, b) => Math.max(...b.values) - Math.max(...a.values));
  for (const row of rows) console.log(`[${label}]   thread ${row.name}: ${spread(row.values, 2)} wakeups/s`);
}
loads.sort((a, b) => a - b);
console.log(`machine: one-minute load average min ${loads[0].toFixed(1)}  median ${loads[Math.floor(loads.length / 2)].toFixed(1)}  ` +
  `max ${loads.at(-1).toFixed(1)} at the measures' starts and the end, on ${availableParallelism()} cores; ` +
  `processes pinned to cores ${process.env.ZARVI_IDLE_CPUS}; at the end: ${load()}`);
