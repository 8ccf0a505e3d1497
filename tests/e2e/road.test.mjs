// The main road as a user meets it: the program started on its own (no automation) in a
// fresh desktop session, with a provider on 127.0.0.1 configured by a first run, another
// program (the tests' editor) holding a text, and nothing but the keyboard and the X
// server between the user and the program.
import assert from "node:assert/strict";
import { execFile, spawn } from "node:child_process";
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { promisify } from "node:util";

import {
  childrenOf,
  doubleCopy,
  inPage,
  mainTitle,
  makeProfile,
  clickAt,
  sendKeys,
  sleep,
  startAutomated,
  startDirect,
  visibleWindows,
  waitFor,
  xdotool,
} from "./lib/harness.mjs";
import {
  clipboardText,
  offerClipboard,
  screenshot,
  setLayout,
  startEchoProvider,
  startEditor,
} from "./lib/desktop.mjs";

const run = promisify(execFile);

const editorText = "Guten Morgen aus dem Editor";
// ZARVI_E2E_WINDOW_MANAGER=openbox or xfwm4 runs the road under that window manager, with its
// default configuration but for the Alt+Space binding of its window menu, which the user freed.
const windowManager = process.env.ZARVI_E2E_WINDOW_MANAGER ?? "";

// The window manager's configuration as the user left it: its stock files, the Alt+Space
// binding taken out (and, for xfwm4, out of the user's own shortcuts too).
function freeAltSpace(folder) {
  if (windowManager === "openbox") {
    const config = join(folder, "openbox-rc.xml");
    const stock = readFileSync("/etc/xdg/openbox/rc.xml", "utf8");
    const freed = stock.replace(/<keybind key="A-space">[\s\S]*?<\/keybind>/u, "");
    assert.notEqual(freed, stock, "openbox's configuration binds Alt+Space");
    writeFileSync(config, freed);
    return ["openbox", ["--sm-disable", "--config-file", config]];
  }
  assert.equal(windowManager, "xfwm4", "the window managers the road knows: openbox, xfwm4");
  // xfwm4 reads its settings through xfconfd, which the session's bus starts with the
  // configuration folders it is given.
  const stockFolder = "/etc/xdg/xfce4/xfconf/xfce-perchannel-xml";
  const configDirs = join(folder, "xdg-config");
  const channels = join(configDirs, "xfce4", "xfconf", "xfce-perchannel-xml");
  mkdirSync(channels, { recursive: true });
  for (const name of readdirSync(stockFolder)) {
    const stock = readFileSync(join(stockFolder, name), "utf8");
    const freed = stock.replace(/^.*name="&lt;Alt&gt;space".*\n/gmu, "");
    if (name === "xfce4-keyboard-shortcuts.xml") assert.notEqual(freed, stock, "xfwm4's shortcuts bind Alt+Space");
    writeFileSync(join(channels, name), freed);
  }
  // With its focus-stealing prevention on (off in its defaults): a window comes forward
  // only for a request that carries the time of the user's action.
  writeFileSync(join(channels, "xfwm4.xml"), `<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfwm4" version="1.0">
  <property name="general" type="empty">
    <property name="prevent_focus_stealing" type="bool" value="true"/>
  </property>
</channel>
`);
  return ["xfwm4", ["--compositor=off", "--sm-client-disable"], configDirs];
}

async function startWindowManager(folder) {
  if (windowManager === "") return null;
  const [command, args, configDirs] = freeAltSpace(folder);
  if (configDirs) await run("dbus-update-activation-environment", [`XDG_CONFIG_DIRS=${configDirs}`]);
  const child = spawn(command, args, { stdio: "ignore" });
  await waitFor(command, async () => {
    try {
      const { stdout } = await run("xprop", ["-root", "_NET_SUPPORTING_WM_CHECK"]);
      return stdout.includes("window id");
    } catch {
      return false;
    }
  });
  if (windowManager === "xfwm4") await freeXfwm4sAltSpace();
  return child;
}

