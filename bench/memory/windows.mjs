// The program's windows as the memory and re-show benchmarks see them from outside: which
// are on the screen, hiding them all, and the time from a tray click to a painted window.
import { spawn } from "node:child_process";

import { requestClose, waitFor, xdotool } from "../../tests/e2e/lib/harness.mjs";

export async function visibleOf(pid) {
  try {
    return (await xdotool("search", "--onlyvisible", "--pid", String(pid))).split("\n").filter(Boolean);
  } catch {
    return [];
  }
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
