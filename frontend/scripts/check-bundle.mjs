// Fails the build when a built script could evaluate code at run time: the page's
// content security policy has no 'unsafe-eval', so such code would break there.
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";

const dist = new URL("../dist/", import.meta.url).pathname;
const forbidden = [/\bnew\s+Function\s*\(/, /(?<![.\w$])eval\s*\(/];

function scripts(dir) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return scripts(path);
    return entry.name.endsWith(".js") ? [path] : [];
  });
}

const files = scripts(dist);
if (files.length === 0) {
  console.error("check-bundle: no scripts found in dist/");
  process.exit(1);
}

let failed = false;
for (const file of files) {
  const source = readFileSync(file, "utf8");
  for (const pattern of forbidden) {
    const match = pattern.exec(source);
    if (match) {
      const at = match.index;
      console.error(`check-bundle: ${file} evaluates code: …${source.slice(Math.max(0, at - 60), at + 60)}…`);
      failed = true;
    }
  }
}
if (failed) process.exit(1);
console.log(`check-bundle: ${files.length} scripts, no run-time code evaluation`);