// xfwm4 copies its stock shortcuts into the user's own set when it first starts, Alt+Space
// among them, whatever the stock files say: the user frees it in that set, as the keyboard
// settings do, once xfwm4 has made it.
async function freeXfwm4sAltSpace() {
  const property = ["-c", "xfce4-keyboard-shortcuts", "-p", "/xfwm4/custom/<Alt>space"];
  const bound = async () => {
    try {
      await run("xfconf-query", property);
      return true;
    } catch {
      return false;
    }
  };
  await waitFor("xfwm4's own shortcuts", bound, 15000);
  await run("xfconf-query", [...property, "-r"]);
  await waitFor("Alt+Space freed in xfwm4's shortcuts", async () => !(await bound()), 5000);
}

// Six busy loops on the cores the program and its web process are pinned to (the first two
// this test may use), ended by pid.
async function loadTheProgramsCores(pid) {
  const { stdout } = await run("taskset", ["-pc", String(process.pid)]);
  const allowed = stdout.trim().split(": ").at(-1).split(",").flatMap((part) => {
    const [first, last = first] = part.split("-").map(Number);
    return Array.from({ length: last - first + 1 }, (_, i) => first + i);
  });
  const cores = allowed.slice(0, 2).join(",");
  const tree = (root) => [root, ...childrenOf(root).flatMap(tree)];
  for (const member of tree(pid)) await run("taskset", ["-a", "-pc", cores, String(member)]);
  const hogs = Array.from({ length: 6 }, () =>
    spawn("taskset", ["-c", cores, "sh", "-c", "while :; do :; done"], { stdio: "ignore" }));
  return {
    cores,
    async stop() {
      for (const hog of hogs) if (hog.exitCode === null && hog.signalCode === null) hog.kill("SIGKILL");
      for (const member of tree(pid)) await run("taskset", ["-a", "-pc", allowed.join(","), String(member)]);
    },
  };
}
const altSpaceShown = "检测到 Alt+Space 快捷键！正在显示主窗口...";
const altSpaceHeld = "Alt+Space 快捷键被其他程序占用";
const altSpaceRegained = "Alt+Space 快捷键已重新注册成功";
const doubleCopyFired = "检测到双击 Ctrl+C！触发翻译...";

function invoke(driver, command, args = {}) {
  return inPage(driver, `(command, args, done) => {
    window.__ZARVI_IPC__.invoke(command, args).then(
      (value) => done({ ok: true, value }), (error) => done({ ok: false, error }));
  }`, command, args);
}

// A number xwininfo reports of the window, by its name ("Width", "Absolute upper-left X").
async function windowInfo(id) {
  const { stdout: info } = await run("xwininfo", ["-id", id]);
  return (name) => Number(new RegExp(`${name}:\\s+(-?\\d+)`, "u").exec(info)[1]);
}

// A window's frame on the screen: its client area as xwininfo reports it, grown by the
// decorations the window manager says it drew (_NET_FRAME_EXTENTS; none without one).
async function frameOf(id) {
  const field = await windowInfo(id);
  let [left, right, top, bottom] = [0, 0, 0, 0];
  try {
    const { stdout } = await run("xprop", ["-id", id, "_NET_FRAME_EXTENTS"]);
    const numbers = stdout.split("=")[1]?.split(",").map(Number);
    if (numbers?.length === 4) [left, right, top, bottom] = numbers;
  } catch {
    // no window manager
  }
  const x = field("Absolute upper-left X") - left;
  const y = field("Absolute upper-left Y") - top;
  return { x, y, right: x + field("Width") + left + right, bottom: y + field("Height") + top + bottom };
}

// Wholly on the tests' 1920x1080 screen, which has no panel.
async function assertOnScreen(title) {
  const [id] = await waitFor(`the window ${title}`, async () => {
    const ids = await visibleWindows(title);
    return ids.length ? ids : undefined;
  });
  // The window manager places a window a moment after it maps it.
  await sleep(1000);
  const frame = await frameOf(id);
  assert.ok(frame.x >= 0 && frame.y >= 0 && frame.right <= 1920 && frame.bottom <= 1080,
    `${title} lies at ${JSON.stringify(frame)}`);
}

// The windows from bottom to top, as the window manager stacks them (decimal ids, as xdotool
// gives them); empty without a window manager.
async function stacking() {
  try {
    const { stdout } = await run("xprop", ["-root", "_NET_CLIENT_LIST_STACKING"]);
    return (stdout.split("#")[1] ?? "").split(",").map((id) => String(Number(id.trim()))).filter((id) => id !== "0");
  } catch {
    return [];
  }
}

