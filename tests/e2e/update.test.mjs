// Signed updates as a user meets them in the about window: a build whose update server
// is a loopback server of this test finds a newer version, downloads it with progress,
// replaces its executable with the signed package and restarts into it. The default
// build says that it has no update server.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { chmodSync, copyFileSync, mkdirSync, readFileSync, readlinkSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { promisify } from "node:util";

import {
  isAlive,
  mainTitle,
  makeProfile,
  requestClose,
  showFromTray,
  sleep,
  startAutomated,
  startDirect,
  startTimeout,
  trayOf,
  visibleWindows,
  waitFor,
  waitForMainWindow,
  xdotool,
} from "./lib/harness.mjs";
import { settledPicture } from "./lib/desktop.mjs";
import { startLoopbackServer } from "./lib/loopback.mjs";

const run = promisify(execFile);
const updateProgram = process.env.ZARVI_UPDATE_PROGRAM;
const serverDir = process.env.ZARVI_UPDATE_SERVER_DIR;
const checkPath = "/translator/update/linux/x86_64/1.4.1";
const notes = "更快的翻译\n修复了若干问题";

function textOf(driver, testId) {
  return driver.executeScript(
    `const node = document.querySelector('[data-testid="${testId}"]'); return node ? node.textContent.trim() : null;`,
  );
}

function click(driver, testId) {
  return driver.executeScript(`document.querySelector('[data-testid="${testId}"]').click();`);
}

async function aboutPage(session) {
  const windows = await session.windows(["main", "about"]);
  await session.driver.switchTo().window(windows.get("about"));
  await waitFor("the about view", () => textOf(session.driver, "about-check"));
}

