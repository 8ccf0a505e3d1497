// The desktop as a user meets it: another program with a text of its own (the tests'
// editor), the clipboard as other programs read it, the keyboard layout, screenshots,
// and a provider on 127.0.0.1 that answers with the text it was given.
import { execFile, execFileSync, spawn } from "node:child_process";
import { mkdirSync, readFileSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";

import { sleep, visibleWindows, waitFor, xdotool } from "./harness.mjs";
import { deltaEvent, startLoopbackServer } from "./loopback.mjs";

const run = promisify(execFile);

export const editorTitle = "Zarvi Test Editor";
export const artifacts = process.env.ZARVI_E2E_ARTIFACTS ?? join(tmpdir(), "zarvi-e2e-artifacts");

// The text between <text> and </text> of the request's last message: what the user asked
// to have translated, without the prompt around it.
function askedText(body) {
  const messages = JSON.parse(body).messages ?? [];
  const content = String(messages[messages.length - 1]?.content ?? "");
  const match = /<text>\n([\s\S]*)\n<\/text>$/.exec(content);
  return match ? match[1] : content;
}

// An OpenAI-compatible provider that streams back the text it was asked to translate;
// `times` holds when each request arrived (Date.now()).
export async function startEchoProvider() {
  const provider = { texts: [], times: [] };
  const { server, port } = await startLoopbackServer((request, response, body) => {
    const text = askedText(body);
    provider.texts.push(text);
    provider.times.push(Date.now());
    response.writeHead(200, { "content-type": "text/event-stream" });
    const half = Math.ceil(text.length / 2);
    for (const piece of [text.slice(0, half), text.slice(half)]) response.write(deltaEvent(piece));
    response.end("data: [DONE]\n\n");
  });
  return Object.assign(provider, { server, url: `http://127.0.0.1:${port}/v1/chat/completions` });
}

// The tests' editor holding `text` (all selected); `text()` reads what it holds now.
export async function startEditor(folder, text) {
  const output = join(folder, "editor.txt");
  const child = spawn(process.env.ZARVI_E2E_EDITOR, [output, text], { stdio: ["ignore", "ignore", "inherit"] });
  const [id] = await waitFor("the editor's window", async () => {
    const ids = await visibleWindows(editorTitle);
    return ids.length ? ids : undefined;
  });
  return {
    id,
    text: () => readFileSync(output, "utf8"),
    // What a window manager does on a click: the editor gets the keyboard focus.
    async focus() {
      await xdotool("mousemove", "--window", id, "100", "100");
      await xdotool("windowfocus", "--sync", id);
      await sleep(150);
    },
    stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill("SIGKILL");
    },
  };
}

// The CLIPBOARD's text as another program reads it; null when nobody offers text.
export async function clipboardText() {
  try {
    const { stdout } = await run("xclip", ["-selection", "clipboard", "-o"], { timeout: 5000 });
    return stdout;
  } catch {
    return null;
  }
}

// Puts text on the CLIPBOARD; the xclip that serves it is ended by the `stop` answered.
export function offerClipboard(text) {
  return new Promise((resolve, reject) => {
    const child = spawn("xclip", ["-selection", "clipboard", "-quiet"], { stdio: ["pipe", "ignore", "ignore"] });
    child.on("error", reject);
    child.stdin.end(text, () =>
      setTimeout(() => resolve(() => {
        if (child.exitCode === null && child.signalCode === null) child.kill("SIGKILL");
      }), 200));
  });
}

export function setLayout(layout) {
  execFileSync("setxkbmap", [layout]);
}

// The whole X screen, as the user sees it, kept beside the build.
export function screenshot(name) {
  mkdirSync(artifacts, { recursive: true });
  const file = join(artifacts, `${name}.png`);
  execFileSync("import", ["-window", "root", file]);
  if (statSync(file).size < 1000) throw new Error(`the screenshot ${file} is empty`);
  return file;
}

// The window's picture now, as raw RGB bytes.
export async function windowPicture(id) {
  const { stdout } = await run("import", ["-window", id, "-depth", "8", "rgb:-"], { encoding: "buffer", maxBuffer: 64 << 20 });
  return stdout;
}

// How many pixels differ between two pictures of one window.
export function differingPixels(a, b) {
  if (a.length !== b.length) return Math.max(a.length, b.length) / 3;
  let count = 0;
  for (let i = 0; i < a.length; i += 3) {
    if (a[i] !== b[i] || a[i + 1] !== b[i + 1] || a[i + 2] !== b[i + 2]) count += 1;
  }
  return count;
}

// The window's picture once its page has drawn something and then holds still: two pictures
// taken 300 ms apart alike, not one flat colour (a view without its page), and, with
// `unlike`, different from that picture (what the page drew before an answer came).
export async function settledPicture(id, unlike, timeout = 30000) {
  let last = null;
  return waitFor("the window's page painted and still", async () => {
    const now = await windowPicture(id);
    const still = last !== null && differingPixels(last, now) === 0;
    last = now;
    const flat = now.every((byte, i) => byte === now[i % 3]);
    return still && !flat && (!unlike || differingPixels(unlike, now) > 0) ? now : undefined;
  }, timeout);
}

// Keeps a picture of the window (windowPicture) beside the build, as PNG.
export function keepPicture(name, id, picture) {
  mkdirSync(artifacts, { recursive: true });
  const size = execFileSync("xdotool", ["getwindowgeometry", "--shell", id], { encoding: "utf8" });
  const width = /WIDTH=(\d+)/.exec(size)[1];
  const height = /HEIGHT=(\d+)/.exec(size)[1];
  const file = join(artifacts, `${name}.png`);
  execFileSync("convert", ["-size", `${width}x${height}`, "-depth", "8", "rgb:-", file], { input: picture });
  return file;
}
