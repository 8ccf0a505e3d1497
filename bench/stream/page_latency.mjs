// Chunk latency up to the page, in the real program and in a bare WebKitGTK page on the
// same stream (bench/stream/run.sh runs it in a fresh desktop session).
//
// A provider on 127.0.0.1 (OpenAI-compatible) writes one chunk every 20 ms (50 chunks/s)
// and every 2 ms (500 chunks/s), for 10 seconds at each rate; each chunk carries a word
// made of a letter and its number as "<n>", and a blank, as a model streams words, and
// every 100th a line break (paragraphs of about 600 characters); the server notes the time
// right after the chunk's write to the socket returned. (The letter matters: the main view
// shows the text with dir="auto", and WebKit looks through a text without a letter to its
// end for one on every change.)
//   - program: the real program under WebDriver translates against it (the text typed into
//     the main window and Enter pressed, as a user does), its main window as the program
//     leaves it after start (shown and focused, as without WebDriver); a listener that the
//     benchmark registers beside the main view's own on "translation://event", the way the
//     front end registers that one (the bridge's listen, a handler of the payload), notes when
//     each chunk arrives, and an observer of the main view's text when it shows there: the
//     view keeps the chunks it is sent for its next animation frame, so a listener inside the
//     view meets them a frame later than one beside it. Nothing polls the page while the
//     stream runs: one asynchronous script waits for the end and only then hands the times
//     over.
//   - bare page (the yardstick): a plain one-view WebKitGTK page (bench/memory/
//     bare_webkit_page, given the page's address, with JavaScriptCore's JIT off as in the
//     program) reads the same paced stream with
//     fetch(), takes the text out of its events and notes each chunk as its reader gets it:
//     what any WebKit page gets from that socket, with no program between them. In one row
//     it shows nothing of the text, so that page does no layout or painting per chunk; in
//     the other it appends each piece to one text node in a box of the main view's width and
//     type (line breaks kept, long words broken, at most 320 pixels high and following the
//     end): what WebKit costs for showing the same text.
// Both also note, per chunk, when the first task after the next animation frame runs: by
// then the frame that shows the chunk has been laid out ("to the next frame"). Each row's
// "to the next frame" also gives the median of the stream's first and of its last quarter,
// so that a backlog that builds in the program can be told from a page that gets slower as
// its text grows, which the bare page showing the text shows too.
// ZARVI_STREAM_RATES (chunks per second, comma-separated) and ZARVI_STREAM_SECONDS change the
// streams, e.g. for a profile of one rate.
import { execFileSync, spawn } from "node:child_process";
import { readFileSync, readdirSync } from "node:fs";

// The end-to-end tests own the WebDriver client.
import webdriver from "../../tests/e2e/node_modules/selenium-webdriver/index.js";

import { inPage, makeProfile, sleep, startAutomated } from "../../tests/e2e/lib/harness.mjs";
import { deltaEvent, startLoopbackServer } from "../../tests/e2e/lib/loopback.mjs";
import { createLoopbackProvider } from "../memory/provider_profile.mjs";

const { By, Key } = webdriver;
const streamSeconds = Number(process.env.ZARVI_STREAM_SECONDS ?? 10);
const rates = (process.env.ZARVI_STREAM_RATES ?? "50,500").split(",").map(Number);
let chunksPerRun = 0;
const barePage = process.env.ZARVI_BARE_PAGE;
const now = () => performance.timeOrigin + performance.now();

