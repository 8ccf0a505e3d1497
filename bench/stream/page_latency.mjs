// Chunk latency up to the page, in the real program and in a bare WebKitGTK page on the
// same stream (bench/stream/run.sh runs it in a fresh desktop session).
//
// A provider on 127.0.0.1 (OpenAI-compatible) writes one chunk every 20 ms (50 chunks/s)
// and every 2 ms (500 chunks/s), for 10 seconds at each rate; each chunk carries its
// number as "<n>", and the server notes the time right after the chunk's write to the
// socket returned.
//   - program: the real program under WebDriver translates against it (the text typed into
//     the main window and Enter pressed, as a user does); a listener that the benchmark adds
//     beside the main view's own on "translation://event" notes when each chunk arrives.
//     Nothing polls the page while the stream runs: one asynchronous script waits for the
//     end and only then hands the times over.
//   - bare page (the yardstick): a plain one-view WebKitGTK page (bench/memory/
//     bare_webkit_page, given the page's address) reads the same paced stream with
//     fetch() and notes each chunk as its reader gets it: what any WebKit page gets from
//     that socket, with no program between them. In one row it shows nothing of the text,
//     so that page does no layout or painting per chunk; in the other it appends each piece
//     to a text box as the main view does (line breaks kept, long words broken, at most
//     320 pixels high and following the end): what WebKit costs for showing the stream.
// Clocks: the system clock in both, performance.timeOrigin + performance.now(). Node's
// reads to the microsecond; WebKit floors both terms to whole milliseconds (the page
// measures and prints its step), so a page stamp reads 0 to 2 ms early and every figure
// here may be up to 2 ms below the true latency, in both rows alike.
// Prints median, p99 and max per rate and row, and for the program the medians of the
// first and the last quarter of the chunks (a growing backlog shows as a last quarter far
// above the first). On a shared machine the latencies follow the load (printed at the start
// and after each row); the processor time that each process spent per chunk while the
// stream ran does much less so, and shows where the time goes.
import { execFileSync, spawn } from "node:child_process";
import { readFileSync, readdirSync } from "node:fs";

// The end-to-end tests own the WebDriver client.
import webdriver from "../../tests/e2e/node_modules/selenium-webdriver/index.js";

import { inPage, makeProfile, sleep, startAutomated } from "../../tests/e2e/lib/harness.mjs";
import { deltaEvent, startLoopbackServer } from "../../tests/e2e/lib/loopback.mjs";
import { createLoopbackProvider } from "../memory/provider_profile.mjs";

const { By, Key } = webdriver;
const streamSeconds = Number(process.env.ZARVI_STREAM_SECONDS ?? 10);
const rates = [50, 500];
let chunksPerRun = 0;
const barePage = process.env.ZARVI_BARE_PAGE;
const now = () => performance.timeOrigin + performance.now();

// The bare page: reads the stream, stamps each "<n>" as its reader sees it, posts the
// stamps back and the step of its clock.
const barePageHtml = `<!doctype html><meta charset="utf-8"><p>bare stream page</p>
<div id="out" style="white-space: pre-wrap; overflow-wrap: break-word; max-height: 320px; overflow-y: auto"></div><script>
(async () => {
  const out = location.search === "?show" ? document.getElementById("out") : null;
  const shown = out ? out.appendChild(document.createTextNode("")) : null;
  let step = Infinity, last = performance.now();
  for (let seen = 0; seen < 20;) { const t = performance.now(); if (t !== last) { step = Math.min(step, t - last); last = t; seen += 1; } }
  const seen = [];
  const reader = (await fetch("/bare-stream")).body.getReader();
  const decoder = new TextDecoder();
  let carry = "";
  for (;;) {
    const { value, done } = await reader.read();
    if (done) break;
    const at = performance.timeOrigin + performance.now();
    const piece = decoder.decode(value, { stream: true });
    if (shown) { shown.appendData(piece); requestAnimationFrame(() => { out.scrollTop = out.scrollHeight; }); }
    carry += piece;
    let end = 0;
    for (const match of carry.matchAll(/<(\\d+)>/g)) { seen[Number(match[1])] = at; end = match.index + match[0].length; }
    carry = carry.slice(end);
  }
  await fetch("/bare-result", { method: "POST", body: JSON.stringify({ seen, step }) });
})();
</script>`;

