// Helpers shared by the end-to-end suites: profiles, the program under WebKitWebDriver or
// on its own, and the X server and D-Bus views of it.
import { execFile, spawn } from "node:child_process";
import { mkdtempSync, mkdirSync, readdirSync, readFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";

import { Builder } from "selenium-webdriver";

const run = promisify(execFile);

export const program = process.env.ZARVI_PROGRAM;
const x11Helper = process.env.ZARVI_X11_HELPER;
if (!program || !x11Helper) throw new Error("run the suites through run-e2e.sh");

export const labels = ["main", "settings", "history", "logs", "about", "permissions"];
export const mainTitle = "Zarvi Translator";

export function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// How long a start may take until the main window shows or takes a close: a web process's
// cold start on a busy machine takes several seconds.
export const startTimeout = 30000;

// Polls `probe` until it answers something truthy; fails naming `what` after `timeout`.
export async function waitFor(what, probe, timeout = 10000) {
  const until = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      last = await probe();
      if (last) return last;
    } catch (error) {
      last = error;
    }
    if (Date.now() > until) throw new Error(`timed out waiting for ${what} (last: ${last})`);
    await sleep(100);
  }
}

// Fresh home and XDG folders, and a temp folder of their own (the single-instance lock
// lives there while XDG_RUNTIME_DIR is unset). Two starts with one profile are the same user session.
export function makeProfile(name) {
  const root = mkdtempSync(join(process.env.ZARVI_E2E_SCRATCH ?? tmpdir(), `${name}-`));
  const folders = {};
  for (const folder of ["home", "data", "config", "cache", "tmp"]) {
    folders[folder] = join(root, folder);
    mkdirSync(folders[folder]);
  }
  const env = {
    ...process.env,
    HOME: folders.home,
    XDG_DATA_HOME: folders.data,
    XDG_CONFIG_HOME: folders.config,
    XDG_CACHE_HOME: folders.cache,
    TMPDIR: folders.tmp,
  };
  delete env.XDG_RUNTIME_DIR;
  return { root, env };
}

function capture(child) {
  let text = "";
  child.stdout.on("data", (chunk) => (text += chunk));
  child.stderr.on("data", (chunk) => (text += chunk));
  return () => text;
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

export function childrenOf(pid) {
  const children = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      if (Number(fields[1]) === pid) children.push(Number(entry));
    } catch {
      // gone meanwhile
    }
  }
  return children;
}

// The web processes (WebKitWebProcess) the program runs: one, which every page shares.
export function webProcessesOf(pid) {
  return childrenOf(pid).filter((child) => {
    try {
      const stat = readFileSync(`/proc/${child}/stat`, "utf8");
      // The kernel keeps the first 15 characters of a name.
      return stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")")) === "WebKitWebProces" &&
        stat.slice(stat.lastIndexOf(")") + 2, stat.lastIndexOf(")") + 3) !== "Z";
    } catch {
      return false;
    }
  });
}

export function isAlive(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    return stat.slice(stat.lastIndexOf(")") + 2)[0] !== "Z";
  } catch {
    return false;
  }
}

function killTree(pid) {
  for (const child of childrenOf(pid)) killTree(child);
  try {
    process.kill(pid, "SIGKILL");
  } catch {
    // already gone
  }
}

// Ends every process running with this profile's home: the program and whatever it started,
// by itself too (a restart's new process is nobody's child).
export function killProcessesOf(profile) {
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const environ = readFileSync(`/proc/${entry}/environ`, "utf8").split("\0");
      if (environ.includes(`HOME=${profile.env.HOME}`)) killTree(Number(entry));
    } catch {
      // gone meanwhile, or not ours to read
    }
  }
}

