// The main road: copy a text twice, and its translation streams into the main window from
// a provider on 127.0.0.1, ends with the final text and leaves a history row.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";

import {
  doubleCopy,
  inPage,
  mainTitle,
  makeProfile,
  requestClose,
  sleep,
  startAutomated,
  visibleWindows,
  waitFor,
} from "./lib/harness.mjs";
import { releaseClipboard, setClipboard } from "./lib/clipboard.mjs";
import { deltaEvent, startLoopbackServer } from "./lib/loopback.mjs";

// An OpenAI-compatible server that streams its reply slowly, one piece at a time.
async function startProvider() {
  // `ended` holds the numbers of the requests whose replies are over: sent whole, or their
  // connection dropped.
  const provider = { mode: "stream", requests: 0, ended: new Set(), pieces: ["Bon", "jour", " le", " monde"] };
  const listening = await startLoopbackServer(async (request, response) => {
    provider.requests += 1;
    const number = provider.requests;
    response.on("close", () => provider.ended.add(number));
    if (provider.mode === "fail") {
      response.writeHead(500, { "content-type": "text/plain" });
      response.end("upstream exploded");
      return;
    }
    const tag = provider.requests;
    response.writeHead(200, { "content-type": "text/event-stream" });
    for (const [index, piece] of provider.pieces.entries()) {
      response.write(deltaEvent(provider.tagged ? `${piece}#${tag}` : piece));
      await sleep(400);
      // The held request keeps streaming only once a newer one arrived, so the newer one is
      // sure to replace it mid-stream however slowly the machine runs the test's steps.
      if (index === 0 && tag === provider.heldRequest) {
        const deadline = Date.now() + 20000;
        while (provider.requests === tag && Date.now() < deadline) await sleep(50);
      }
    }
    response.end("data: [DONE]\n\n");
  });
  return Object.assign(provider, listening);
}


describe("the main road", () => {
  let session;
  let windows;
  let provider;
  let profile;

  before(async () => {
    provider = await startProvider();
    profile = makeProfile("translation");
    session = await startAutomated(profile);
    windows = await session.windows();
    await waitFor("the hotkey listener", () => session.output().includes("Windows 热键监听线程已启动"));
    await session.driver.switchTo().window(windows.get("main"));
    const update = {
      id: "local-e2e",
      active: true,
      model: "test-model",
      base_url: `http://127.0.0.1:${provider.port}/v1/chat/completions`,
      secret_change: { action: "unchanged" },
    };
    const created = await inPage(session.driver, `(update, done) => {
      window.__ZARVI_IPC__.invoke("create_provider_profile", { update }).then(
        (value) => done({ ok: true, value }), (error) => done({ ok: false, error }));
    }`, update);
    assert.deepEqual(created, { ok: true, value: null });
  });
  after(async () => {
    await session?.stop();
    provider?.server.close();
    releaseClipboard();
  });

  async function hideMain() {
    const [mainId] = await visibleWindows(mainTitle);
    if (mainId) await requestClose(mainId);
    await waitFor("the main window to hide", async () => (await visibleWindows(mainTitle)).length === 0);
  }

  // Every distinct text the result showed until `done` holds for it.
  async function watchResult(done, timeout = 20000) {
    const seen = [];
    await waitFor("the translation", async () => {
      const text = await session.driver.executeScript(
        "return document.querySelector('[data-testid=result-text]')?.textContent ?? ''");
      if (text && seen[seen.length - 1] !== text) seen.push(text);
      return done(text) ? true : undefined;
    }, timeout);
    return seen;
  }

  // "source|translation|provider" of every stored translation, oldest first.
  function historyRows() {
    const database = join(profile.env.XDG_DATA_HOME, "com.halvek.zarvi-translator", "zarvi_translator.db");
    const out = execFileSync("sqlite3", [database,
      "SELECT source_text || '|' || translated_text || '|' || provider FROM translation_history ORDER BY id"]).toString();
    return out.trim() ? out.trim().split("\n") : [];
  }

  it("streams the translation in chunk by chunk and stores it", async () => {
    await hideMain();
    await setClipboard("Hello world");
    await doubleCopy();
    await waitFor("the main window", async () => (await visibleWindows(mainTitle)).length === 1);
    const seen = await watchResult((text) => text === "Bonjour le monde");
    assert.ok(seen.length >= 3, `the text grew in steps: ${JSON.stringify(seen)}`);
    for (let i = 1; i < seen.length; i += 1) assert.ok(seen[i].startsWith(seen[i - 1]), JSON.stringify(seen));

    const rows = await waitFor("the history row", () => {
      const stored = historyRows();
      return stored.length ? stored : undefined;
    });
    assert.deepEqual(rows, ["Hello world|Bonjour le monde|local-e2e"]);
  });

  it("a newer copy replaces the running translation", async () => {
    provider.tagged = true;
    const before = provider.requests;
    const sessionEnds = () => session.output().split("翻译会话结束").length - 1;
    const endsBefore = sessionEnds();
    provider.heldRequest = before + 1;
    // Copies happen in another application: ours must not hold the keyboard focus, or
    // its page would take the Ctrl+C (and the clipboard) itself.
    await hideMain();
    await setClipboard("First text");
    await doubleCopy();
    await waitFor("the first request", () => provider.requests === before + 1);
    await sleep(500);
    await hideMain();
    await setClipboard("Second text");
    await doubleCopy();
    const second = before + 2;
    const final = provider.pieces.map((piece) => `${piece}#${second}`).join("");
    await watchResult((text) => text === final);
    // Once the replaced request's reply is over and both sessions have ended, nothing of the
    // replaced one can reach the page any more.
    await waitFor("the replaced request's reply over", () => provider.ended.has(before + 1), 30000);
    await waitFor("both sessions' ends", () => sessionEnds() >= endsBefore + 2, 30000);
    const text = await session.driver.executeScript(
      "return document.querySelector('[data-testid=result-text]')?.textContent");
    assert.equal(text, final, "the replaced request changes nothing afterwards");
    const rows = await waitFor("the second text's history row", () => {
      const stored = historyRows();
      return stored.some((row) => row.startsWith("Second text|")) ? stored : undefined;
    });
    assert.ok(!rows.some((row) => row.startsWith("First text|")), `the replaced request stored nothing: ${JSON.stringify(rows)}`);
    provider.tagged = false;
  });

  it("a failing provider shows its message in the error alert", async () => {
    provider.mode = "fail";
    await hideMain();
    await setClipboard("Will fail");
    await doubleCopy();
    const message = await waitFor("the error alert", async () => {
      const alert = await session.driver.executeScript(
        "return document.querySelector('[data-testid=error-alert]')?.textContent ?? ''");
      return alert.includes("upstream exploded") ? alert : undefined;
    }, 20000);
    assert.match(message, /500/);
    provider.mode = "stream";
  });
});