async function startProvider() {
  // The processes under `watched` (a pid) are read as a paced stream begins and ends.
  const provider = { intervalMs: 20, sent: [], bareResult: null, watched: null, treeBefore: null, treeAfter: null };
  async function paced(response) {
    response.writeHead(200, { "content-type": "text/event-stream", "cache-control": "no-store" });
    response.flushHeaders();
    provider.sent = [];
    if (provider.watched) provider.treeBefore = processTree(provider.watched);
    let next = now();
    for (let i = 0; i < chunksPerRun; i += 1) {
      next += provider.intervalMs;
      while (now() < next - 1.5) await sleep(1);
      while (now() < next) { /* the last stretch, precisely */ }
      response.write(deltaEvent(`<${i}>`));
      provider.sent[i] = now();
    }
    if (provider.watched) provider.treeAfter = processTree(provider.watched);
    response.end("data: [DONE]\n\n");
  }
  const listening = await startLoopbackServer((request, response, body) => {
    if (request.url === "/bare" || request.url === "/bare?show") {
      response.writeHead(200, { "content-type": "text/html; charset=utf-8" });
      response.end(barePageHtml);
    } else if (request.url === "/bare-stream" || request.url === "/v1/chat/completions") {
      void paced(response);
    } else if (request.url === "/bare-result") {
      provider.bareResult?.(JSON.parse(body));
      response.end("ok");
    } else {
      response.writeHead(404);
      response.end();
    }
  });
  return Object.assign(provider, listening);
}

const ticksPerSecond = Number(execFileSync("getconf", ["CLK_TCK"], { encoding: "utf8" }).trim()) || 100;

function loadAverage() {
  return readFileSync("/proc/loadavg", "utf8").split(" ")[0];
}

// The process and its descendants, each with its name and the processor time it has used.
function processTree(pid) {
  const parents = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const name = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"));
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      parents.set(Number(entry), { parent: Number(fields[1]), name, ticks: Number(fields[11]) + Number(fields[12]) });
    } catch {
      // gone meanwhile
    }
  }
  const tree = new Map();
  const visit = (id) => {
    const info = parents.get(id);
    if (!info) return;
    tree.set(id, info);
    for (const [child, other] of parents) if (other.parent === id) visit(child);
  };
  visit(pid);
  return tree;
}

// Processor time per chunk of each process of a tree between two readings, by name.
function cpuPerChunk(before, after, chunks) {
  const byName = new Map();
  for (const [id, info] of after) {
    const spent = info.ticks - (before.get(id)?.ticks ?? 0);
    byName.set(info.name, (byName.get(info.name) ?? 0) + spent);
  }
  return [...byName]
    .filter(([, ticks]) => ticks > 0)
    .map(([name, ticks]) => `${name} ${((ticks * 1000) / ticksPerSecond / chunks).toFixed(2)} ms`)
    .join(", ");
}

function quantile(sorted, q) {
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
}
function median(values) {
  return quantile([...values].sort((a, b) => a - b), 0.5);
}
function latencies(seen, sent) {
  const out = [];
  for (let i = 0; i < chunksPerRun; i += 1) if (seen[i] != null && sent[i] != null) out.push(seen[i] - sent[i]);
  return out;
}
function describe(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return `${values.length} chunks: median ${quantile(sorted, 0.5).toFixed(2)} ms, p99 ${quantile(sorted, 0.99).toFixed(2)} ms, ` +
    `max ${sorted.at(-1).toFixed(2)} ms`;
}

async function runBare(provider, show) {
  const result = new Promise((resolve) => (provider.bareResult = resolve));
  const child = spawn(barePage, [`http://127.0.0.1:${provider.port}/bare${show ? "?show" : ""}`], { stdio: "ignore" });
  provider.watched = child.pid;
  try {
    const bare = await Promise.race([result, sleep(120000).then(() => { throw new Error("the bare page sent nothing"); })]);
    return { ...bare, cpu: cpuPerChunk(provider.treeBefore, provider.treeAfter, chunksPerRun) };
  } finally {
    provider.watched = null;
    child.kill();
  }
}

