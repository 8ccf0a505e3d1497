// One running instance per user session: a second start hands over and ends.
import assert from "node:assert/strict";
import { mkdtempSync } from "node:fs";
import { join } from "node:path";
import { describe, it } from "node:test";

import {
  mainTitle,
  makeProfile,
  requestClose,
  startDirect,
  startTimeout,
  visibleWindows,
  waitFor,
  waitForMainWindow,
  windowIds,
  xdotool,
} from "./lib/harness.mjs";

function withRuntimeDir(profile) {
  const runtime = mkdtempSync(join(profile.root, "runtime-"));
  return { ...profile, env: { ...profile.env, XDG_RUNTIME_DIR: runtime } };
}

for (const [name, prepare] of [
  ["without XDG_RUNTIME_DIR", (profile) => profile],
  ["with XDG_RUNTIME_DIR", withRuntimeDir],
]) {
  describe(`a second start ${name}`, () => {
    it("ends with exit code 0 and brings the running instance's main window forward", async () => {
      const profile = prepare(makeProfile("instance"));
      const first = startDirect(profile);
      try {
        await waitForMainWindow(first);
        // Its id whether or not it is still shown.
        const [mainId] = await windowIds(mainTitle);
        // A close that arrives while start-up is still settling can be lost: ask again until it hides.
        let shownAs;
        await waitFor("the main window to hide", async () => {
          [shownAs] = await visibleWindows(mainTitle);
          if (shownAs === undefined) return true;
          await requestClose(shownAs);
          return false;
        }, startTimeout).catch((error) => {
          throw new Error(`${error.message}; shown as ${shownAs}, first seen as ${mainId}; ` +
            `the program's output:\n${first.output()}`);
        });

        const second = startDirect(profile, ["--from-second-start"]);
        const { code } = await Promise.race([second.exited, new Promise((r) => setTimeout(() => r({}), 15000))]);
        assert.equal(code, 0, second.output());
        await waitFor("the main window to show again", async () => (await visibleWindows(mainTitle)).length === 1);
        assert.equal(await xdotool("getwindowfocus"), mainId);
        assert.deepEqual(await windowIds(mainTitle), [mainId], "the second start made no window");
        assert.equal(first.child.exitCode, null, "the running instance goes on");
      } finally {
        await first.stop();
      }
    });
  });
}
