// The program's windows as the memory and re-show benchmarks see them from outside: which
// are on the screen, hiding them all, the time from a tray click to a painted window, and
// translations typed into the main window.
import { execFile, spawn } from "node:child_process";
import { promisify } from "node:util";

import {
  clickTrayItem, findWindows, requestClose, sendKeys, sleep, trayMenu, waitFor, xdotool,
} from "../../tests/e2e/lib/harness.mjs";

const run = promisify(execFile);
// The tray item that shows the main window.
export const mainTrayItem = "打开翻译窗口";

export async function visibleOf(pid) {
  return findWindows("--onlyvisible", "--pid", String(pid));
}

export async function hideAll(pid) {
  for (const id of await visibleOf(pid)) await requestClose(id);
  await waitFor("every window hidden", async () => (await visibleOf(pid)).length === 0);
}

// Tray click to painted window, by bench/first_paint's watcher (ZARVI_FIRST_PAINT): `ready`
// once it watches, `ms` the time it measured.
export function watchPaint(title) {
  const child = spawn(process.env.ZARVI_FIRST_PAINT, ["--watch", title, "--timeout-ms", "15000"],
    { stdio: ["ignore", "pipe", "ignore"] });
  let output = "";
  let ready;
  const watching = new Promise((resolve) => (ready = resolve));
  child.stdout.on("data", (chunk) => {
    output += chunk;
    if (output.includes("watching")) ready();
  });
  const ms = new Promise((resolve) => child.on("exit", () => resolve(Number(output.split("\n")[1]))));
  return { ready: watching, ms };
}

// Translations `from` to `to` typed into the main window, shown from the tray: all of the
// source box selected, the text typed, Enter, and the whole answer streamed (`provider`
// counts what it finished) before the next; the window is hidden at the end.
export async function translateInMainWindow(app, bus, menu, provider, from, to) {
  const item = (await trayMenu(bus, menu)).find((entry) => entry.label.startsWith(mainTrayItem));
  await clickTrayItem(bus, menu, item.id);
  const [id] = await waitFor("the main window", async () => {
    const ids = await visibleOf(app.pid);
    return ids.length ? ids : undefined;
  });
  await waitFor("the main window's focus", async () => (await xdotool("getwindowfocus")) === id);
  await sleep(300);
  for (let i = from; i <= to; i += 1) {
    const before = provider.finished;
    await sendKeys("+Control_L", "+a", "-a", "-Control_L");
    await run("xdotool", ["type", "--delay", "8", `Sentence ${i} to translate`]);
    await sendKeys("+Return", "-Return");
    await waitFor(`translation ${i}`, () => provider.finished > before, 20000);
    await sleep(150); // the last pieces reach the page
  }
  if (provider.finished < to) throw new Error(`only ${provider.finished} translations were streamed`);
  await sleep(1000);
  await hideAll(app.pid);
}
