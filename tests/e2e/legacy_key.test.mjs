// The key of the API keys that older versions stored in the database (ZARVI_LEGACY_SECRET_KEY)
// stays inside the program: it moves an old key into the credential store, and then neither
// the web processes nor a program opened for the user (a browser for a link) inherit it, nor
// does the program's own environment still show it.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createCipheriv, randomBytes } from "node:crypto";
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";

import { inPage, makeProfile, startAutomated, waitFor, webProcessesOf } from "./lib/harness.mjs";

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
    const webProcesses = webProcessesOf(session.pid);
    assert.ok(webProcesses.length >= 1, "the main page's web process runs");
    for (const pid of [session.pid, ...webProcesses]) {
      const environ = environOf(pid);
      assert.ok(environ.some((entry) => entry.startsWith("HOME=")), `the environment of ${pid} was read`);
      assert.ok(!environ.some((entry) => entry.startsWith("ZARVI_LEGACY_SECRET_KEY=") && entry.length > 24),
        `process ${pid} carries the key`);
      assert.ok(!readFileSync(`/proc/${pid}/environ`, "latin1").includes(keyHex), `process ${pid} shows the key`);
    }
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
