// The key of the API keys that older versions stored in the database (ZARVI_LEGACY_SECRET_KEY)
// stays inside the program: it moves an old key into the credential store, and then neither
// the web processes nor a program opened for the user (a browser for a link) inherit it, nor
// does the program's own environment still show it. A start that fails before the key was
// used hands it to the start that the start-up error view's retry makes, and to no one else.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { createCipheriv, randomBytes } from "node:crypto";
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";

import {
  childrenOf,
  inPage,
  isAlive,
  killProcessesOf,
  mainTitle,
  makeProfile,
  startAutomated,
  startDirect,
  startTimeout,
  visibleWindows,
  waitFor,
  waitForMainWindow,
  webProcessesOf,
  xdotool,
} from "./lib/harness.mjs";
import { settledPicture } from "./lib/desktop.mjs";

const keyHex = randomBytes(32).toString("hex");
const oldApiKey = "sk-old-version-key";

// A key as older versions stored it: Base64 of nonce, AES-256-GCM ciphertext and tag.
function sealLegacy(plain) {
  const nonce = randomBytes(12);
  const cipher = createCipheriv("aes-256-gcm", Buffer.from(keyHex, "hex"), nonce);
  const sealed = Buffer.concat([cipher.update(plain, "utf8"), cipher.final()]);
  return Buffer.concat([nonce, sealed, cipher.getAuthTag()]).toString("base64");
}

function invoke(driver, command, args = {}) {
  return inPage(driver, `(command, args, done) => {
    window.__ZARVI_IPC__.invoke(command, args).then(
      (value) => done({ ok: true, value }), (error) => done({ ok: false, error }));
  }`, command, args);
}

// The environment a process was started with, as the kernel keeps it.
function environOf(pid) {
  return readFileSync(`/proc/${pid}/environ`, "latin1").split("\0").filter(Boolean);
}

// Fails when the process or any it started (web and network processes) carries the key.
function assertNoKeyIn(pid) {
  for (const each of [pid, ...childrenOf(pid)]) {
    const environ = environOf(each);
    assert.ok(environ.some((entry) => entry.startsWith("HOME=")), `the environment of ${each} was read`);
    assert.ok(!environ.some((entry) => entry.startsWith("ZARVI_LEGACY_SECRET_KEY=") && entry.length > 24),
      `process ${each} carries the key`);
    assert.ok(!readFileSync(`/proc/${each}/environ`, "latin1").includes(keyHex), `process ${each} shows the key`);
  }
}

function databaseOf(profile) {
  return join(profile.env.XDG_DATA_HOME, "com.halvek.zarvi-translator", "zarvi_translator.db");
}

// Another program holding the database in an exclusive transaction (a backup tool, a database
// browser) until `release()`.
async function lockDatabase(file) {
  const holder = spawn("python3", ["-c", `import sqlite3, sys
db = sqlite3.connect(sys.argv[1], isolation_level=None)
db.execute("BEGIN EXCLUSIVE")
print("locked", flush=True)
sys.stdin.read()
db.execute("ROLLBACK")`, file], { stdio: ["pipe", "pipe", "inherit"] });
  let said = "";
  holder.stdout.on("data", (chunk) => (said += chunk));
  const ended = new Promise((resolve) => holder.on("exit", resolve));
  await waitFor("the database locked", () => {
    if (holder.exitCode !== null) throw new Error(`the lock holder ended (${holder.exitCode})`);
    return said.includes("locked\n");
  });
  return {
    async release() {
      holder.stdin.end();
      await ended;
    },
  };
}

