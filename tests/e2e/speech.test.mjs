// Reading a long translation aloud as a user meets it: a speech provider on 127.0.0.1
// answers three minutes of WAV (some 7.3 MiB of Base64), the page hands the whole of it to
// its audio element and plays it; a second press and hiding the window stop it; audio that
// cannot be played says so. (The suites' desktop has no sound server: the media stack then
// plays into a silent sink, with its clock running as if it played aloud.) With a sound
// server that takes the connection and never answers, the audio never starts: the page
// gives up after its bound and says so.
import assert from "node:assert/strict";
import { createServer } from "node:net";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";

import {
  busNameOf,
  clickTrayItem,
  inPage,
  mainTitle,
  makeProfile,
  menuObjectOf,
  sleep,
  startAutomated,
  trayMenu,
  visibleWindows,
  waitFor,
  xdotool,
} from "./lib/harness.mjs";
import { screenshot } from "./lib/desktop.mjs";
import { startLoopbackServer } from "./lib/loopback.mjs";

// Three minutes of a quiet 440 Hz square wave, 16 kHz, 16-bit mono.
function threeMinuteWav() {
  const rate = 16000;
  const samples = rate * 180;
  const wav = Buffer.alloc(44 + samples * 2);
  wav.write("RIFF", 0);
  wav.writeUInt32LE(36 + samples * 2, 4);
  wav.write("WAVEfmt ", 8);
  wav.writeUInt32LE(16, 16);
  wav.writeUInt16LE(1, 20);
  wav.writeUInt16LE(1, 22);
  wav.writeUInt32LE(rate, 24);
  wav.writeUInt32LE(rate * 2, 28);
  wav.writeUInt16LE(2, 32);
  wav.writeUInt16LE(16, 34);
  wav.write("data", 36);
  wav.writeUInt32LE(samples * 2, 40);
  for (let i = 0; i < samples; i += 1) wav.writeInt16LE(Math.floor((i * 880) / rate) % 2 ? 2000 : -2000, 44 + i * 2);
  return wav;
}

const audio = threeMinuteWav().toString("base64");
const playbackFailed = "语音播放失败";
// The page's bound on the start of playback.
const startBoundMs = 8000;

// The program with the preset speech provider pointed at a provider on 127.0.0.1 that
// answers `speaker.answer` as the audio, the main window open from the tray with a text in
// the source box, and the page's audio elements and error toasts kept for the test.
async function startSpeakerWith(speaker, profile) {
  Object.assign(speaker, { answer: audio, requests: [] });
  const listening = await startLoopbackServer((request, response, body) => {
    speaker.requests.push(JSON.parse(body));
    speaker.answeredAt = Date.now();
    response.writeHead(200, { "content-type": "application/json" });
    response.end(JSON.stringify({ choices: [{ message: { audio: { data: speaker.answer } } }] }));
  });
  speaker.provider = listening.server;
  const session = await startAutomated(profile);
  speaker.session = session;
  const windows = await session.windows();
  await session.driver.switchTo().window(windows.get("main"));
  const saved = await inPage(session.driver, `(update, done) => {
    window.__ZARVI_IPC__.invoke("update_speech_provider_profile", { update }).then(
      (value) => done({ ok: true, value }), (error) => done({ ok: false, error }));
  }`, {
    id: "xiaomi",
    active: true,
    model: "mimo-v2-tts",
    base_url: `http://127.0.0.1:${listening.port}/v1`,
    voice: "mimo_default",
    audio_format: "wav",
    secret_change: { action: "unchanged" },
  });
  assert.deepEqual(saved, { ok: true, value: null });
  await session.driver.executeScript(`
    const Page = window.Audio;
    window.__audios = [];
    window.Audio = function (source) {
      const element = new Page(source);
      window.__audios.push(element);
      return element;
    };
    window.__errors = [];
    new MutationObserver((changes) => {
      for (const change of changes) {
        for (const node of change.addedNodes) {
          if (node instanceof Element && node.matches("[data-toast-type=error]")) window.__errors.push(node.textContent.trim());
        }
      }
    }).observe(document.body, { childList: true, subtree: true });`);
  await speaker.showMain();
  // The text to read aloud, as if typed (the speech is what these suites are about).
  await waitFor("the source box", () => session.driver.executeScript(`
    const box = document.querySelector('[data-testid="source-textarea"]');
    if (!box) return false;
    box.value = "Ein Absatz, der lange vorgelesen wird";
    box.dispatchEvent(new Event("input", { bubbles: true }));
    return true;`));
  return speaker;
}

