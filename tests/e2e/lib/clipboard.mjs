// The CLIPBOARD selection of the suite's X server, served by xclip processes that this
// suite starts. They are ended by their pid: other runs on the machine use xclip too.
import { execFile, spawn } from "node:child_process";
import { promisify } from "node:util";

import { waitFor } from "./harness.mjs";

const run = promisify(execFile);
const servers = new Set();

async function clipboardText() {
  try {
    const { stdout } = await run("xclip", ["-selection", "clipboard", "-o"], { timeout: 5000 });
    return stdout;
  } catch {
    return undefined;  // nobody owns the selection yet
  }
}

// Puts text on the selection and returns once the selection is owned and serves it (an
// xclip that has read its input may still be taking ownership).
export async function setClipboard(text) {
  const child = spawn("xclip", ["-selection", "clipboard", "-quiet"], { stdio: ["pipe", "ignore", "ignore"] });
  servers.add(child);
  child.on("exit", () => servers.delete(child));
  await new Promise((resolve, reject) => {
    child.on("error", reject);
    child.stdin.end(text, resolve);
  });
  await waitFor("the clipboard to serve the text", async () => ((await clipboardText()) === text ? true : undefined));
}

// Ends the xclip processes this suite started that still serve the selection.
export function releaseClipboard() {
  for (const child of servers) child.kill();
  servers.clear();
}
