// The pages' process facility: exit keeps what the pages stored, restart starts anew.
import assert from "node:assert/strict";
import { describe, it } from "node:test";

import {
  isAlive,
  killProcessesOf,
  mainTitle,
  makeProfile,
  startAutomated,
  startDirect,
  visibleWindows,
  waitFor,
  xdotool,
} from "./lib/harness.mjs";

describe("the process facility", () => {
  it("ends the program at once without losing the pages' local storage", async () => {
    const profile = makeProfile("storage");
    const token = `token-${Date.now()}`;

    const first = await startAutomated(profile);
    try {
      const windows = await first.windows(["main", "about"]);
      await first.driver.switchTo().window(windows.get("about"));
      // Written right before the exit: nothing has had time to reach the disk by itself.
      // The program ends under the script, so the call itself fails.
      await first.driver
        .executeScript(`localStorage.setItem("probe", arguments[0]); window.__ZARVI_IPC__.process.exit(0);`, token)
        .catch(() => {});
      await waitFor("the program to end", () => !isAlive(first.pid));
    } finally {
      await first.stop();
    }

    const second = await startAutomated(profile);
    try {
      const windows = await second.windows(["main", "settings"]);
      for (const label of ["main", "settings"]) {
        await second.driver.switchTo().window(windows.get(label));
        assert.equal(await second.driver.executeScript(`return localStorage.getItem("probe")`), token, label);
      }
    } finally {
      await second.stop();
    }
  });

  it("restarts the program as a new running instance", async () => {
    const profile = makeProfile("restart");
    const first = await startAutomated(profile);
    try {
      const windows = await first.windows();
      await first.driver.switchTo().window(windows.get("main"));
      await first.driver.executeScript(`window.__ZARVI_IPC__.process.restart();`).catch(() => {});
      await waitFor("the first process to end", () => !isAlive(first.pid));
      const [mainId] = await waitFor("the new main window", () => visibleWindows(mainTitle).then((ids) => ids.length === 1 && ids));
      const restarted = Number(await xdotool("getwindowpid", mainId));
      assert.notEqual(restarted, first.pid);
      assert.ok(isAlive(restarted));

      // The new process holds the instance: a further start hands over to it.
      const later = startDirect(profile);
      const { code } = await Promise.race([later.exited, new Promise((r) => setTimeout(() => r({}), 15000))]);
      assert.equal(code, 0, later.output());
    } finally {
      await first.stop();
      // The new process too, found or not: it holds the suite's output pipes open.
      killProcessesOf(profile);
    }
  });
});