// The program started by WebKitWebDriver with --automation. `output()` holds the
// program's standard output and error (the driver passes them through).
export async function startAutomated(profile, binary = program) {
  const port = await freePort();
  const webdriver = spawn("WebKitWebDriver", [`--port=${port}`], { env: profile.env, stdio: ["ignore", "pipe", "pipe"] });
  const output = capture(webdriver);
  await waitFor("WebKitWebDriver", async () => {
    const response = await fetch(`http://127.0.0.1:${port}/status`);
    return response.ok;
  });
  const driver = await new Builder()
    .usingServer(`http://127.0.0.1:${port}`)
    .withCapabilities({
      browserName: "zarvi-translator",
      "webkitgtk:browserOptions": { binary, args: ["--automation"] },
    })
    .build();
  const pid = await waitFor("the program", () => childrenOf(webdriver.pid).find((child) => isAlive(child)));
  const session = {
    driver,
    pid,
    output,
    // The window handles by label, once the pages of `wanted` have loaded. Under automation
    // as for a user, every page loads at start, hidden: the main page first, the others one
    // after another once it has loaded, without any window shown.
    async windows(wanted = ["main"]) {
      const loaded = async () => {
        const byLabel = new Map();
        for (const handle of await driver.getAllWindowHandles()) {
          await driver.switchTo().window(handle);
          const label = await driver.executeScript("return window.__ZARVI_IPC__?.window.label ?? null").catch(() => null);
          if (label) byLabel.set(label, handle);
        }
        return byLabel;
      };
      return waitFor(`the pages of ${wanted.join(", ")}`, async () => {
        const found = await loaded();
        return wanted.every((label) => found.has(label)) ? found : undefined;
      }, startTimeout);
    },
    async stop() {
      await Promise.race([driver.quit().catch(() => {}), sleep(5000)]);
      killTree(webdriver.pid);
      // Gone, not only told to go: the next suite may start at once and needs what this one
      // held (the grab of Alt+Space, the single-instance lock).
      await waitFor("the program to end", () => !isAlive(pid), 5000).catch(() => {
        console.log(`the program (pid ${pid}) did not end within 5 s of the driver's quit; killed`);
        killTree(pid);
        return waitFor("the killed program to end", () => !isAlive(pid), 5000);
      });
    },
  };
  return session;
}

// Runs `body` (a function of its last argument, `done`) in the current page and answers
// what it passes to done.
export function inPage(driver, body, ...args) {
  return driver.executeAsyncScript(`const done = arguments[arguments.length - 1]; (${body})(...arguments);`, ...args);
}

// The program started directly, as a child of the test.
export function startDirect(profile, args = [], binary = program) {
  const child = spawn(binary, args, { env: profile.env, stdio: ["ignore", "pipe", "pipe"] });
  const output = capture(child);
  const exited = new Promise((resolve) => child.on("exit", (code, signal) => resolve({ code, signal })));
  return {
    child,
    pid: child.pid,
    output,
    exited,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) killTree(child.pid);
      await exited;
    },
  };
}

// Waits up to startTimeout for the main window of a program from startDirect to show; fails at
// once if the program ends first, and with the program's output either way.
export async function waitForMainWindow(started) {
  let ended;
  void started.exited.then(({ code, signal }) => (ended = `the program ended (${code ?? signal})`));
  const until = Date.now() + startTimeout;
  while ((await visibleWindows(mainTitle)).length !== 1) {
    const failure = ended ?? (Date.now() > until ? "timed out waiting for the main window" : undefined);
    if (failure) throw new Error(`${failure}; the program's output:\n${started.output()}`);
    await sleep(100);
  }
}

export async function xdotool(...args) {
  const { stdout } = await run("xdotool", args);
  return stdout.trim();
}

// The X window ids `xdotool search` finds for these arguments. It walks the whole window
// tree and dies of BadWindow when a window goes away under it, as windows do while the
// program starts: that walk is retried, and only a clean "no match" (exit 1, nothing on
// stderr) is an empty answer.
export async function findWindows(...args) {
  for (let attempt = 1; ; ++attempt) {
    try {
      const { stdout } = await run("xdotool", ["search", ...args]);
      return stdout.split("\n").filter(Boolean);
    } catch (error) {
      if (error.code === 1 && !error.stderr) return [];
      if (attempt === 20 || !/BadWindow/.test(error.stderr ?? "")) throw error;
    }
  }
}

