// Chunk latency up to the page: the real program (under WebDriver, bench/stream/run.sh;
// the text typed into the main window and Enter pressed, as a user does) translates against an OpenAI-compatible provider on 127.0.0.1 that writes one chunk
// every 20 ms (50 chunks/s) and every 2 ms (500 chunks/s). Each chunk carries its number;
// the server notes the time it wrote the chunk to the socket, the main page's
// "translation://event" listener notes the time it was called. Both clocks are the
// system clock at sub-millisecond resolution (performance.timeOrigin + performance.now()
// in Node and in the page), so the difference is provider socket write -> page handler.
// Prints median, p99 and max per rate, and the median of the first and last quarter of
// the chunks (a growing backlog shows as a last quarter far above the first).

// The end-to-end tests own the WebDriver client.
import webdriver from "../../tests/e2e/node_modules/selenium-webdriver/index.js";

import { inPage, makeProfile, sleep, startAutomated, waitFor } from "../../tests/e2e/lib/harness.mjs";
import { deltaEvent, startLoopbackServer } from "../../tests/e2e/lib/loopback.mjs";

const { By, Key } = webdriver;
const chunksPerRun = Number(process.env.ZARVI_STREAM_CHUNKS ?? 500);
const rates = [50, 500];
const now = () => performance.timeOrigin + performance.now();

async function startProvider() {
  const provider = { intervalMs: 20, sent: [] };
  const listening = await startLoopbackServer(async (request, response) => {
    response.writeHead(200, { "content-type": "text/event-stream" });
    response.flushHeaders();
    provider.sent = [];
    let next = now();
    for (let i = 0; i < chunksPerRun; i += 1) {
      next += provider.intervalMs;
      while (now() < next - 1.5) await sleep(1);
      while (now() < next) { /* the last stretch, precisely */ }
      response.write(deltaEvent(`<${i}>`));
      provider.sent[i] = now();
    }
    response.end("data: [DONE]\n\n");
  });
  return Object.assign(provider, listening);
}

function quantile(sorted, q) {
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
}
function median(values) {
  return quantile([...values].sort((a, b) => a - b), 0.5);
}

const provider = await startProvider();
const session = await startAutomated(makeProfile("stream"));
try {
  const windows = await session.windows();
  await session.driver.switchTo().window(windows.get("main"));
  const update = {
    id: "local-bench",
    active: true,
    model: "bench-model",
    base_url: `http://127.0.0.1:${provider.port}/v1/chat/completions`,
    secret_change: { action: "unchanged" },
  };
  const created = await inPage(session.driver, `(update, done) => {
    window.__ZARVI_IPC__.invoke("create_provider_profile", { update }).then(() => done(true), (e) => done(String(e)));
  }`, update);
  if (created !== true) throw new Error(`cannot create the provider: ${created}`);
  // Numbers each chunk by its "<n>" marker as a listener of the page sees it, beside the
  // main view's own listener.
  await inPage(session.driver, `(done) => {
    window.__bench = { seen: [], end: null };
    window.__ZARVI_IPC__.listen("translation://event", (event) => {
      const at = performance.timeOrigin + performance.now();
      const payload = event.payload;
      if (payload.type === "chunk") {
        for (const match of payload.data.content.matchAll(/<(\\d+)>/g)) window.__bench.seen[Number(match[1])] = at;
      } else if (payload.type === "completed" || payload.type === "failed") {
        window.__bench.end = payload.type;
      }
    }).then(() => done(true), (error) => done(String(error)));
  }`);
  await sleep(1000); // the main view has seen the new provider

  for (const rate of rates) {
    provider.intervalMs = 1000 / rate;
    await session.driver.executeScript("window.__bench = { seen: [], end: null };");
    const source = await session.driver.findElement(By.css("[data-testid=source-textarea]"));
    await source.clear();
    await source.sendKeys(`Hello world ${rate}`, Key.ENTER);
    const arrivals = await waitFor("the translation", async () => {
      const state = await session.driver.executeScript("return window.__bench.end ? window.__bench : null");
      return state ?? undefined;
    }, 120000);
    if (arrivals.end !== "completed") throw new Error(`the translation failed: ${JSON.stringify(arrivals.end)}`);
    const latencies = [];
    for (let i = 0; i < chunksPerRun; i += 1) {
      if (arrivals.seen[i] != null && provider.sent[i] != null) latencies.push(arrivals.seen[i] - provider.sent[i]);
    }
    const sorted = [...latencies].sort((a, b) => a - b);
    const quarter = Math.floor(latencies.length / 4);
    console.log(`${rate} chunks/s, provider socket write -> page "chunk" handler, ${latencies.length} chunks: ` +
      `median ${quantile(sorted, 0.5).toFixed(2)} ms, p99 ${quantile(sorted, 0.99).toFixed(2)} ms, ` +
      `max ${sorted.at(-1).toFixed(2)} ms; first quarter median ${median(latencies.slice(0, quarter)).toFixed(2)} ms, ` +
      `last quarter median ${median(latencies.slice(-quarter)).toFixed(2)} ms`);
    await sleep(1000);
  }
} finally {
  await session.stop();
  provider.server.close();
}