describe("signed updates", { skip: !updateProgram && "this build has no update test program" }, () => {
  let server;
  let requests = [];
  let pkg;
  let signature;
  let installed;
  // What the check offers: the new release, or an old signed package under a newer label.
  let offered;
  let release;
  let rollback;

  before(async () => {
    const port = Number(readFileSync(join(serverDir, "port"), "utf8"));
    const folder = join(process.env.ZARVI_E2E_SCRATCH, "installed", "bin");
    mkdirSync(folder, { recursive: true });
    installed = join(folder, "zarvi-translator");
    copyFileSync(updateProgram, installed);
    chmodSync(installed, 0o755);
    // The new version: the same program with bytes of its own at the end, so that the
    // file on disk shows which one is installed.
    pkg = Buffer.concat([readFileSync(updateProgram), Buffer.from(`\nzarvi update 1.5.0 ${Date.now()}\n`)]);
    const sign = async (name, bytes, version) => {
      const file = join(process.env.ZARVI_E2E_SCRATCH, name);
      writeFileSync(file, bytes);
      await run("minisign", ["-S", "-s", join(serverDir, "minisign.key"), "-m", file, "-x", `${file}.minisig`,
        "-t", `version:${version} timestamp:${Math.floor(Date.now() / 1000)} file:zarvi-translator`]);
      return readFileSync(`${file}.minisig`, "utf8");
    };
    signature = await sign("package", pkg, "1.5.0");
    const old = Buffer.concat([readFileSync(updateProgram), Buffer.from("\nzarvi 1.3.0\n")]);
    rollback = { version: "9.9.9", path: "/old-package", bytes: old, signature: await sign("old-package", old, "1.3.0") };
    release = { version: "1.5.0", path: "/package", bytes: pkg, signature };
    offered = release;

    ({ server } = await startLoopbackServer(async (request, response) => {
      requests.push(request.url);
      if (request.url === checkPath) {
        response.writeHead(200, { "Content-Type": "application/json" });
        response.end(JSON.stringify({
          version: offered.version,
          notes,
          pub_date: "2026-12-01T10:00:00Z",
          url: `http://127.0.0.1:${port}${offered.path}`,
          signature: offered.signature,
        }));
      } else if (request.url === offered.path) {
        const bytes = offered.bytes;
        response.writeHead(200, { "Content-Type": "application/octet-stream", "Content-Length": bytes.length });
        if (offered.stall) {
          // 100 KB, then nothing more until the program gives up on it.
          response.write(bytes.subarray(0, 100 * 1024));
          return;
        }
        // In pieces with pauses, so that the progress shows between 0 and 100 %; the second
        // half waits for `offered.hold` and comes `offered.slowPieceMs` apart when the case
        // gives them.
        const { hold, slowPieceMs } = offered;
        const pieces = 40;
        const size = Math.ceil(bytes.length / pieces);
        for (let at = 0, piece = 0; at < bytes.length; at += size, piece += 1) {
          if (piece === pieces / 2 && hold) await hold;
          response.write(bytes.subarray(at, at + size));
          await sleep(piece >= pieces / 2 && slowPieceMs ? slowPieceMs : 50);
        }
        response.end();
      } else {
        response.writeHead(404).end();
      }
    }, port));
  });

  after(() => new Promise((resolve) => server.close(resolve)));

  // Before the install below, while the executable is still the one copied in. The check
  // reads the signed version from the signature the manifest carries, so the package is
  // never fetched.
  it("does not announce an old signed package offered as a newer version, and changes nothing", async () => {
    offered = rollback;
    const session = await startAutomated(makeProfile("update-rollback"), installed);
    try {
      await aboutPage(session);
      const { driver } = session;
      await click(driver, "about-check");
      await waitFor("the up-to-date line", () => textOf(driver, "about-up-to-date"), 20000);
      assert.equal(await textOf(driver, "about-new-version"), null);
      assert.equal(await textOf(driver, "about-update-error"), null);
      assert.match(session.output(),
        /\[ERROR\] 检查更新：不提供更新服务器给出的版本 9\.9\.9（更新包签名中的版本号 1\.3\.0 与更新服务器给出的版本号 9\.9\.9 不符）/u);
      assert.deepEqual(requests, [checkPath], "only the check was asked for");
      assert.ok(readFileSync(installed).equals(readFileSync(updateProgram)), "the executable is as it was");
      assert.ok(isAlive(session.pid), "no restart");
    } finally {
      await session.stop();
      offered = release;
      requests = [];
    }
  });

  // A signature whose trusted comment was changed after signing (the old package's, made to
  // name the offered version) is no answer to trust: the check fails and says why.
  it("fails the check of a forged manifest, naming why, and changes nothing", async () => {
    offered = { ...rollback, signature: rollback.signature.replace("version:1.3.0", "version:9.9.9") };
    assert.notEqual(offered.signature, rollback.signature);
    const session = await startAutomated(makeProfile("update-forged"), installed);
    try {
      await aboutPage(session);
      const { driver } = session;
      await click(driver, "about-check");
      const reason = "检查更新失败：更新信息的签名无效（签名的可信注释无效）";
      assert.equal(await waitFor("the error line", () => textOf(driver, "about-update-error"), 20000), reason);
      assert.equal(await textOf(driver, "about-up-to-date"), null, "not called up to date");
      assert.equal(await textOf(driver, "about-new-version"), null);
      assert.ok(session.output().includes(`[ERROR] ${reason}`), "logged");
      assert.deepEqual(requests, [checkPath], "only the check was asked for");
      assert.ok(readFileSync(installed).equals(readFileSync(updateProgram)), "the executable is as it was");
    } finally {
      await session.stop();
      offered = release;
      requests = [];
    }
  });

  // The same as a user runs it (no automation), by keyboard: the check fails with its reason
  // in the log, and the about window draws the failure rather than the up-to-date line.
  it("fails the check of a forged manifest for a user too", async () => {
    offered = { ...rollback, signature: rollback.signature.replace("version:1.3.0", "version:9.9.9") };
    const app = startDirect(makeProfile("update-forged-user"), [], updateProgram);
    try {
      await waitForMainWindow(app);
      const { bus, menu } = await trayOf(app.pid);
      const aboutId = await showFromTray(bus, menu, "关于", "关于");
      await xdotool("windowfocus", "--sync", aboutId);
      const shown = await settledPicture(aboutId);
      await xdotool("key", "--delay", "60", "Tab", "Tab", "space");
      const reason = "[ERROR] 检查更新失败：更新信息的签名无效（签名的可信注释无效）";
      await waitFor("the failed check in the log", () => app.output().includes(reason), 20000);
      await settledPicture(aboutId, shown);
      assert.ok(!app.output().includes("检查更新：当前已是最新版本"), "not called up to date");
      assert.deepEqual(requests, [checkPath], "only the check was asked for");
    } finally {
      await app.stop();
      offered = release;
      requests = [];
    }
  });

  it("ends a download that stalls after 100 KB within 35 s, and checks again at once", async () => {
    offered = { ...release, stall: true };
    const session = await startAutomated(makeProfile("update-stall"), installed);
    try {
      await aboutPage(session);
      const { driver } = session;
      await click(driver, "about-check");
      await waitFor("the new version", () => textOf(driver, "about-new-version"), 20000);
      const began = Date.now();
      await click(driver, "about-download");
      const error = await waitFor("the error line", () => textOf(driver, "about-update-error"), 40000);
      const took = Date.now() - began;
      assert.equal(error, "下载更新失败：更新服务器已有 30 秒没有发送数据，下载已中止");
      assert.ok(took < 35000, `the download ended after ${took} ms`);

      // The updater is free again: the next check is answered, not refused as busy.
      offered = release;
      requests = [];
      await click(driver, "about-check");
      await waitFor("the check's answer", async () => requests.includes(checkPath) &&
        (await textOf(driver, "about-new-version")) !== null);
      assert.equal(await textOf(driver, "about-update-error"), null);
      assert.ok(readFileSync(installed).equals(readFileSync(updateProgram)), "the executable is as it was");
    } finally {
      await session.stop();
      offered = release;
      requests = [];
    }
  });

  it("finds the new version, installs the signed package and restarts into it", async () => {
    const profile = makeProfile("update");
    const first = await startAutomated(profile, installed);
    let restarted;
    try {
      await aboutPage(first);
      const { driver } = first;
      await click(driver, "about-check");
      const found = await waitFor("the new version", () => textOf(driver, "about-new-version"), 20000);
      assert.match(found, /1\.5\.0/);
      assert.equal(await textOf(driver, "about-notes"), notes);
      assert.deepEqual(requests, [checkPath]);

      // Every percentage the button shows while the package comes in.
      await driver.executeScript(`
        window.__progressSeen = [];
        const record = () => {
          const text = document.querySelector('[data-testid="about-download"]')?.textContent ?? "";
          const match = /(\\d+)%/.exec(text);
          if (match) window.__progressSeen.push(Number(match[1]));
        };
        new MutationObserver(record).observe(document.body, { subtree: true, childList: true, characterData: true });
      `);
      await click(driver, "about-download");
      // Read while the page is there: after the install the program restarts under it.
      let seen = [];
      await waitFor("the first process to end after the restart", async () => {
        const read = await Promise.race([driver.executeScript("return window.__progressSeen"), sleep(2000)])
          .catch(() => undefined);
        if (Array.isArray(read)) seen = read;
        return !isAlive(first.pid);
      }, 60000);
      assert.ok(seen.some((p) => p > 0 && p < 100), `progress shown: ${seen}`);
      assert.deepEqual([...seen].sort((a, b) => a - b), seen, "progress only grows");
      assert.ok(requests.includes("/package"));
      assert.ok(readFileSync(installed).equals(pkg), "the executable on disk is the signed package");

      const [mainId] = await waitFor("the restarted main window",
        () => visibleWindows(mainTitle).then((ids) => ids.length === 1 && ids), startTimeout);
      restarted = Number(await xdotool("getwindowpid", mainId));
      assert.notEqual(restarted, first.pid);
      assert.equal(readlinkSync(`/proc/${restarted}/exe`), installed, "the new process runs the installed file");

      // The new process holds the instance: a further start hands over to it and ends.
      const later = startDirect(profile, [], installed);
      const { code } = await Promise.race([later.exited, new Promise((r) => setTimeout(() => r({}), 15000))]);
      assert.equal(code, 0, later.output());
      assert.ok(isAlive(restarted));
    } finally {
      await first.stop();
      if (restarted && isAlive(restarted)) process.kill(restarted, "SIGKILL");
    }
  });

  // As a user runs it (no automation), by keyboard: the download goes on for a minute while
  // the about window is hidden (a piece every 3 s, within the updater's silence limit), and
  // the install that completes then still restarts the program.
  it("restarts the program after an install that completes while the about window is hidden", { timeout: 180000 }, async () => {
    // The fixture above serves the package; this case installs it over a copy of its own.
    const folder = join(process.env.ZARVI_E2E_SCRATCH, "hidden-install", "bin");
    mkdirSync(folder, { recursive: true });
    const program = join(folder, "zarvi-translator");
    copyFileSync(updateProgram, program);
    chmodSync(program, 0o755);
    const first = startDirect(makeProfile("update-hidden"), [], program);
    let restarted;
    try {
      await waitForMainWindow(first);
      const { bus, menu } = await trayOf(first.pid);
      const aboutId = await showFromTray(bus, menu, "关于", "关于");
      await xdotool("windowfocus", "--sync", aboutId);
      const shown = await settledPicture(aboutId);
      // The check, the second of the view's buttons.
      const key = (...names) => xdotool("key", "--delay", "60", ...names);
      await key("Tab", "Tab", "space");
      await waitFor("the check", () => requests.includes(checkPath), 20000);
      // The answer shown (the new version and its download button), then the download.
      await settledPicture(aboutId, shown);
      let letGo;
      offered = { ...release, hold: new Promise((resolve) => (letGo = resolve)), slowPieceMs: 3000 };
      await key("Tab", "space");
      await waitFor("the download", () => requests.includes("/package"), 20000);
      await requestClose(aboutId);
      await waitFor("the about window hidden", async () => (await visibleWindows("关于")).length === 0);
      letGo();
      const hiddenAt = Date.now();
      await waitFor("the program to end for its restart", () => !isAlive(first.pid), 120000);
      assert.ok(Date.now() - hiddenAt > 55000, "the install completed a minute into the hide");
      assert.ok(readFileSync(program).equals(pkg), "the package installed");
      const [mainId] = await waitFor("the restarted main window",
        () => visibleWindows(mainTitle).then((ids) => ids.length === 1 && ids), startTimeout);
      restarted = Number(await xdotool("getwindowpid", mainId));
      assert.notEqual(restarted, first.pid);
      assert.equal(readlinkSync(`/proc/${restarted}/exe`), program, "the new process runs the installed file");
    } finally {
      await first.stop();
      if (restarted && isAlive(restarted)) process.kill(restarted, "SIGKILL");
      offered = release;
      requests = [];
    }
  });
});


describe("the default build", { skip: process.env.ZARVI_UPDATER_CONFIGURED === "1" && "built with an update server" }, () => {
  it("says in the about window that it has no update server", async () => {
    const session = await startAutomated(makeProfile("no-update-server"));
    try {
      await aboutPage(session);
      await click(session.driver, "about-check");
      const error = await waitFor("the error line", () => textOf(session.driver, "about-update-error"));
      assert.equal(error, "此版本未配置更新服务器，无法检查更新");
      assert.equal(await textOf(session.driver, "about-new-version"), null);
    } finally {
      await session.stop();
    }
  });
});