const provider = await startProvider();
console.log(`machine: load average ${loadAverage()} at the start`);
const session = await startAutomated(makeProfile("stream"));
try {
  const windows = await session.windows();
  await session.driver.switchTo().window(windows.get("main"));
  await session.driver.manage().setTimeouts({ script: 180000 });
  await createLoopbackProvider(session.driver, "local-bench", provider.port);
  // Notes each chunk by its "<n>" marker as a listener of the page sees it, beside the
  // main view's own listener; measures the page clock's step.
  const step = await inPage(session.driver, `(done) => {
    window.__bench = { seen: [], end: null, notify: null };
    window.__ZARVI_IPC__.listen("translation://event", (event) => {
      const at = performance.timeOrigin + performance.now();
      const payload = event.payload;
      if (payload.type === "chunk") {
        for (const match of payload.data.content.matchAll(/<(\\d+)>/g)) window.__bench.seen[Number(match[1])] = at;
      } else if (payload.type === "completed" || payload.type === "failed") {
        window.__bench.end = payload.type;
        if (window.__bench.notify) window.__bench.notify();
      }
    }).then(() => {
      let step = Infinity, last = performance.now();
      for (let seen = 0; seen < 20;) { const t = performance.now(); if (t !== last) { step = Math.min(step, t - last); last = t; seen += 1; } }
      done(step);
    }, (error) => done(String(error)));
  }`);
  if (typeof step !== "number") throw new Error(`cannot listen in the page: ${step}`);
  console.log(`page clock step: ${step.toFixed(3)} ms in the program's page (figures may read up to twice that low)`);
  await sleep(1000); // the main view has seen the new provider

  for (const rate of rates) {
    provider.intervalMs = 1000 / rate;
    chunksPerRun = Math.round(rate * streamSeconds);
    await session.driver.executeScript("window.__bench = { seen: [], end: null, notify: null };");
    provider.watched = session.pid;
    const source = await session.driver.findElement(By.css("[data-testid=source-textarea]"));
    await source.clear();
    await source.sendKeys(`Hello world ${rate}`, Key.ENTER);
    const arrivals = await inPage(session.driver, `(done) => {
      if (window.__bench.end) done(window.__bench);
      else window.__bench.notify = () => done(window.__bench);
    }`);
    if (arrivals.end !== "completed") throw new Error(`the translation failed: ${JSON.stringify(arrivals.end)}`);
    const program = latencies(arrivals.seen, provider.sent);
    const quarter = Math.floor(program.length / 4);
    console.log(`${rate} chunks/s, provider socket write -> program's main page "chunk" listener, ${describe(program)}; ` +
      `first quarter median ${median(program.slice(0, quarter)).toFixed(2)} ms, ` +
      `last quarter median ${median(program.slice(-quarter)).toFixed(2)} ms (load ${loadAverage()})`);
    console.log(`  processor time per chunk while it streamed: ` +
      cpuPerChunk(provider.treeBefore, provider.treeAfter, chunksPerRun));
    provider.watched = null;
    await sleep(1000);
    if (barePage) {
      for (const show of [false, true]) {
        const bare = await runBare(provider, show);
        const what = show ? "bare WebKit page's fetch reader, the text shown" : "bare WebKit page's fetch reader, nothing shown";
        console.log(`${rate} chunks/s, the same socket write -> ${what} (yardstick, clock step ` +
          `${bare.step.toFixed(3)} ms), ${describe(latencies(bare.seen, provider.sent))} (load ${loadAverage()})`);
        console.log(`  processor time per chunk while it streamed: ${bare.cpu}`);
        await sleep(1000);
      }
    }
  }
} finally {
  await session.stop();
  // Keep-alive connections of the pages would hold the server open.
  provider.server.closeAllConnections();
  provider.server.close();
}
