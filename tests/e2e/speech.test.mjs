// Reading a long translation aloud as a user meets it: a speech provider on 127.0.0.1
// answers three minutes of WAV (some 7.3 MiB of Base64), the page hands the whole of it to
// its audio element and plays it through a sound server of the suite's own (PulseAudio with
// a sink that plays into nothing, its clock running as if it played aloud); a second press
// and hiding the window stop it; audio that cannot be played says so. The suites' desktop
// itself has no sound server: there, and with a sound server that takes the connection and
// never answers, the page says that the audio cannot play, and asks the provider for nothing.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync, mkdirSync } from "node:fs";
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
// How long a three-minute reply may take from its audio element to its playing on a busy
// machine: loading and decoding it, then the page's own bound of 8 s once it can play.
const playingWithinMs = 90000;

// A PulseAudio server of the suite's own on a socket in the profile, with a sink that plays
// into nothing; the program is pointed at it. Answers the server's process, ended by `stop`.
async function startSoundServer(profile) {
  const socket = join(profile.root, "pulse-native");
  const runtime = join(profile.root, "pulse-runtime");
  mkdirSync(runtime);
  const server = spawn("pulseaudio", ["-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
    "--disable-shm=yes", "-L", `module-native-protocol-unix auth-anonymous=1 socket=${socket}`,
    "-L", "module-null-sink sink_name=e2e"], { env: { ...profile.env, PULSE_RUNTIME_PATH: runtime }, stdio: "ignore" });
  let ended;
  server.on("exit", (code, signal) => (ended = `the sound server ended (${code ?? signal})`));
  await waitFor("the sound server's socket", () => {
    if (ended) throw new Error(ended);
    return existsSync(socket);
  }, 20000);
  profile.env.PULSE_SERVER = `unix:${socket}`;
  return server;
}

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
    window.__errorTimes = [];
    new MutationObserver((changes) => {
      for (const change of changes) {
        for (const node of change.addedNodes) {
          if (node instanceof Element && node.matches("[data-toast-type=error]")) {
            window.__errors.push(node.textContent.trim());
            window.__errorTimes.push(Date.now());
          }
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
    // When the page showed its first playback failure (the clock of the machine, as Date.now()).
    failureShownAt: () => script(`return window.__errorTimes[window.__errors.indexOf(${JSON.stringify(playbackFailed)})]`),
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
    // Presses until the page says that the audio cannot play (a first click on a window
    // that has just taken the focus may not reach the page); answers when it said so.
    async toldItCannotPlay(within) {
      await waitFor("the playback failure", async () => {
        if ((await speaker.errors()).includes(playbackFailed)) return true;
        if ((await speaker.state()) === "idle") await speaker.press();
        await sleep(1000);
        return (await speaker.errors()).includes(playbackFailed);
      }, within);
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
  let soundServer;
  before(async () => {
    const profile = makeProfile("speech");
    soundServer = await startSoundServer(profile);
    speaker = speakerControls({});
    await startSpeakerWith(speaker, profile);
  });
  after(async () => {
    await speaker?.stop();
    soundServer?.kill("SIGTERM");
  });

  it("plays a three-minute reply: the whole audio reaches the element, which starts and runs", async () => {
    const arrived = await speaker.speak();
    assert.equal(speaker.requests.at(-1).messages[0].content, "Ein Absatz, der lange vorgelesen wird");
    await waitFor("the playback", async () => (await speaker.state()) === "speaking", playingWithinMs);
    const started = Date.now() - arrived;
    const first = await speaker.lastAudio();
    assert.equal(first.length, "data:audio/wav;base64,".length + audio.length, "the audio arrived whole");
    const later = await waitFor("the audio's time running", async () => {
      const now = await speaker.lastAudio();
      return now.time > first.time + 0.5 ? now : undefined;
    }, 20000);
    assert.ok(Math.abs(later.duration - 180) < 0.5, `three minutes long: ${later.duration}`);
    assert.ok(!later.paused, "it plays");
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
    await waitFor("the playback", async () => (await speaker.state()) === "speaking", playingWithinMs);
    await inPage(speaker.session.driver, `(done) => { window.__ZARVI_IPC__.invoke("hide_window", {}).then(done, done); }`);
    await waitFor("the speech stopped", async () => (await speaker.state()) === "idle", 10000);
    assert.equal((await speaker.lastAudio()).paused, true);
    assert.deepEqual(await speaker.errors(), []);
  });

  it("audio that cannot play says so, and the speaker shows again", async () => {
    speaker.answer = Buffer.from("not a wave file at all, only bytes").toString("base64");
    await speaker.showMain();
    const arrived = await speaker.speak();
    await waitFor("the playback failure", async () => (await speaker.errors()).includes(playbackFailed), playingWithinMs);
    const told = Date.now() - arrived;
    await waitFor("the speaker", async () => (await speaker.state()) === "idle", 2000);
    screenshot("speech-cannot-play");
    console.log(`audio element made to playback failure: ${told} ms`);
  });
});

// How long a sound server that never answers may keep the page from saying that the audio
// cannot play, from the program's connection to the page's message: the program's own bound
// of 2 s, and the rest of a busy machine's turn to the page.
const silentServerToldWithinMs = 10000;

// Where nothing can be heard, the page says so before anything is synthesised.
for (const [name, arrange] of [
  // The suites' desktop as it is: no sound server, no sound card.
  ["with no sound server", () => undefined],
  // A sound server that takes the connection and never answers: the program gives up on it
  // after its bound of 2 s.
  ["with a sound server that does not answer", (profile, { connections, acceptedAt }) => {
    const socket = join(profile.root, "pulse-native");
    const silent = createServer((connection) => {
      connections.add(connection);
      acceptedAt.push(Date.now());
      connection.on("close", () => connections.delete(connection));
    });
    profile.env.PULSE_SERVER = `unix:${socket}`;
    return new Promise((resolve) => silent.listen(socket, () => resolve(silent)));
  }],
]) {
  describe(`speech ${name}`, { timeout: 180000 }, () => {
    let speaker;
    let silent;
    const connections = new Set();
    const acceptedAt = [];  // when the program connected to the sound server, each time
    before(async () => {
      const profile = makeProfile("speech-silent");
      silent = await arrange(profile, { connections, acceptedAt });
      speaker = speakerControls({});
      await startSpeakerWith(speaker, profile);
    });
    after(async () => {
      await speaker?.stop();
      for (const connection of connections) connection.destroy();
      silent?.close();
    });

    it("says that the audio cannot play, asks the provider for nothing, and shows the speaker again", async () => {
      const pressed = Date.now();
      const told = await speaker.toldItCannotPlay(30000);
      await waitFor("the speaker", async () => (await speaker.state()) === "idle", 5000);
      assert.equal(speaker.requests.length, 0, "nothing was synthesised");
      assert.equal(await speaker.audios(), 0, "no audio element was made");
      screenshot(`speech-${name.replaceAll(" ", "-")}`);
      console.log(`first press to playback failure, ${name}: ${told - pressed} ms`);
      if (silent) {
        // The probe that failed is the last one that reached the server before the message.
        const shownAt = await speaker.failureShownAt();
        const connectedAt = acceptedAt.filter((at) => at <= shownAt).at(-1);
        assert.ok(connectedAt !== undefined, "the program asked the sound server");
        const waited = shownAt - connectedAt;
        console.log(`the program's connection to the sound server to the page's message: ${waited} ms`);
        assert.ok(waited <= silentServerToldWithinMs,
          `the page says that the audio cannot play within ${silentServerToldWithinMs} ms of the connection (${waited} ms)`);
      }
    });
  });
}