describe("the legacy secret key", () => {
  let profile;
  let session;
  let opened;

  before(async () => {
    profile = makeProfile("legacy-key");
    const database = join(profile.env.XDG_DATA_HOME, "com.halvek.zarvi-translator", "zarvi_translator.db");
    // A first start makes the database; then the row of an older version, not yet migrated.
    const first = await startAutomated(profile);
    await waitFor("the database", () => existsSync(database));
    await first.stop();
    execFileSync("sqlite3", [database,
      `INSERT OR REPLACE INTO provider_configs (provider_name, api_key) VALUES ('deepseek', '${sealLegacy(oldApiKey)}');
       DELETE FROM settings WHERE key = 'secrets_migrated_v1';`]);

    // The user's browser: a handler of https links that writes down what it was started with.
    opened = join(profile.root, "opened");
    const recorder = join(profile.root, "record-opened.sh");
    writeFileSync(recorder, `#!/bin/sh\ncp /proc/$$/environ "${opened}.environ.part"\nprintf %s "$1" > "${opened}.url"\n` +
      `mv "${opened}.environ.part" "${opened}.environ"\n`);
    chmodSync(recorder, 0o755);
    const applications = join(profile.env.XDG_DATA_HOME, "applications");
    mkdirSync(applications, { recursive: true });
    writeFileSync(join(applications, "zarvi-test-browser.desktop"), "[Desktop Entry]\nType=Application\n" +
      `Name=Test browser\nExec=${recorder} %u\nMimeType=x-scheme-handler/https;\nNoDisplay=true\n`);
    writeFileSync(join(profile.env.XDG_CONFIG_HOME, "mimeapps.list"),
      "[Default Applications]\nx-scheme-handler/https=zarvi-test-browser.desktop\n");

    profile.env.ZARVI_LEGACY_SECRET_KEY = keyHex;
    session = await startAutomated(profile);
    const windows = await session.windows();
    await session.driver.switchTo().window(windows.get("main"));
  });
  after(async () => {
    await session?.stop();
  });

  it("moves the old key into the credential store", async () => {
    const profiles = await waitFor("the provider profiles", async () => {
      const answer = await invoke(session.driver, "list_provider_profiles");
      return answer.ok ? answer.value : undefined;
    }, 30000);
    const deepseek = profiles.find((p) => p.id === "deepseek");
    assert.equal(deepseek?.api_key_configured, true, JSON.stringify(deepseek));
    const database = join(profile.env.XDG_DATA_HOME, "com.halvek.zarvi-translator", "zarvi_translator.db");
    const column = execFileSync("sqlite3", [database, "SELECT api_key FROM provider_configs WHERE provider_name = 'deepseek'"]);
    assert.equal(column.toString().trim(), "", "the database no longer holds it");
  });

  it("is in no web process's environment, nor in the program's own", async () => {
    assert.ok(webProcessesOf(session.pid).length >= 1, "the main page's web process runs");
    assertNoKeyIn(session.pid);
  });

  it("is not inherited by a program that a link opens", async () => {
    const url = "https://example.invalid/zarvi-legacy-key";
    assert.deepEqual(await inPage(session.driver, `(url, done) => {
      window.__ZARVI_IPC__.openUrl(url).then(() => done("opened"), (error) => done("refused: " + error));
    }`, url), "opened");
    await waitFor("the opened program", () => existsSync(`${opened}.environ`), 15000);
    assert.equal(readFileSync(`${opened}.url`, "utf8"), url);
    const environ = readFileSync(`${opened}.environ`, "latin1").split("\0").filter(Boolean);
    assert.ok(environ.includes(`HOME=${profile.env.HOME}`), "the user's own environment came through");
    assert.ok(!environ.some((entry) => entry.startsWith("ZARVI_LEGACY_SECRET_KEY=")), environ.join("\n"));
    assert.ok(!environ.some((entry) => entry.includes(keyHex)));
  });
});

// As a user meets it, without automation: the database is held by another program as the
// program starts with the key, so the start fails; the user ends the other program and presses
// the start-up error view's retry.
describe("a failed start with the legacy key, retried", { timeout: 180000 }, () => {
  const retriedKey = "sk-key-of-the-retry";
  let profile;
  let app;
  let lock;

  before(async () => {
    profile = makeProfile("legacy-key-retry");
    const first = await startAutomated(profile);
    await waitFor("the database", () => existsSync(databaseOf(profile)));
    await first.stop();
    execFileSync("sqlite3", [databaseOf(profile),
      `UPDATE provider_configs SET api_key = '${sealLegacy(retriedKey)}' WHERE provider_name = 'moonshot';
       DELETE FROM settings WHERE key = 'secrets_migrated_v1';`]);
  });
  after(async () => {
    await lock?.release();
    await app?.stop();
    killProcessesOf(profile);
  });

  it("fails while the database is held, the key in no process", async () => {
    lock = await lockDatabase(databaseOf(profile));
    profile.env.ZARVI_LEGACY_SECRET_KEY = keyHex;
    app = startDirect(profile);
    delete profile.env.ZARVI_LEGACY_SECRET_KEY;
    await waitForMainWindow(app);
    await waitFor("the failed start", () => app.output().includes("应用核心服务初始化失败: "), startTimeout);
    assertNoKeyIn(app.pid);
  });

  it("migrates the key in the start that the retry makes", async () => {
    assert.ok(lock, "the failed start of the case before");
    await lock.release();
    lock = undefined;
    const [mainId] = await visibleWindows(mainTitle);
    // The start-up error view drawn, then its one button, by keyboard.
    await settledPicture(mainId);
    await xdotool("windowfocus", "--sync", mainId);
    await xdotool("key", "--delay", "60", "Tab", "Return");
    await waitFor("the failed process to end for its restart", () => !isAlive(app.pid), 20000);

    // The ended process's window may still be listed a moment, and gone when asked for its pid.
    const restarted = await waitFor("the restarted main window", async () => {
      for (const id of await visibleWindows(mainTitle)) {
        const pid = Number(await xdotool("getwindowpid", id).catch(() => app.pid));
        if (pid !== app.pid) return pid;
      }
      return undefined;
    }, startTimeout);
    // The restarted process writes to the same output: its start ends done, or failed again.
    const failure = "应用核心服务初始化失败: ";
    const ended = () => app.output().includes("应用初始化完成") || app.output().split(failure).length > 2;
    await waitFor("the restarted start to end", ended, startTimeout);
    assert.ok(app.output().includes("应用初始化完成"),
      `the restarted start failed:\n${app.output().split("\n").filter((line) => line.includes(failure)).join("\n")}`);

    const column = execFileSync("sqlite3", [databaseOf(profile),
      "SELECT api_key FROM provider_configs WHERE provider_name = 'moonshot'"]).toString().trim();
    assert.equal(column, "", "the database no longer holds the old key");
    const stored = execFileSync("secret-tool", ["lookup", "service", "com.halvek.zarvi-translator",
      "account", "translation-provider:moonshot"]).toString();
    assert.equal(stored, retriedKey);
    assert.equal(execFileSync("sqlite3", [databaseOf(profile),
      "SELECT value FROM settings WHERE key = 'secrets_migrated_v1'"]).toString().trim(), "true");

    await waitFor("the restarted program's web process", () => webProcessesOf(restarted).length >= 1);
    assertNoKeyIn(restarted);
  });
});