// The visible top-level windows with exactly this title.
export async function visibleWindows(title) {
  return findWindows("--onlyvisible", "--name", `^${title}$`);
}

export async function windowIds(title) {
  return findWindows("--name", `^${title}$`);
}

// A close request as from a window manager's close button.
export async function requestClose(windowId) {
  await run(x11Helper, ["close", windowId]);
}

// A click of the first button at x,y on the screen, through XTEST; the X server's times just
// before its press and just after its release.
export async function clickAt(x, y) {
  const { stdout } = await run(x11Helper, ["click", String(x), String(y)]);
  const [, before, after] = /clicked (\d+) (\d+)/u.exec(stdout);
  return { before: Number(before), after: Number(after) };
}

// Key presses ("+Control_R") and releases ("-Control_R") through XTEST, exactly as given;
// "~250" makes the X server wait 250 ms before the next step.
export async function sendKeys(...steps) {
  await run(x11Helper, ["keys", ...steps]);
}

// Another program holding Alt+Space, as a window manager does for its window menu, until
// `release()`; `presses()` counts the presses it took.
export async function holdAltSpace() {
  let child;
  let said;
  let ended;
  const spawnGrab = () => {
    child = spawn(x11Helper, ["grab"], { stdio: ["pipe", "pipe", "inherit"] });
    said = "";
    child.stdout.on("data", (chunk) => (said += chunk));
    ended = new Promise((resolve) => child.on("exit", resolve));
  };
  spawnGrab();
  // The X server may not yet have let go of a grab held by a client that has just ended (the
  // program of a suite before): the helper then ends refused, and is tried again.
  await waitFor("the other program's grab", () => {
    if (said.includes("grabbed\n")) return true;
    if (child.exitCode !== null) spawnGrab();
    return false;
  });
  return {
    presses: () => said.split("pressed\n").length - 1,
    async release() {
      child.stdin.end();
      await Promise.race([ended, sleep(2000)]);
      if (child.exitCode === null && child.signalCode === null) child.kill("SIGKILL");
      await ended;
    },
  };
}

// Ctrl held over two presses of C, `gapMs` apart as the X server stamps them.
export async function doubleCopy(gapMs = 250) {
  await sendKeys("+Control_L", "+c", "-c", `~${gapMs}`, "+c", "-c", "-Control_L");
}

// Key steps (as sendKeys takes them) sent as soon as a window titled `title` is mapped and
// holds the focus, by a helper that watches the screen from now on. `sent` settles once they
// have gone, with the milliseconds from the map to the first key.
export async function keysOnMap(title, ...steps) {
  const child = spawn(x11Helper, ["keys-on-map", title, ...steps], { stdio: ["ignore", "pipe", "inherit"] });
  let said = "";
  child.stdout.on("data", (chunk) => (said += chunk));
  const ended = new Promise((resolve) => child.on("exit", resolve));
  await waitFor("the helper to watch the screen", () => {
    if (child.exitCode !== null) throw new Error(`the helper ended (${child.exitCode})`);
    return said.includes("waiting\n");
  });
  return {
    sent: ended.then((code) => {
      const sent = /sent (\d+)\n/u.exec(said);
      if (code !== 0 || !sent) throw new Error(`the helper ended with ${code} before it sent the keys`);
      return Number(sent[1]);
    }),
    stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill("SIGKILL");
    },
  };
}

