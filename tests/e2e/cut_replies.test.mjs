// Replies that end early, errors re-framed by a gateway and a body that begins with a
// byte-order mark, as the user meets them in the main window: for each, a provider on
// 127.0.0.1 (the three protocols) streams its reply, and the case checks the text shown, the
// alert, the last event of the request and the history table afterwards. A reply cut short
// fails with its partial text left under the alert and stores nothing. The program runs under
// WebKitWebDriver (--automation) only so that the page's text and events can be read.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { appendFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";

import { inPage, makeProfile, sleep, startAutomated, waitFor } from "./lib/harness.mjs";
import { startLoopbackServer } from "./lib/loopback.mjs";

const pieces = ["Bon", "jour", " le", " monde"];
const cutShort = "请求失败: 服务商的回复在结束前中断，译文不完整";

const sse = (data, event) => `${event ? `event: ${event}\n` : ""}data: ${JSON.stringify(data)}\n\n`;
const claudeDelta = (text) => sse({ type: "content_block_delta", index: 0, delta: { type: "text_delta", text } },
  "content_block_delta");
const claudeStart = sse({ type: "message_start", message: { id: "msg_1", role: "assistant" } }, "message_start") +
  sse({ type: "content_block_start", index: 0, content_block: { type: "text", text: "" } }, "content_block_start");
const claudeEnd = sse({ type: "content_block_stop", index: 0 }, "content_block_stop") +
  sse({ type: "message_delta", delta: { stop_reason: "end_turn" } }, "message_delta") +
  sse({ type: "message_stop" }, "message_stop");
const ollamaLine = (content, done = false) =>
  `${JSON.stringify({ model: "m", message: { role: "assistant", content }, done })}\n`;
const openaiDelta = (content) => sse({ choices: [{ index: 0, delta: { content } }] });

// Each case: the provider, how the body is framed, its parts, and what the user must see.
// `expect.text` is the result shown; `expect.failure` the alert's message (none: completed).
const cases = [
  {
    name: "Claude, complete, framed by the connection's close",
    provider: "claude", framing: "close",
    parts: [claudeStart, ...pieces.map(claudeDelta), claudeEnd],
    expect: { text: "Bonjour le monde" },
  },
  {
    name: "Claude, no message_stop, framed by the connection's close",
    provider: "claude", framing: "close",
    parts: [claudeStart, ...pieces.slice(0, 3).map(claudeDelta)],
    expect: { text: "Bonjour le", failure: cutShort },
  },
  {
    name: "Claude, no message_stop, chunked body ended by a gateway",
    provider: "claude", framing: "chunked",
    parts: [claudeStart, ...pieces.slice(0, 3).map(claudeDelta)],
    expect: { text: "Bonjour le", failure: cutShort },
  },
  {
    name: "Claude, chunked body cut before its last chunk",
    provider: "claude", framing: "chunked-cut",
    parts: [claudeStart, ...pieces.slice(0, 3).map(claudeDelta)],
    expect: { text: "Bonjour le", failure: /^请求失败: .*partial/u },
  },
  {
    name: "Claude, an error named by its event line alone",
    provider: "claude", framing: "close",
    parts: [claudeStart, ...pieces.slice(0, 2).map(claudeDelta),
      sse({ error: { type: "overloaded_error", message: "Overloaded" } }, "error"), claudeDelta(" le")],
    expect: { text: "Bonjour", failure: "请求失败: Overloaded" },
  },
  {
    name: "Claude, a body that begins with a byte-order mark",
    provider: "claude", framing: "close",
    // Data lines only, as some gateways write them: the mark stands before the first "data:".
    parts: [`\uFEFFdata: ${JSON.stringify({ type: "content_block_delta", index: 0, delta: { type: "text_delta", text: "Bon" } })}\n\n`,
      ...pieces.slice(1).map(claudeDelta), claudeEnd],
    expect: { text: "Bonjour le monde" },
  },
  {
    name: "Ollama, complete, chunked",
    provider: "ollama", framing: "chunked",
    parts: [...pieces.map((p) => ollamaLine(p)), ollamaLine("", true)],
    expect: { text: "Bonjour le monde" },
  },
  {
    name: "Ollama, last line \"done\": false, chunked body ended by a gateway",
    provider: "ollama", framing: "chunked",
    parts: pieces.slice(0, 3).map((p) => ollamaLine(p)),
    expect: { text: "Bonjour le", failure: cutShort },
  },
  {
    name: "Ollama, no closing line, framed by the connection's close",
    provider: "ollama", framing: "close",
    parts: pieces.slice(0, 3).map((p) => ollamaLine(p)),
    expect: { text: "Bonjour le", failure: cutShort },
  },
  {
    name: "Ollama, chunked body cut before its last chunk",
    provider: "ollama", framing: "chunked-cut",
    parts: pieces.slice(0, 3).map((p) => ollamaLine(p)),
    expect: { text: "Bonjour le", failure: /^请求失败: .*partial/u },
  },
  {
    name: "OpenAI-compatible, no [DONE], framed by the connection's close",
    provider: "local-openai", framing: "close",
    parts: pieces.map(openaiDelta),
    expect: { text: "Bonjour le monde" },
  },
  {
    name: "OpenAI-compatible, chunked body cut before its last chunk",
    provider: "local-openai", framing: "chunked-cut",
    parts: pieces.slice(0, 3).map(openaiDelta),
    expect: { text: "Bonjour le", failure: /^请求失败: .*partial/u },
  },
];

