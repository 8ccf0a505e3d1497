// Reading a long translation aloud as a user meets it: a speech provider on 127.0.0.1
// answers three minutes of WAV (some 7.3 MiB of Base64), the page hands the whole of it to
// its audio element and plays it; a second press and hiding the window stop it; audio that
// cannot be played says so. (The suites' desktop has no sound server: the media stack then
// plays into a silent sink, with its clock running as if it played aloud.)
import assert from "node:assert/strict";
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

describe("speech of a long translation", { timeout: 180000 }, () => {
  let session;
  let provider;
  const requests = [];
  // What the provider answers as the audio: three minutes of WAV, or bytes no decoder takes.
  let answer = audio;

  before(async () => {
    provider = await startLoopbackServer((request, response, body) => {
      requests.push(JSON.parse(body));
      response.writeHead(200, { "content-type": "application/json" });
      response.end(JSON.stringify({ choices: [{ message: { audio: { data: answer } } }] }));
    });
    session = await startAutomated(makeProfile("speech"));
    const windows = await session.windows();
    await session.driver.switchTo().window(windows.get("main"));
    const saved = await inPage(session.driver, `(update, done) => {
      window.__ZARVI_IPC__.invoke("update_speech_provider_profile", { update }).then(
        (value) => done({ ok: true, value }), (error) => done({ ok: false, error }));
    }`, {
      id: "xiaomi",
      active: true,
      model: "mimo-v2-tts",
      base_url: `http://127.0.0.1:${provider.port}/v1`,
      voice: "mimo_default",
      audio_format: "wav",
      secret_change: { action: "unchanged" },
    });
    assert.deepEqual(saved, { ok: true, value: null });
    // Every audio element the page makes is kept where the test can look at it, and every
    // error toast shown, however soon it goes again.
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
    // The main window, from the tray menu as a user opens it.
    const bus = await waitFor("the program on the bus", () => busNameOf(session.pid), 20000);
    const menu = await waitFor("the tray menu", () => menuObjectOf(bus));
    const open = (await trayMenu(bus, menu)).find((item) => item.label.startsWith("打开翻译窗口"));
    await clickTrayItem(bus, menu, open.id);
    await waitFor("the main window", async () => (await visibleWindows(mainTitle)).length === 1);
    // The text to read aloud, as if typed (the speech is what this suite is about).
    await waitFor("the source box", () => session.driver.executeScript(`
      const box = document.querySelector('[data-testid="source-textarea"]');
      if (!box) return false;
      box.value = "Ein Absatz, der lange vorgelesen wird";
      box.dispatchEvent(new Event("input", { bubbles: true }));
      return true;`));
  });
  after(async () => {
    await session?.stop();
    provider?.server.close();
  });

  const state = () => session.driver.executeScript(
    "return document.querySelector('[data-speech-key=source-original]').getAttribute('data-speech-state')");
  const errors = () => session.driver.executeScript("return window.__errors");
  const audios = () => session.driver.executeScript("return window.__audios.length");
  const lastAudio = () => session.driver.executeScript(`
    const element = window.__audios[window.__audios.length - 1];
    return element && { length: element.src.length, paused: element.paused, duration: element.duration,
                         time: element.currentTime, error: element.error && element.error.code };`);

  // A click on the source's speech button as the user makes it, through the X server: a
  // page plays audio only on a real press.
  async function press() {
    const [window] = await visibleWindows(mainTitle);
    await xdotool("windowfocus", "--sync", window);
    const [x, y] = await session.driver.executeScript(`
      const box = document.querySelector('[data-speech-key=source-original]').getBoundingClientRect();
      return [Math.round((box.left + box.width / 2) * devicePixelRatio), Math.round((box.top + box.height / 2) * devicePixelRatio)];`);
    await xdotool("mousemove", "--window", window, String(x), String(y));
    await sleep(100);
    await xdotool("click", "1");
  }

  // Presses until the request goes out (a first click on a window that has just taken the
  // focus may not reach the page), then waits for its audio element.
  async function speak() {
    const [sent, made] = [requests.length, await audios()];
    const pressed = Date.now();
    await waitFor("the speech request", async () => {
      if (requests.length > sent) return true;
      if ((await state()) === "idle") await press();
      await sleep(1000);
      return requests.length > sent;
    }, 20000);
    await waitFor("the audio element", async () => (await audios()) > made, 20000);
    return pressed;
  }

  it("plays a three-minute reply: the whole audio reaches the element, which starts within the bound and runs", async () => {
    const pressed = await speak();
    assert.equal(requests.at(-1).messages[0].content, "Ein Absatz, der lange vorgelesen wird");
    await waitFor("the playback", async () => (await state()) === "speaking", startBoundMs + 5000);
    const started = Date.now() - pressed;
    const first = await lastAudio();
    assert.equal(first.length, "data:audio/wav;base64,".length + audio.length, "the audio arrived whole");
    await sleep(1500);
    const later = await lastAudio();
    assert.ok(Math.abs(later.duration - 180) < 0.5, `three minutes long: ${later.duration}`);
    assert.ok(later.time > first.time + 0.5 && !later.paused, `its time runs: ${first.time} -> ${later.time}`);
    assert.deepEqual(await errors(), []);
    screenshot("speech-long-reply-playing");
    console.log(`press to playing: ${started} ms`);
  });

  it("a second press stops it", async () => {
    await press();
    await waitFor("the speaker", async () => (await state()) === "idle", 5000);
    const stopped = await lastAudio();
    assert.equal(stopped.paused, true);
    assert.equal(stopped.time, 0, "rewound");
  });

  it("hiding the window stops it", async () => {
    await speak();
    await waitFor("the playback", async () => (await state()) === "speaking", startBoundMs + 5000);
    await inPage(session.driver, `(done) => { window.__ZARVI_IPC__.invoke("hide_window", {}).then(done, done); }`);
    await waitFor("the speech stopped", async () => (await state()) === "idle", 10000);
    assert.equal((await lastAudio()).paused, true);
    assert.deepEqual(await errors(), []);
  });

  it("audio that cannot play says so, and the speaker shows again", async () => {
    answer = Buffer.from("not a wave file at all, only bytes").toString("base64");
    const [window] = await waitFor("the main window", async () => {
      const [open] = await visibleWindows(mainTitle);
      if (open) return [open];
      const bus = await busNameOf(session.pid);
      const menu = await menuObjectOf(bus);
      const item = (await trayMenu(bus, menu)).find((entry) => entry.label.startsWith("打开翻译窗口"));
      await clickTrayItem(bus, menu, item.id);
      return undefined;
    });
    assert.ok(window);
    const pressed = await speak();
    await waitFor("the playback failure", async () => (await errors()).includes(playbackFailed), startBoundMs + 5000);
    const told = Date.now() - pressed;
    await waitFor("the speaker", async () => (await state()) === "idle", 2000);
    screenshot("speech-cannot-play");
    console.log(`press to playback failure: ${told} ms`);
  });
});
