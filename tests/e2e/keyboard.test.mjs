// The global keyboard hook: every key event of the X server reaches it, and Alt+Space is
// taken away from the focused application.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";

import {
  inPage,
  mainTitle,
  makeProfile,
  sendKeys,
  sleep,
  startAutomated,
  visibleWindows,
  waitFor,
  xdotool,
} from "./lib/harness.mjs";

describe("the keyboard hook", () => {
  let session;
  let windows;

  before(async () => {
    session = await startAutomated(makeProfile("keyboard"));
    windows = await session.windows();
    // The provisional start-up logs each recognised key once its hook runs.
    await sendKeys("+space", "-space");
    await waitFor("the hook to run", () => session.output().includes("key press: space"));
  });
  after(async () => {
    await session?.stop();
  });

  // The recognised key lines the program logged after `from`.
  function keyLines(from) {
    return session
      .output()
      .slice(from)
      .split("\n")
      .map((line) => /\[DEBUG\] (key (?:press|release): \w+)/.exec(line)?.[1])
      .filter(Boolean);
  }

  it("sees presses and releases of the keys it knows, in order", async () => {
    const cases = [
      [["+Control_L", "+c", "-c", "-Control_L"],
        ["key press: left_ctrl", "key press: c", "key release: c", "key release: left_ctrl"]],
      [["+Control_R", "+c", "-c", "-Control_R"],
        ["key press: right_ctrl", "key press: c", "key release: c", "key release: right_ctrl"]],
      [["+Shift_L", "+c", "-c", "-Shift_L"], ["key press: c", "key release: c"]],
      [["+Alt_L", "-Alt_L"], ["key press: left_alt", "key release: left_alt"]],
      [["+Alt_R", "-Alt_R"], ["key press: right_alt", "key release: right_alt"]],
      [["+ISO_Level3_Shift", "-ISO_Level3_Shift"], ["key press: right_alt", "key release: right_alt"]],
      [["+Super_L", "-Super_L"], ["key press: left_meta", "key release: left_meta"]],
      [["+Super_R", "-Super_R"], ["key press: right_meta", "key release: right_meta"]],
      [["+x", "-x", "+Return", "-Return"], []],
    ];
    for (const [steps, expected] of cases) {
      const from = session.output().length;
      await sendKeys(...steps, "+space", "-space");
      const lines = await waitFor(`the events of ${steps}`, () => {
        const seen = keyLines(from);
        return seen.includes("key release: space") ? seen : undefined;
      });
      assert.deepEqual(lines.slice(0, -2), expected, steps.join(" "));
    }
  });

  it("sees a held key repeat as presses without releases", async () => {
    const from = session.output().length;
    await sendKeys("+Control_L", "+c");
    await sleep(1500); // longer than the server's auto-repeat delay
    await sendKeys("-c", "-Control_L");
    const lines = await waitFor("the repeated presses", () => {
      const seen = keyLines(from);
      return seen.includes("key release: left_ctrl") ? seen : undefined;
    });
    assert.ok(lines.filter((line) => line === "key press: c").length >= 2, lines.join(", "));
    assert.equal(lines.filter((line) => line === "key release: c").length, 1);
  });

  it("keeps Alt+Space from the focused window, and only that", async () => {
    await session.driver.switchTo().window(windows.get("main"));
    await inPage(session.driver, `(done) => {
      window.__keys = [];
      window.addEventListener("keydown", (e) => window.__keys.push(e.key));
      done();
    }`);
    const [mainId] = await visibleWindows(mainTitle);
    await xdotool("windowfocus", "--sync", mainId);
    const from = session.output().length;
    await sendKeys("+Alt_L", "+space", "-space", "-Alt_L");
    await sendKeys("+Control_L", "+Alt_L", "+space", "-space", "-Alt_L", "-Control_L");
    await sendKeys("+a", "-a", "+space", "-space");
    const keys = await waitFor("the page's key events", async () => {
      const seen = await session.driver.executeScript("return window.__keys");
      return seen.includes(" ") ? seen : undefined;
    });
    assert.deepEqual(keys.filter((key) => key === " " || key === "a"), ["a", " "]);
    assert.ok(keys.includes("Alt"), "the Alt key itself reaches the page");
    await waitFor("the hook to see all three spaces", () =>
      keyLines(from).filter((line) => line === "key press: space").length === 3);
  });
});