// The window's _NET_WM_USER_TIME: on the window it names for it (_NET_WM_USER_TIME_WINDOW)
// when the window manager reads it there, else on the window itself (GDK names one in any
// case); undefined when it has none.
async function userTime(id) {
  const property = async (window, name) => {
    const { stdout } = await run("xprop", ["-id", window, name]);
    return /[=#]\s*(0x[0-9a-f]+|\d+)\s*$/u.exec(stdout.trim())?.[1];
  };
  const holder = await property(id, "_NET_WM_USER_TIME_WINDOW");
  const time = (holder && await property(holder, "_NET_WM_USER_TIME")) ?? await property(id, "_NET_WM_USER_TIME");
  return time === undefined ? undefined : Number(time);
}

// Before a provider exists the main view asks for one. Its "前往设置", clicked through the X
// server as a user clicks, brings the settings window up in front of the editor (which the
// user was in before), holding the focus.
async function goToSettingsInFront(session, editor) {
  // Where the button is once the dialog's opening animation has stopped moving it.
  let last = "";
  const centre = await waitFor("前往设置 in its place", async () => {
    const seen = await session.driver.executeScript(`
      const button = document.querySelector('[data-testid="go-to-settings-button"]');
      if (!button || button.getClientRects().length === 0) return null;
      const r = button.getBoundingClientRect();
      return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`);
    const text = JSON.stringify(seen);
    const settled = seen !== null && text === last;
    last = text;
    return settled ? seen : undefined;
  }, 30000);
  const [mainId] = await visibleWindows(mainTitle);
  const field = await windowInfo(mainId);
  const click = await clickAt(field("Absolute upper-left X") + centre.x, field("Absolute upper-left Y") + centre.y);
  const [settingsId] = await waitFor("the settings window", async () => {
    const ids = await visibleWindows("Settings");
    return ids.length ? ids : undefined;
  });
  await waitFor("the settings window's focus", async () => (await xdotool("getwindowfocus")) === settingsId)
    .catch(async (error) => {
      screenshot("go-to-settings-not-in-front");
      throw error;
    });
  // Presented with the click's own time, which a window manager's focus-stealing prevention
  // weighs against the user's other actions, not a time of the program's own choosing.
  const presented = await userTime(settingsId);
  assert.ok(presented !== undefined && click.before <= presented && presented <= click.after,
    `the settings window's user time ${presented}, the click between ${click.before} and ${click.after}`);
  const order = await stacking();
  if (order.length > 0) {
    assert.ok(order.indexOf(settingsId) > order.indexOf(editor.id), `stacked bottom to top: ${order}; settings ${settingsId}, editor ${editor.id}`);
  }
  screenshot("go-to-settings-in-front");
}

// The first run, through the pages: the provider on 127.0.0.1 is created and enabled, and
// the settings window is kept on screenshots in both themes (its switches, off and on).
async function configure(profile, provider, editor) {
  const session = await startAutomated(profile);
  try {
    const windows = await session.windows(["main", "settings"]);
    await session.driver.switchTo().window(windows.get("main"));
    await goToSettingsInFront(session, editor);
    const update = {
      id: "local-road",
      active: true,
      model: "echo-model",
      base_url: provider.url,
      secret_change: { action: "unchanged" },
    };
    assert.deepEqual(await invoke(session.driver, "create_provider_profile", { update }), { ok: true, value: null });
    const stored = await invoke(session.driver, "get_app_preferences");
    assert.equal((await invoke(session.driver, "show_settings_window")).ok, true);
    await assertOnScreen("Settings");
    // Tabs switch on focus; the settings page may still be loading when asked first.
    const choose = (id) => waitFor(`the tab ${id}`, () => session.driver.executeScript(`
      const tab = document.querySelector('[data-testid="${id}"]');
      if (!tab) return false;
      tab.focus();
      return tab.getAttribute("data-state") === "active";`), 20000);
    for (const theme of ["light", "dark"]) {
      await session.driver.switchTo().window(windows.get("main"));
      const saved = await invoke(session.driver, "save_app_preferences", { preferences: { ...stored.value, theme } });
      assert.equal(saved.ok, true, JSON.stringify(saved));
      // The providers' tab strip, with the switch of a provider that is off.
      await session.driver.switchTo().window(windows.get("settings"));
      await choose("settings-tab-translation");
      await choose("provider-tab-openai");
      await sleep(1000);
      screenshot(`switches-${theme}`);
    }
  } finally {
    await session.stop();
  }
}

// Above the sum of its cases' limits: the two loaded runs' own (180 + 420 s) and five minutes
// for the start and the other cases, each of which waits at most a minute or so.
describe("the main road as a user meets it", { timeout: 900000 }, () => {
  let provider;
  let profile;
  let editor;
  let app;
  const stops = [];

  let windowManagerProcess;

  before(async () => {
    provider = await startEchoProvider();
    profile = makeProfile("road");
    windowManagerProcess = await startWindowManager(profile.root);
    editor = await startEditor(profile.root, editorText);
    await configure(profile, provider, editor);
    // A start that finds the first run's instance still ending hands itself over to it and
    // ends: it is started once more.
    for (let attempt = 1; ; attempt += 1) {
      app = startDirect(profile);
      let ended = false;
      void app.exited.then(() => (ended = true));
      const listening = await waitFor("the hotkey listener", () => ended || app.output().includes(
        "Windows 热键监听线程已启动"), 30000).then(() => !ended, () => false);
      if (listening) break;
      if (!ended || attempt === 2) throw new Error(`the program did not start; its output:\n${app.output()}`);
      await sleep(1000);
    }
    // The window manager lets go of Alt+Space a moment after it was freed: the program,
    // finding it held, takes it at one of its next tries.
    if (app.output().includes(altSpaceHeld)) {
      await waitFor("the program's grab of Alt+Space", () => app.output().includes(altSpaceRegained), 15000);
    }
    await mainShown();
  });
  after(async () => {
    setLayout("us");
    await app?.stop();
    editor?.stop();
    for (const stop of stops) stop();
    provider?.server.close();
    windowManagerProcess?.kill("SIGKILL");
  });

  function count(line, from = 0) {
    return app.output().slice(from).split(line).length - 1;
  }

  async function mainShown() {
    const [id] = await waitFor("the main window", async () => {
      const ids = await visibleWindows(mainTitle);
      return ids.length ? ids : undefined;
    }, 15000);
    return id;
  }

  // Shown and holding the X keyboard focus, with a moment for the page to take it.
  async function mainFocused() {
    const id = await mainShown();
    await waitFor("the main window's focus", async () => (await xdotool("getwindowfocus")) === id);
    await sleep(300);
    return id;
  }

  // The main view paints only once start-up is done and it is mounted, with its listeners
  // installed a moment later; until then the window is a blank page of one colour. (Its
  // height tells nothing: the fitted card may be exactly the height the window was created with.)
  async function mainPageReady() {
    const id = await mainShown();
    await waitFor("the main view to paint", async () => {
      const { stdout } = await run("import", ["-window", id, "-format", "%k", "info:"]);
      return Number(stdout.trim()) > 16;
    }, 30000);
    await sleep(1500);
  }

  async function mainHidden() {
    await waitFor("the main window to hide", async () => (await visibleWindows(mainTitle)).length === 0);
  }

  // The user clicks into the editor: the main window loses the focus and hides.
  async function backToEditor() {
    await editor.focus();
    await mainHidden();
  }


  // The program's last log lines go with a failure: they tell which step of the road broke.
  async function translated(text, timeout = 15000) {
    try {
      await waitFor(`the provider to receive ${JSON.stringify(text.slice(0, 40))}`, () => provider.texts.at(-1) === text,
        timeout);
    } catch (error) {
      const lines = app.output().trimEnd().split("\n").slice(-25).join("\n");
      throw new Error(`${error.message}; received ${JSON.stringify(provider.texts)}; the program's log:\n${lines}`);
    }
  }

  async function altSpace() {
    await sendKeys("+Alt_L", "+space", "-space", "-Alt_L");
  }

  it("translates a copy made in another program right after the start", async () => {
    await mainPageReady();
    await mainFocused();
    await backToEditor();
    await doubleCopy();
    await mainShown();
    const shownAt = Date.now();
    await translated(editorText);
    assert.deepEqual(provider.texts, [editorText]);
    // A figure, not a bound: the window is seen through polls a few milliseconds apart.
    console.log(`the first request reached the provider ${provider.times[0] - shownAt} ms after the window showed`);
    assert.equal(await clipboardText(), editorText);
  });

  it("leaves the clipboard as it was after Ctrl+C in our window with nothing selected", async () => {
    await mainFocused();
    // In the source box with the caret after its text, then on the button before it.
    for (const move of [["+End", "-End"], ["+Shift_L", "+Tab", "-Tab", "-Shift_L"]]) {
      await sendKeys(...move);
      await sendKeys("+Control_L", "+c", "-c", "-Control_L");
      await sleep(700);
      assert.equal(await clipboardText(), editorText, `after ${move.join(" ")}`);
    }
  });

  it("Alt+Space, typing and Enter translate exactly the typed text; a copy with a selection copies", async () => {
    await backToEditor();
    await altSpace();
    await mainFocused();
    await run("xdotool", ["type", "--delay", "40", "Typed by hand"]);
    await sendKeys("+Return", "-Return");
    await translated("Typed by hand");
    await sleep(700); // no double copy with the Ctrl+C before
    await sendKeys("+Control_L", "+a", "-a", "+c", "-c", "-Control_L");
    await waitFor("the source text on the clipboard", async () => (await clipboardText()) === "Typed by hand");
  });

  it("AltGr+Space under a German layout fires and stays out of the editor; a second Space gets through", async () => {
    setLayout("de");
    try {
      await backToEditor();
      await sendKeys("+Control_L", "+End", "-End", "-Control_L"); // the caret after the text, nothing selected
      await sleep(700);
      const before = editor.text();
      const from = app.output().length;
      await sendKeys("+ISO_Level3_Shift", "+space", "-space");
      await mainShown();
      await waitFor("the gesture", () => count(altSpaceShown, from) === 1);
      await sleep(300);
      assert.equal(editor.text(), before, "the consumed Space never reached the editor");

      // AltGr still held: back in the editor, the next Space is the editor's.
      await backToEditor();
      await sendKeys("+space", "-space", "-ISO_Level3_Shift");
      const after = await waitFor("the second Space in the editor", () => {
        const text = editor.text();
        return text !== before ? text : undefined;
      });
      assert.equal(after.slice(0, before.length), before);
      assert.match(after.slice(before.length), /^\s$/u);
      assert.equal(count(altSpaceShown, from), 1);
    } finally {
      setLayout("us");
    }

    // Right Alt is Alt too.
    await backToEditor();
    const before = editor.text();
    const from = app.output().length;
    await sendKeys("+Alt_R", "+space", "-space", "-Alt_R");
    await mainShown();
    await waitFor("the gesture", () => count(altSpaceShown, from) === 1);
    await sleep(300);
    assert.equal(editor.text(), before);
  });

  it("after Escape with the target list open, the first key typed after Alt+Space arrives", async () => {
    await backToEditor();
    await altSpace();
    await mainFocused();
    // From the source box back over the speech button to the target list, which opens.
    await sendKeys("+Shift_L", "+Tab", "-Tab", "+Tab", "-Tab", "-Shift_L", "+Down", "-Down");
    await sleep(500);
    screenshot("road-target-list-open");
    await sendKeys("+Escape", "-Escape");
    await mainHidden();
    await editor.focus();
    await altSpace();
    await mainFocused();
    await run("xdotool", ["type", "--delay", "40", "Zweiter Versuch"]);
    await sendKeys("+Return", "-Return");
    await translated("Zweiter Versuch");
  });

  it("loses no key typed at once after Alt+Space, twenty times on a loaded machine", { timeout: 180000 }, async () => {
    const load = await loadTheProgramsCores(app.pid);
    try {
      for (let i = 0; i < 20; i += 1) {
        await backToEditor();
        const before = editor.text();
        const word = `rasch${String.fromCharCode(97 + i)}`;
        const typed = [...word].flatMap((letter) => [`+${letter}`, `-${letter}`]);
        // One XTEST batch: the first letter follows the Space key-up with no pause at all.
        const from = app.output().length;
        await sendKeys("+Alt_L", "+space", "-space", "-Alt_L", ...typed, "+Return", "-Return");
        await translated(word, 30000);
        assert.equal(editor.text(), before, `round ${i + 1}: nothing reached the editor`);
        // While a translation runs the window keeps its text for reading: the next round's
        // typing would be added to it. The next round starts once this one has ended.
        await waitFor("the translation's end", () => count("翻译会话结束", from) === 1, 30000);
      }
    } finally {
      await load.stop();
    }
  });

  // Escape hides the main window and, with no other window on the screen, leaves the X focus
  // on nothing (None, PointerRoot, the root window, or the window manager's own window), with
  // the pointer over no window: Alt+Space must still bring up a window that takes what is
  // typed, at once and after a pause. The editor is unmapped meanwhile, as a window manager
  // would give it the focus.
  it("keys typed after Alt+Space from a hidden window that left nothing focused arrive, twenty times on a loaded machine",
    { timeout: 420000 }, async () => {
      const { stdout: rootInfo } = await run("xwininfo", ["-root"]);
      const nobody = ["0", "1", String(Number(/Window id: (0x[0-9a-f]+)/u.exec(rootInfo)[1]))];
      const { stdout: check } = await run("xprop", ["-root", "_NET_SUPPORTING_WM_CHECK"]);
      const manager = /window id # (0x[0-9a-f]+)/u.exec(check);
      if (manager) nobody.push(String(Number(manager[1])));
      const nothingFocused = async () => nobody.includes(await xdotool("getwindowfocus", "-f"));
      // Main up, holding the focus, and done with the last translation (its text is kept
      // for reading while one runs).
      async function mainUpAndIdle() {
        if ((await visibleWindows(mainTitle)).length === 0) await altSpace();
        await mainFocused();
        await waitFor("the last translation's end", () => count("翻译会话结束") >= count("翻译会话开始"), 30000);
      }
      // `settle`: the focus has gone to nothing and a moment has passed; else Alt+Space follows
      // as soon as the window is seen hidden, while the task of its focus loss may still run.
      async function hiddenWithNothingFocused(settle) {
        await sendKeys("+Escape", "-Escape");
        await mainHidden();
        if (!settle) return;
        await xdotool("mousemove", "1900", "20");
        await waitFor("the X focus on nothing", nothingFocused, 5000);
        await sleep(300);
      }
      await mainPageReady();
      await xdotool("windowunmap", "--sync", editor.id);
      const load = await loadTheProgramsCores(app.pid);
      try {
        for (let i = 0; i < 20; i += 1) {
          for (const [name, settle, pause] of [["sofort", true, 0], ["spaet", true, 1500], ["gleich", false, 0]]) {
            await mainUpAndIdle();
            await hiddenWithNothingFocused(settle);
            const before = editor.text();
            const word = `${name}${String.fromCharCode(97 + i)}`;
            const typed = [...word].flatMap((letter) => [`+${letter}`, `-${letter}`]);
            const started = app.output().length;
            if (pause) {
              await altSpace();
              await sleep(pause);
              await sendKeys(...typed, "+Return", "-Return");
            } else {
              await sendKeys("+Alt_L", "+space", "-space", "-Alt_L", ...typed, "+Return", "-Return");
            }
            await translated(word, 30000);
            assert.equal(editor.text(), before, `round ${i + 1}, ${name}: nothing reached the editor`);
            await waitFor("the translation's end", () => count("翻译会话结束", started) === 1, 30000);
          }
        }
      } finally {
        await load.stop();
        await xdotool("windowmap", "--sync", editor.id);
      }
    });

  it("a double Ctrl+C fires at 150 ms and 450 ms apart, not at 60 ms or 540 ms", async () => {
    for (const [gap, fires] of [[60, false], [150, true], [450, true], [540, false]]) {
      await backToEditor();
      await sleep(600);
      const from = app.output().length;
      await doubleCopy(gap);
      await sleep(1000);
      assert.equal(count(doubleCopyFired, from), fires ? 1 : 0, `${gap} ms apart`);
      if (fires) await mainShown();
    }
  });

  it("shows long and right-to-left texts whole in their frame (kept on screenshots)", async () => {
    const long = Array.from({ length: 100 }, (_, i) => `Line ${String(i).padStart(3, "0")} of a long text to translate.`)
      .join(" ")
      .padEnd(5000, ".")
      .slice(0, 5000);
    const rtl = "مرحبا بالعالم، هذا نص عربي للترجمة.\nשלום עולם, זה טקסט בעברית לתרגום.";
    for (const [name, text] of [["long-text", long], ["rtl-text", rtl]]) {
      await backToEditor();
      stops.push(await offerClipboard(text));
      await doubleCopy();
      await translated(text);
      await mainShown();
      await sleep(1500);
      screenshot(name);
    }
  });
});