function speakerControls(speaker) {
  const script = (text) => speaker.session.driver.executeScript(text);
  Object.assign(speaker, {
    // The main window, from the tray menu as a user opens it.
    async showMain() {
      await waitFor("the main window", async () => {
        if ((await visibleWindows(mainTitle)).length === 1) return true;
        const bus = await busNameOf(speaker.session.pid);
        const menu = bus && (await menuObjectOf(bus));
        const item = menu && (await trayMenu(bus, menu)).find((entry) => entry.label.startsWith("打开翻译窗口"));
        if (item) await clickTrayItem(bus, menu, item.id);
        return undefined;
      }, 20000);
    },
    state: () => script("return document.querySelector('[data-speech-key=source-original]').getAttribute('data-speech-state')"),
    errors: () => script("return window.__errors"),
    audios: () => script("return window.__audios.length"),
    lastAudio: () => script(`
      const element = window.__audios[window.__audios.length - 1];
      return element && { length: element.src.length, paused: element.paused, duration: element.duration,
                           time: element.currentTime, error: element.error && element.error.code };`),
    // A click on the source's speech button as the user makes it, through the X server: a
    // page plays audio only on a real press.
    async press() {
      const [window] = await visibleWindows(mainTitle);
      await xdotool("windowfocus", "--sync", window);
      const [x, y] = await script(`
        const box = document.querySelector('[data-speech-key=source-original]').getBoundingClientRect();
        return [Math.round((box.left + box.width / 2) * devicePixelRatio), Math.round((box.top + box.height / 2) * devicePixelRatio)];`);
      await xdotool("mousemove", "--window", window, String(x), String(y));
      await sleep(100);
      await xdotool("click", "1");
    },
    // Presses until the request goes out (a first click on a window that has just taken the
    // focus may not reach the page), then waits for its audio element; answers when the
    // provider's answer had come.
    async speak() {
      const [sent, made] = [speaker.requests.length, await speaker.audios()];
      await waitFor("the speech request", async () => {
        if (speaker.requests.length > sent) return true;
        if ((await speaker.state()) === "idle") await speaker.press();
        await sleep(1000);
        return speaker.requests.length > sent;
      }, 20000);
      await waitFor("the audio element", async () => (await speaker.audios()) > made, 60000);
      return Date.now();
    },
    async stop() {
      await speaker.session?.stop();
      speaker.provider?.close();
    },
  });
  return speaker;
}

describe("speech of a long translation", { timeout: 180000 }, () => {
  let speaker;
  before(async () => {
    speaker = speakerControls({});
    await startSpeakerWith(speaker, makeProfile("speech"));
  });
  after(() => speaker?.stop());

  it("plays a three-minute reply: the whole audio reaches the element, which starts within the bound and runs", async () => {
    const arrived = await speaker.speak();
    assert.equal(speaker.requests.at(-1).messages[0].content, "Ein Absatz, der lange vorgelesen wird");
    await waitFor("the playback", async () => (await speaker.state()) === "speaking", startBoundMs + 5000);
    const started = Date.now() - arrived;
    const first = await speaker.lastAudio();
    assert.equal(first.length, "data:audio/wav;base64,".length + audio.length, "the audio arrived whole");
    await sleep(1500);
    const later = await speaker.lastAudio();
    assert.ok(Math.abs(later.duration - 180) < 0.5, `three minutes long: ${later.duration}`);
    assert.ok(later.time > first.time + 0.5 && !later.paused, `its time runs: ${first.time} -> ${later.time}`);
    assert.deepEqual(await speaker.errors(), []);
    screenshot("speech-long-reply-playing");
    console.log(`audio element made to playing: ${started} ms`);
  });

  it("a second press stops it", async () => {
    await speaker.press();
    await waitFor("the speaker", async () => (await speaker.state()) === "idle", 5000);
    const stopped = await speaker.lastAudio();
    assert.equal(stopped.paused, true);
    assert.equal(stopped.time, 0, "rewound");
  });

  it("hiding the window stops it", async () => {
    await speaker.speak();
    await waitFor("the playback", async () => (await speaker.state()) === "speaking", startBoundMs + 5000);
    await inPage(speaker.session.driver, `(done) => { window.__ZARVI_IPC__.invoke("hide_window", {}).then(done, done); }`);
    await waitFor("the speech stopped", async () => (await speaker.state()) === "idle", 10000);
    assert.equal((await speaker.lastAudio()).paused, true);
    assert.deepEqual(await speaker.errors(), []);
  });

  it("audio that cannot play says so, and the speaker shows again", async () => {
    speaker.answer = Buffer.from("not a wave file at all, only bytes").toString("base64");
    await speaker.showMain();
    const arrived = await speaker.speak();
    await waitFor("the playback failure", async () => (await speaker.errors()).includes(playbackFailed), startBoundMs + 5000);
    const told = Date.now() - arrived;
    await waitFor("the speaker", async () => (await speaker.state()) === "idle", 2000);
    screenshot("speech-cannot-play");
    console.log(`audio element made to playback failure: ${told} ms`);
  });
});

// A sound server that takes the connection and never answers: the media stack waits on it
// (the page's process stands still meanwhile, until the sound library gives up on the
// server, some 30 s) and then plays into a silent sink. The audio has not started within
// the page's bound by then, so the page says that it cannot play instead of showing a
// playback that nobody hears.
describe("speech with a sound server that does not answer", { timeout: 180000 }, () => {
  let speaker;
  let silent;
  const connections = new Set();
  before(async () => {
    const profile = makeProfile("speech-hung");
    const socket = join(profile.root, "pulse-native");
    silent = createServer((connection) => {
      connections.add(connection);
      connection.on("close", () => connections.delete(connection));
    });
    await new Promise((resolve) => silent.listen(socket, resolve));
    profile.env.PULSE_SERVER = `unix:${socket}`;
    speaker = speakerControls({});
    await startSpeakerWith(speaker, profile);
  });
  after(async () => {
    await speaker?.stop();
    for (const connection of connections) connection.destroy();
    silent?.close();
  });

  it("says that the audio cannot play, and shows the speaker again", async () => {
    await speaker.speak();
    await waitFor("the playback failure", async () => (await speaker.errors()).includes(playbackFailed), 90000);
    const told = Date.now() - speaker.answeredAt;
    await waitFor("the speaker", async () => (await speaker.state()) === "idle", 2000);
    assert.equal((await speaker.lastAudio()).paused, true);
    screenshot("speech-sound-server-hung");
    console.log(`reply sent to playback failure, the sound server silent: ${told} ms`);
  });
});
