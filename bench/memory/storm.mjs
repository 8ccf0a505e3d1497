// Memory under a storm of translation starts, replacements and cancels through the real
// program, its shell and its pages (run through bench/run-storm-bench.sh): the program runs
// under WebDriver on a fresh profile with a provider on 127.0.0.1 that streams each answer in
// ZARVI_STORM_PIECES pieces (20) at once. The storm runs inside the main page and goes the
// way the page's own code goes: each step starts a translation through the bridge's invoke
// ("start_translation"), starts a second that replaces it, cancels that second every other
// step, and waits for the second's end on a listener registered through the bridge's listen
// ("translation://event"), as the front end's event API registers its own. Every page of the
// program gets every event of every session meanwhile (the shell's event delivery, WebKit's
// messages to the web process), and the main view shows what it is sent.
// Prints the resident size and the anonymous memory of the program's process and of each web
// process after the first ZARVI_STORM_WARM_UP sessions (200) and then after each further
// 1,000 up to ZARVI_STORM_SESSIONS (5,000) more, the growth since the first 200, per session,
// how the sessions ended, and the load.
// ZARVI_STORM_SMAPS=PREFIX writes the program process's /proc/PID/smaps after the first
// sessions and at the end to PREFIX-first.txt and PREFIX-end.txt, to tell which mappings grew.
// ZARVI_PROGRAM may name a wrapper that starts the program (e.g. under heaptrack); the
// process measured is then the program itself, the one among the wrapper's children that runs
// the web processes.
import { readFileSync, writeFileSync } from "node:fs";
import { availableParallelism } from "node:os";

import { createLoopbackProvider } from "./provider_profile.mjs";
import { startStreamingProvider } from "./streaming_provider.mjs";
import { childrenOf, inPage, makeProfile, sleep, startAutomated, waitFor } from "../../tests/e2e/lib/harness.mjs";

const warmUp = Number(process.env.ZARVI_STORM_WARM_UP ?? 200);
const sessions = Number(process.env.ZARVI_STORM_SESSIONS ?? 5000);
const pieces = Number(process.env.ZARVI_STORM_PIECES ?? 20);
const step = Number(process.env.ZARVI_STORM_REPORT_EVERY ?? 1000);
const keepSmaps = (pid, name) => {
  if (process.env.ZARVI_STORM_SMAPS) writeFileSync(`${process.env.ZARVI_STORM_SMAPS}-${name}.txt`, readFileSync(`/proc/${pid}/smaps`));
};
const load = () => readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");

const nameOf = (pid) => {
  const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
  return stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"));
};
const statusKb = (pid, field) => Number(readFileSync(`/proc/${pid}/status`, "utf8").match(new RegExp(`^${field}:\\s+(\\d+)`, "m"))?.[1] ?? -1);
// The program's process and its web processes, each with its resident and anonymous kB.
function sample(program) {
  const pids = [program, ...childrenOf(program).filter((pid) => nameOf(pid) === "WebKitWebProces")];
  return pids.map((pid) => ({ pid, name: nameOf(pid), rss: statusKb(pid, "VmRSS"), anon: statusKb(pid, "RssAnon") }));
}
const mb = (kb) => (kb / 1024).toFixed(1);
const sign = (kb) => `${kb >= 0 ? "+" : ""}${mb(kb)}`;

// `count` sessions (count / 2 steps) in the page; resolves with how they ended.
async function storm(driver, from, count) {
  return inPage(driver, `(from, count, done) => {
    const ipc = window.__ZARVI_IPC__;
    const ended = { completed: 0, cancelled: 0, failed: 0, errors: 0 };
    const waiting = new Map();
    ipc.listen("translation://event", (event) => {
      const { type, data } = event.payload;
      if (type !== "completed" && type !== "cancelled" && type !== "failed") return;
      ended[type] += 1;
      const resolve = waiting.get(data.request_id);
      if (resolve) { waiting.delete(data.request_id); resolve(); }
    }).then(async (listener) => {
      const start = (n) => ipc.invoke("start_translation", { request: {
        text: "Sentence number " + n + " to translate",
        language: { mode: "specified", source_lang: "en", target_lang: "de" } } });
      try {
        for (let n = from; n < from + count; n += 2) {
          await start(n);
          const second = await start(n + 1);
          const end = new Promise((resolve) => waiting.set(second.request_id, resolve));
          if (n % 4 === 0) await ipc.invoke("cancel_translation", { requestId: second.request_id });
          await Promise.race([end, new Promise((resolve) => setTimeout(resolve, 30000))]);
        }
      } catch (error) {
        ended.errors += 1;
        ended.error = String(error && error.message || error);
      }
      ipc.unlisten(listener);
      done(ended);
    });
  }`, from, count);
}

const provider = await startStreamingProvider(pieces, 0);
const session = await startAutomated(makeProfile("storm"));
console.log(`machine: load average ${load()} at the start, on ${availableParallelism()} cores`);
try {
  // The program is the process that runs the web processes: the one WebDriver started, or
  // a child of the wrapper it started.
  const program = await waitFor("the program itself", () => {
    const all = [session.pid, ...childrenOf(session.pid)];
    return all.find((pid) => childrenOf(pid).some((child) => nameOf(child) === "WebKitWebProces"));
  });
  const windows = await session.windows();
  await session.driver.switchTo().window(windows.get("main"));
  await session.driver.manage().setTimeouts({ script: 3600000 });
  await createLoopbackProvider(session.driver, "local-storm", provider.port);
  await sleep(1000);
  const report = (what, ended) => `${ended.completed} completed, ${ended.cancelled} cancelled, ${ended.failed} failed` +
    (ended.errors ? `, stopped by ${ended.error}` : "") + ` (${what})`;
  const started = Date.now();
  const warm = await storm(session.driver, 0, warmUp);
  await sleep(2000); // the last events reach every page
  const base = sample(program);
  keepSmaps(program, "first");
  console.log(`after the first ${warmUp} sessions: ` +
    base.map((p) => `${p.name} ${p.pid} resident ${mb(p.rss)} MB / anon ${mb(p.anon)} MB`).join(", ") +
    `; ${report("warm-up", warm)}; load ${load()}`);
  let done = 0;
  while (done < sessions) {
    const count = Math.min(step, sessions - done);
    const ended = await storm(session.driver, warmUp + done, count);
    done += count;
    await sleep(2000);
    const now = sample(program);
    const growth = now.map((p) => {
      const was = base.find((b) => b.pid === p.pid) ?? { rss: 0, anon: 0 };
      return `${p.name} ${p.pid} resident ${mb(p.rss)} MB (${sign(p.rss - was.rss)}) / anon ${mb(p.anon)} MB ` +
        `(${sign(p.anon - was.anon)}, ${((p.anon - was.anon) * 1024 / done).toFixed(0)} B per session)`;
    }).join(", ");
    console.log(`after ${done} more: ${growth}; ${report(`${((Date.now() - started) / 1000).toFixed(0)} s in`, ended)}; load ${load()}`);
    if (ended.errors || ended.failed) break;
  }
  const total = (list, field) => list.reduce((sum, p) => sum + p[field], 0);
  const end = sample(program);
  keepSmaps(program, "end");
  console.log(`growth after the first ${warmUp} sessions, program and web processes together (target under 5 MB): ` +
    `resident ${sign(total(end, "rss") - total(base, "rss"))} MB, anon ${sign(total(end, "anon") - total(base, "anon"))} MB ` +
    `over ${done} sessions; load at the end ${load()}`);
} finally {
  await session.stop();
  provider.server.closeAllConnections();
  provider.server.close();
}
