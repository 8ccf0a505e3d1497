// The program's memory while a long speech reply arrives (run through
// bench/run-speech-memory-bench.sh): a speech provider on 127.0.0.1 answers start_speech
// with one JSON reply of ZARVI_SPEECH_REPLY_MIB MiB (30 unless set), called from the main
// page as the speaker button calls it. Prints, for the program and for its web processes,
// the resident memory before the call, the peak while the reply came in and went to the
// page (the web processes' sampled every 10 ms; the program's from its own high-water mark,
// whose value before the call is shown too), and after.
import { readFileSync, readdirSync } from "node:fs";

import { startLoopbackServer } from "../../tests/e2e/lib/loopback.mjs";
import { inPage, makeProfile, sleep, startAutomated } from "../../tests/e2e/lib/harness.mjs";

const mib = Number(process.env.ZARVI_SPEECH_REPLY_MIB ?? 30);
const runs = Number(process.env.ZARVI_SPEECH_RUNS ?? 3);

function status(pid) {
  const text = readFileSync(`/proc/${pid}/status`, "utf8");
  const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, "m").exec(text)?.[1] ?? NaN) / 1024;
  return { rss: field("VmRSS"), hwm: field("VmHWM") };
}

// The web processes that the program started (WebKit's network process aside).
function webProcesses(pid) {
  const found = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const parent = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      const name = readFileSync(`/proc/${entry}/comm`, "utf8").trim();
      if (parent === pid && name.startsWith("WebKitWebProces")) found.push(Number(entry));
    } catch {
      // gone meanwhile
    }
  }
  return found;
}

const reply = JSON.stringify({ choices: [{ message: { audio: { data: "A".repeat(mib * 1024 * 1024 - 47) } } }] });
const { server, port } = await startLoopbackServer((request, response) => {
  response.writeHead(200, { "content-type": "application/json" });
  response.end(reply);
});

const fmt = (value) => value.toFixed(1).padStart(7);
console.log(`speech reply of ${(reply.length / 1048576).toFixed(2)} MiB; MiB resident`);
console.log("run  program: before (high-water)   peak  after |  web processes: before   peak  after | call ms");
for (let i = 0; i < runs; i += 1) {
  const session = await startAutomated(makeProfile("speech-memory"));
  try {
    const windows = await session.windows();
    await session.driver.switchTo().window(windows.get("main"));
    const update = {
      id: "xiaomi", active: true, model: "mimo-v2-tts", base_url: `http://127.0.0.1:${port}/v1`,
      voice: "mimo_default", audio_format: "wav", secret_change: { action: "unchanged" },
    };
    await inPage(session.driver, `(update, done) => {
      window.__ZARVI_IPC__.invoke("update_speech_provider_profile", { update }).then(done, done); }`, update);
    await sleep(5000);
    const pages = webProcesses(session.pid);
    const webRss = () => pages.reduce((sum, pid) => sum + status(pid).rss, 0);
    const before = { program: status(session.pid), web: webRss() };
    let webPeak = before.web;
    let sampling = true;
    const sampler = (async () => {
      while (sampling) {
        webPeak = Math.max(webPeak, webRss());
        await sleep(10);
      }
    })();
    const started = Date.now();
    const answer = await inPage(session.driver, `(done) => {
      window.__ZARVI_IPC__.invoke("start_speech", { text: "一段很长的译文" }).then(
        (value) => done(value.audio_base64.length), (error) => done(JSON.stringify(error))); }`);
    const took = Date.now() - started;
    await sleep(2000);
    sampling = false;
    await sampler;
    const after = { program: status(session.pid), web: webRss() };
    // A reply over the bound is refused: what it leaves held is the figure then.
    if (typeof answer !== "number") console.log(`     refused: ${answer}`);
    console.log(`${String(i + 1).padStart(3)}           ${fmt(before.program.rss)} (${fmt(before.program.hwm)}) ${fmt(after.program.hwm)} ${fmt(after.program.rss)} |` +
      `                 ${fmt(before.web)} ${fmt(webPeak)} ${fmt(after.web)} | ${took}`);
  } finally {
    await session.stop();
  }
}
server.close();