// A double copy whose copy lands late, as a browser's does on a busy machine: Ctrl+C, C again
// `gapMs` later, and only `landsMs` after the first C does another program (the helper) take
// the clipboard with `text`. Answers once it has; `stop()` ends the helper.
export async function lateCopy(landsMs, gapMs, text) {
  const child = spawn(x11Helper, ["late-copy", String(landsMs), String(gapMs), text], {
    stdio: ["pipe", "pipe", "inherit"],
  });
  let said = "";
  child.stdout.on("data", (chunk) => (said += chunk));
  const ended = new Promise((resolve) => child.on("exit", resolve));
  await waitFor("the late copy", () => {
    if (child.exitCode !== null) throw new Error(`the helper ended (${child.exitCode}) before it owned the clipboard`);
    return said.includes("owned\n");
  });
  return {
    async stop() {
      child.stdin.end();
      await Promise.race([ended, sleep(2000)]);
      if (child.exitCode === null && child.signalCode === null) child.kill("SIGKILL");
      await ended;
    },
  };
}

async function gdbus(...args) {
  const { stdout } = await run("gdbus", ["call", "--session", ...args]);
  return stdout.trim();
}

// The unique D-Bus name of the process `pid`.
export async function busNameOf(pid) {
  const names = (await gdbus("--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus", "--method",
    "org.freedesktop.DBus.ListNames")).match(/':[0-9.]+'/g) ?? [];
  for (const quoted of names) {
    const name = quoted.slice(1, -1);
    try {
      const answer = await gdbus("--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
        "--method", "org.freedesktop.DBus.GetConnectionUnixProcessID", name);
      if (Number(/uint32 (\d+)/.exec(answer)?.[1]) === pid) return name;
    } catch {
      // the connection went away
    }
  }
  return undefined;
}

// The object path of the process's exported menu (com.canonical.dbusmenu).
export async function menuObjectOf(busName) {
  const { stdout } = await run("gdbus", ["introspect", "--session", "--dest", busName, "--object-path", "/", "--recurse"]);
  let node;
  for (const line of stdout.split("\n")) {
    const opened = /^\s*node (\S+) \{/.exec(line);
    if (opened) node = opened[1];
    if (/^\s*interface com\.canonical\.dbusmenu \{/.test(line)) return node;
  }
  return undefined;
}

// The program's tray menu once the process `pid` is on the bus and exports it: {bus, menu}.
export async function trayOf(pid) {
  const bus = await waitFor("the program on the bus", () => busNameOf(pid));
  const menu = await waitFor("the tray menu", () => menuObjectOf(bus));
  return { bus, menu };
}

// The tray menu of the process as its dbusmenu object shows it: [{id, label}] in order.
export async function trayMenu(busName, objectPath) {
  const layout = await gdbus("--dest", busName, "--object-path", objectPath, "--method",
    "com.canonical.dbusmenu.GetLayout", "--", "0", "-1", "[]");
  const items = [];
  for (const match of layout.matchAll(/\((\d+), \{([^{}]*)\}, @?a?v? ?\[\]\)/g)) {
    const label = /'label': <'([^']*)'>/.exec(match[2]);
    if (label) items.push({ id: Number(match[1]), label: label[1] });
  }
  return items;
}

// What a panel does as it opens the menu, before the user can choose: it asks for the root
// item's children (AboutToShow) and says that the menu opened.
export async function openTrayMenu(busName, objectPath) {
  const menu = ["--dest", busName, "--object-path", objectPath, "--method"];
  await gdbus(...menu, "com.canonical.dbusmenu.AboutToShow", "0");
  await gdbus(...menu, "com.canonical.dbusmenu.Event", "0", "opened", "<0>", "0");
}

export async function clickTrayItem(busName, objectPath, id) {
  await gdbus("--dest", busName, "--object-path", objectPath, "--method", "com.canonical.dbusmenu.Event",
    String(id), "clicked", "<0>", "0");
}

// Chooses the tray menu's item with this label, as a user does; the id of the window with
// `title` once it is the one shown with that title.
export async function showFromTray(busName, objectPath, label, title) {
  const item = (await trayMenu(busName, objectPath)).find((entry) => entry.label === label);
  await clickTrayItem(busName, objectPath, item.id);
  const [id] = await waitFor(`the window "${title}"`, async () => {
    const ids = await visibleWindows(title);
    return ids.length === 1 ? ids : undefined;
  });
  return id;
}