// The bare page: reads the stream, stamps each "<n>" as its reader sees it, posts the
// stamps back and the step of its clock.
const barePageHtml = `<!doctype html><meta charset="utf-8"><p>bare stream page</p>
<div id="out" style="width: 520px; font: 14px/1.625 sans-serif; white-space: pre-wrap; overflow-wrap: break-word; max-height: 320px; overflow-y: auto"></div><script>
(async () => {
  const out = location.search === "?show" ? document.getElementById("out") : null;
  const shown = out ? out.appendChild(document.createTextNode("")) : null;
  let step = Infinity, last = performance.now();
  for (let seen = 0; seen < 20;) { const t = performance.now(); if (t !== last) { step = Math.min(step, t - last); last = t; seen += 1; } }
  const seen = [], framed = [];
  const reader = (await fetch("/bare-stream")).body.getReader();
  const decoder = new TextDecoder();
  let carry = "";
  for (;;) {
    const { value, done } = await reader.read();
    if (done) break;
    const at = performance.timeOrigin + performance.now();
    carry += decoder.decode(value, { stream: true });
    const events = carry.split("\\n\\n");
    carry = events.pop();
    let text = "";
    for (const event of events) {
      if (!event.startsWith("data: {")) continue;
      text += JSON.parse(event.slice(6)).choices[0].delta.content;
    }
    const numbers = [...text.matchAll(/<(\\d+)>/g)].map((match) => Number(match[1]));
    for (const n of numbers) seen[n] = at;
    if (shown) { shown.appendData(text); requestAnimationFrame(() => { out.scrollTop = out.scrollHeight; }); }
    requestAnimationFrame(() => setTimeout(() => { const t = performance.timeOrigin + performance.now(); for (const n of numbers) framed[n] = t; }, 0));
  }
  await fetch("/bare-result", { method: "POST", body: JSON.stringify({ seen, framed, step }) });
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
      response.write(deltaEvent(`w<${i}> ${i % 100 === 99 ? "\n" : ""}`));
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
// How the median moved over the stream: the first quarter's and the last quarter's.
function quarters(values) {
  const quarter = Math.floor(values.length / 4);
  return `first quarter median ${median(values.slice(0, quarter)).toFixed(2)} ms, ` +
    `last quarter median ${median(values.slice(-quarter)).toFixed(2)} ms`;
}
function describe(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return `${values.length} chunks: median ${quantile(sorted, 0.5).toFixed(2)} ms, p99 ${quantile(sorted, 0.99).toFixed(2)} ms, ` +
    `max ${sorted.at(-1).toFixed(2)} ms`;
}

// The slowest chunks to the listener (its p99 and above), with the time each arrived (chunks
// that arrive together waited for one piece of work on the road to the page), against the main
// window's resizes as the page saw them: each lays the page out and repaints it whole at the
// new size, and the events sent meanwhile wait for it.
function slowestNearResizes(seen, sent, resized) {
  const late = [];
  for (let i = 0; i < chunksPerRun; i += 1) if (seen[i] != null && sent[i] != null) late.push([seen[i] - sent[i], seen[i]]);
  late.sort((a, b) => b[0] - a[0]);
  const slowest = late.slice(0, Math.max(1, Math.ceil(late.length / 100)));
  // The page hears of a resize once it has been laid out at the new size: around the chunks
  // that waited for that layout, before or after them.
  const near = slowest.filter(([, at]) => resized.some((r) => Math.abs(at - r) < 250)).length;
  const when = (at) => new Date(at).toISOString().slice(11, 23);
  return `the ${slowest.length} slowest chunks (${slowest.map(([ms, at]) => `${ms.toFixed(0)} ms at ${when(at)}`).join(", ")}): ${near} arrived ` +
    `within 250 ms of a resize of the main window (${resized.length} resizes while it streamed)`;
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
  // Notes each chunk by its "<n>" marker as a listener of the page sees it, registered as the
  // front end registers the main view's own (backendClient.listenTranslation: the bridge's
  // listen with a handler of the event's payload), beside it; and when the marker shows in the
  // main view's text (a MutationObserver on it): the view applies the chunks it is sent at its
  // next animation frame (translationState's chunkFrame), so that is where a listener inside
  // the view meets them. Measures the page clock's step.
  const step = await inPage(session.driver, `(done) => {
    window.__bench = { seen: [], shown: [], framed: [], resized: [], end: null, notify: null };
    const stamp = () => performance.timeOrigin + performance.now();
    window.addEventListener("resize", () => window.__bench.resized.push(stamp()));
    const receive = (payload) => {
      const at = stamp();
      if (payload.type === "chunk") {
        const numbers = [...payload.data.content.matchAll(/<(\\d+)>/g)].map((match) => Number(match[1]));
        const bench = window.__bench;
        for (const n of numbers) bench.seen[n] = at;
        requestAnimationFrame(() => setTimeout(() => {
          const t = stamp();
          for (const n of numbers) bench.framed[n] = t;
        }, 0));
      } else if (payload.type === "completed" || payload.type === "failed") {
        window.__bench.end = payload.type;
        if (window.__bench.notify) window.__bench.notify();
      }
    };
    let scanned = 0;
    new MutationObserver(() => {
      const host = document.querySelector("[data-testid=streamed-text]");
      const text = host ? host.textContent : "";
      if (text.length < scanned) scanned = 0;
      const at = stamp();
      for (const match of text.slice(Math.max(0, scanned - 8)).matchAll(/<(\\d+)>/g)) {
        const n = Number(match[1]);
        if (window.__bench.shown[n] == null) window.__bench.shown[n] = at;
      }
      scanned = text.length;
    }).observe(document.body, { childList: true, characterData: true, subtree: true });
    window.__ZARVI_IPC__.listen("translation://event", (event) => receive(event.payload)).then(() => {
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
    await session.driver.executeScript("Object.assign(window.__bench, { seen: [], shown: [], framed: [], resized: [], end: null, notify: null });");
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
    console.log(`${rate} chunks/s, provider socket write -> program's main page "chunk" listener, ${describe(program)}; ` +
      `${quarters(program)} (load ${loadAverage()})`);
    const framed = latencies(arrivals.framed, provider.sent);
    console.log(`  to the next frame: ${describe(framed)}; ${quarters(framed)}`);
    console.log(`  ${slowestNearResizes(arrivals.seen, provider.sent, arrivals.resized)}`);
    const shown = latencies(arrivals.shown, provider.sent);
    console.log(`  to the main view's text (the view's own listener, applied at its next frame): ${describe(shown)}; ${quarters(shown)}`);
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
        const framed = latencies(bare.framed, provider.sent);
        console.log(`  to the next frame: ${describe(framed)}; ${quarters(framed)}`);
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
