// The build tool that embeds the front end: what it writes into the generated source
// decodes back to the files, with their MIME types, sizes and script hashes.
//   node --test embed_assets.test.mjs   (ZARVI_EMBED_ASSETS = the tool)
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createHash, randomBytes } from "node:crypto";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { after, describe, it } from "node:test";
import { brotliDecompressSync } from "node:zlib";

const tool = process.env.ZARVI_EMBED_ASSETS;
if (!tool) throw new Error("ZARVI_EMBED_ASSETS must name the embed_assets tool");

const scratch = mkdtempSync(join(tmpdir(), "zarvi-embed-"));
after(() => rmSync(scratch, { recursive: true, force: true }));

function makeDist(files) {
  const dist = mkdtempSync(join(scratch, "dist-"));
  for (const [path, content] of Object.entries(files)) {
    mkdirSync(dirname(join(dist, path)), { recursive: true });
    writeFileSync(join(dist, path), content);
  }
  return dist;
}

// The bytes of a C++ string literal as the tool writes it (octal escapes, \\ and \").
function literalBytes(text) {
  const bytes = [];
  for (const [, body] of text.matchAll(/"((?:[^"\\]|\\.)*)"/gs)) {
    for (let i = 0; i < body.length; i++) {
      if (body[i] !== "\\") {
        bytes.push(body.charCodeAt(i));
      } else if (/[0-7]/.test(body[i + 1])) {
        bytes.push(parseInt(body.slice(i + 1, i + 4), 8));
        i += 3;
      } else {
        bytes.push(body.charCodeAt(++i));
      }
    }
  }
  return Buffer.from(bytes);
}

function embed(dist) {
  const out = join(mkdtempSync(join(scratch, "out-")), "frontend_assets.cpp");
  execFileSync(tool, ["frontend", dist, out]);
  const source = readFileSync(out, "latin1");
  const streams = [...source.matchAll(/constexpr char stream_(\d+)\[\] =\s*((?:"(?:[^"\\]|\\.)*"\s*)+);/g)].map(
    ([, index, literal]) => ({ index: Number(index), bytes: literalBytes(literal) }));
  const entries = [...source.matchAll(/\{("(?:[^"\\]|\\.)*"), ("(?:[^"\\]|\\.)*"), \{reinterpret_cast<const std::uint8_t\*>\(stream_(\d+)\), (\d+)\}, (\d+)\}/g)]
    .map(([, key, mime, stream, stored, plain]) => ({
      key: literalBytes(key).toString("utf8"),
      mime: literalBytes(mime).toString(),
      stream: streams.find((s) => s.index === Number(stream)).bytes,
      stored: Number(stored),
      plain: Number(plain),
    }));
  const hashes = [...(/script_hashes\[\] = \{([^}]*)\}/s.exec(source)?.[1] ?? "").matchAll(/"([^"]*)"/g)].map(([, h]) => h);
  return { out, source, entries, hashes };
}

describe("embed_assets", () => {
  const files = {
    "index.html": "<!doctype html><script type=module src=/assets/index-ABC.js></script>",
    "assets/index-ABC.js": "console.log('你好, \"quotes\" and \\\\ backslashes?? ??=');",
    "assets/chunk-XYZ.mjs": "export const a = 1;",
    "assets/index-DEF.css": "body { color: red }",
    "assets/a b.png": randomBytes(3000),
    "nested/deep/page.html": "<p>deep</p>",
    "empty.txt": "",
    "favicon.svg": "<svg/>",
  };
  const dist = makeDist(files);
  const table = embed(dist);

  it("stores every file under its key as a brotli stream of its bytes", () => {
    assert.deepEqual(table.entries.map((e) => e.key).sort(), Object.keys(files).map((p) => `/${p}`).sort());
    for (const entry of table.entries) {
      const original = Buffer.from(files[entry.key.slice(1)]);
      assert.equal(entry.stream.length, entry.stored, entry.key);
      assert.equal(entry.plain, original.length, entry.key);
      assert.deepEqual(brotliDecompressSync(entry.stream), original, entry.key);
    }
  });

  it("names each file's MIME type by its extension", () => {
    const mime = Object.fromEntries(table.entries.map((e) => [e.key, e.mime]));
    assert.deepEqual(mime, {
      "/index.html": "text/html",
      "/assets/index-ABC.js": "text/javascript",
      "/assets/chunk-XYZ.mjs": "text/javascript",
      "/assets/index-DEF.css": "text/css",
      "/assets/a b.png": "image/png",
      "/nested/deep/page.html": "text/html",
      "/empty.txt": "text/plain",
      "/favicon.svg": "image/svg+xml",
    });
  });

  it("writes one SHA-256 source expression per script, over its plain bytes", () => {
    const expected = ["assets/chunk-XYZ.mjs", "assets/index-ABC.js"].map(
      (path) => `'sha256-${createHash("sha256").update(Buffer.from(files[path])).digest("base64")}'`);
    assert.deepEqual([...table.hashes].sort(), expected.sort());
  });

  it("leaves an unchanged output file untouched", () => {
    const before = statSync(table.out).mtimeMs;
    execFileSync(tool, ["frontend", dist, table.out]);
    assert.equal(statSync(table.out).mtimeMs, before);
  });

  it("carries a page of its own when the front end was not built", () => {
    const missing = embed(join(scratch, "no-such-dist"));
    assert.deepEqual(missing.entries.map((e) => e.key), ["/index.html"]);
    assert.match(brotliDecompressSync(missing.entries[0].stream).toString(), /front end was not built/);
    assert.deepEqual(missing.hashes, []);
  });

  it("embeds a single file as bytes", () => {
    const file = join(scratch, "icon.bin");
    const bytes = randomBytes(500);
    writeFileSync(file, bytes);
    const out = join(scratch, "icon.cpp");
    execFileSync(tool, ["file", "window_icon_png", file, out]);
    const source = readFileSync(out, "latin1");
    assert.match(source, /std::span<const std::uint8_t> window_icon_png\(\)/);
    assert.deepEqual(literalBytes(/constexpr char bytes\[\] =\s*((?:"(?:[^"\\]|\\.)*"\s*)+);/.exec(source)[1]), bytes);
  });
});