// Writes the reply on the request's socket itself: the test, not node, frames the body.
async function reply(socket, contentType, parts, framing) {
  socket.on("error", () => {});  // a client that fails at an event hangs up while the rest comes
  const chunked = framing !== "close";
  socket.write(`HTTP/1.1 200 OK\r\nContent-Type: ${contentType}\r\n` +
    (chunked ? "Transfer-Encoding: chunked\r\n" : "Connection: close\r\n") + "\r\n");
  for (const part of parts) {
    if (socket.destroyed) return;
    const bytes = Buffer.from(part, "utf8");
    socket.write(chunked ? Buffer.concat([Buffer.from(`${bytes.length.toString(16)}\r\n`), bytes, Buffer.from("\r\n")]) : bytes);
    await sleep(150);
  }
  if (framing === "chunked") socket.end("0\r\n\r\n");
  else if (framing === "chunked-cut") socket.destroy();
  else socket.end();
}

describe("replies that end early, as the main window shows them", { timeout: 240000 }, () => {
  let session;
  let profile;
  let provider;
  let current;
  const evidence = process.env.ZARVI_E2E_EVIDENCE;
  const note = (text) => {
    console.log(text);
    if (evidence) appendFileSync(evidence, `${text}\n`);
  };

  function invoke(command, args = {}) {
    return inPage(session.driver, `(command, args, done) => {
      window.__ZARVI_IPC__.invoke(command, args).then(
        (value) => done({ ok: true, value }), (error) => done({ ok: false, error }));
    }`, command, args);
  }

  // "source|translation|provider" of every stored translation, oldest first.
  function historyRows() {
    const database = join(profile.env.XDG_DATA_HOME, "com.halvek.zarvi-translator", "zarvi_translator.db");
    const out = execFileSync("sqlite3", [database,
      "SELECT source_text || '|' || translated_text || '|' || provider FROM translation_history ORDER BY id"]).toString();
    return out.trim() ? out.trim().split("\n") : [];
  }

  before(async () => {
    if (evidence) writeFileSync(evidence, "");
    provider = await startLoopbackServer((request, response) => {
      const contentType = current.provider === "ollama" ? "application/x-ndjson" : "text/event-stream";
      response.detachSocket?.(request.socket);
      void reply(request.socket, contentType, current.parts, current.framing);
    });
    profile = makeProfile("cut-replies");
    session = await startAutomated(profile);
    const windows = await session.windows();
    await session.driver.switchTo().window(windows.get("main"));
    const base = `http://127.0.0.1:${provider.port}`;
    const created = await invoke("create_provider_profile", { update: {
      id: "local-openai", active: false, model: "test-model", base_url: `${base}/v1/chat/completions`,
      secret_change: { action: "unchanged" },
    } });
    assert.deepEqual(created, { ok: true, value: null });
    // Every event the page is sent, as it comes.
    await inPage(session.driver, `(done) => {
      window.__events = [];
      window.__ZARVI_IPC__.listen("translation://event", (message) => window.__events.push(message.payload)).then(() => done());
    }`);
  });
  after(async () => {
    await session?.stop();
    provider?.server.close();
  });

  async function activate(id) {
    const base = `http://127.0.0.1:${provider.port}`;
    const base_url = { claude: `${base}/v1/messages`, ollama: `${base}/api/chat`, "local-openai": `${base}/v1/chat/completions` }[id];
    const saved = await invoke("update_provider_profile", { update: {
      id, active: true, model: "test-model", base_url, secret_change: { action: "unchanged" },
    } });
    assert.equal(saved.ok, true, JSON.stringify(saved));
  }

  for (const [index, c] of cases.entries()) {
    it(c.name, async () => {
      current = c;
      await activate(c.provider);
      const source = `Case ${index + 1} text`;
      const rowsBefore = historyRows();
      const { driver } = session;
      await driver.executeScript("window.__events = [];");
      // Typed into the source box, then the translate button.
      await driver.executeScript(`
        const box = document.querySelector('[data-testid="source-textarea"]');
        box.value = arguments[0];
        box.dispatchEvent(new Event("input", { bubbles: true }));`, source);
      await waitFor("the translate button", () => driver.executeScript(
        `const b = document.querySelector('[data-testid="translate-button"]'); return b && !b.disabled;`));
      await driver.executeScript(`document.querySelector('[data-testid="translate-button"]').click();`);
      const events = await waitFor("the request's last event", async () => {
        const seen = await driver.executeScript("return window.__events");
        return seen.some((e) => ["completed", "failed", "cancelled"].includes(e.type)) ? seen : undefined;
      }, 30000);
      const last = events.at(-1);
      // What the window shows once the request has ended.
      const shown = await waitFor("the view's end state", async () => {
        const view = await driver.executeScript(`
          const text = document.querySelector('[data-testid="result-text"]')?.textContent ?? null;
          const alert = document.querySelector('[data-testid="error-alert"]');
          const result = document.querySelector('[data-testid="result-card"]');
          return {
            text,
            alertTitle: alert?.querySelector('[data-slot="alert-title"]')?.textContent?.trim() ?? null,
            alertMessage: alert?.querySelector('[data-slot="alert-description"]')?.textContent?.trim() ?? null,
            resultBelowAlert: alert && result ? alert.getBoundingClientRect().bottom <= result.getBoundingClientRect().top : null,
            dot: document.querySelector('[data-testid="status-dot"]')?.dataset.status ?? null,
          };`);
        return view.dot === last.type ? view : undefined;
      });
      // A history row is written before the completed event goes out, and none after a failure.
      const rows = historyRows();
      note(`== ${c.name}\n` +
        `events: ${events.map((e) => e.type).join(" ")}\n` +
        `last event: ${JSON.stringify(last)}\n` +
        `text shown: ${JSON.stringify(shown.text)}\n` +
        `alert: ${shown.alertTitle === null ? "none" : `${JSON.stringify(shown.alertTitle)} / ${JSON.stringify(shown.alertMessage)}`}\n` +
        `history rows: ${rows.length} (${rows.length - rowsBefore.length} new)${rows.length > rowsBefore.length ? ` last: ${rows.at(-1)}` : ""}`);

      assert.equal(events[0].type, "started");
      assert.deepEqual(events.slice(1, -1).map((e) => e.type), events.slice(1, -1).map(() => "chunk"));
      assert.equal(shown.text, c.expect.text);
      if (!c.expect.failure) {
        assert.equal(last.type, "completed");
        assert.equal(last.data.full_translation, c.expect.text);
        assert.equal(shown.alertTitle, null);
        assert.deepEqual(rows, [...rowsBefore, `${source}|${c.expect.text}|${c.provider}`]);
        return;
      }
      assert.equal(last.type, "failed");
      assert.equal(last.data.error.code, "TRANSLATION_FAILED");
      if (typeof c.expect.failure === "string") assert.equal(last.data.error.message, c.expect.failure);
      else assert.match(last.data.error.message, c.expect.failure);
      assert.equal(shown.alertMessage, last.data.error.message);
      assert.equal(shown.resultBelowAlert, true, "the partial text stays visible under the alert");
      assert.deepEqual(rows, rowsBefore, "nothing stored");
    });
  }

  it("leaves exactly the completed translations in the history table", () => {
    const rows = historyRows();
    note(`== history table afterwards (source|translation|provider)\n${rows.join("\n")}`);
    const completed = cases.flatMap((c, index) => (c.expect.failure ? [] : [`Case ${index + 1} text|${c.expect.text}|${c.provider}`]));
    assert.deepEqual(rows, completed);
  });
});
