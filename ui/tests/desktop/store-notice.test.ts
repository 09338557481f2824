// A store that refuses writes, as the window tells it: on every page of a centre within one ask of
// the status, in the student's exam line, and gone after the next write went through; and the
// exam's countdown after the computer's clock jumped ahead.
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { controlClock, pageProblems, screenshot, useWindows } from "./harness";
import { CentreBridge } from "./centre/centre-bridge";
import { ScriptedBridge } from "./scripted-bridge";

const { open } = useWindows();

// The teacher learns of it within 5 s.
const kStatusEveryMs = 5000;
const kFull = { reason: "disk_full" as const, freeBytes: 12_300_000 };

async function done(page: Page) {
  expect(pageProblems(page)).toEqual([]);
  await page.context().close();
}

describe("a store that refuses writes", () => {
  it("shows on every centre page within one ask of the status, with the free space, and goes once writes go through", async () => {
    const bridge = new CentreBridge().setUp();
    const page = await open(bridge, "store-full-centre", "/centre/live");
    await controlClock(page);
    await page.getByTestId("who").waitFor();
    bridge.status = { ...bridge.status, storeRefuses: kFull };
    await page.clock.runFor(kStatusEveryMs);
    const notice = page.getByTestId("store-notice");
    await notice
      .getByText("The disk is full: learners' answers can't be saved. Free some space on this computer. 12.3 MB free.")
      .waitFor();
    await screenshot(page, "store-full-centre");
    for (const path of ["/centre/seats", "/centre/results"]) {
      await page.evaluate((p) => (location.hash = `#${p}`), path);
      await notice.waitFor();
    }
    bridge.status = { ...bridge.status, storeRefuses: null };
    await page.clock.runFor(kStatusEveryMs);
    await notice.waitFor({ state: "detached" });
    await done(page);
  });

  it("shows in the student's exam line, not above it", async () => {
    const bridge = new ScriptedBridge().signIn().downloaded();
    bridge.status = { ...bridge.status, storeRefuses: kFull };
    const page = await open(bridge, "store-full-exam", "/exam/new");
    await page.getByLabel("Mathematics").check();
    await page.getByRole("button", { name: "Start exam" }).click();
    await page.getByTestId("exam").waitFor();
    await page
      .getByTestId("unsaved")
      .getByText("The disk is full: your answers can't be saved. Free some space on this computer. 12.3 MB free.")
      .waitFor();
    expect(await page.getByTestId("store-notice").count()).toBe(0);
    await screenshot(page, "store-full-exam");
    await done(page);
  });
});

describe("the countdown", () => {
  it("runs on after the computer's clock jumps an hour ahead, and nothing is submitted", async () => {
    const bridge = new ScriptedBridge().signIn().downloaded();
    bridge.durationSec = 600;
    const page = await open(bridge, "clock-jump", "/exam/new");
    await controlClock(page);
    await page.getByLabel("Mathematics").check();
    await page.getByRole("button", { name: "Start exam" }).click();
    await page.getByTestId("exam").waitFor();
    const timer = page.getByTestId("timer");
    await page.clock.setSystemTime(Date.now() + 3_600_000);
    await page.clock.runFor(2000);
    expect(await timer.innerText()).toMatch(/^9:5\d$/);
    expect(await page.getByText("Time's up. Your exam is being submitted.").count()).toBe(0);
    expect(bridge.callsOf("exam_submit")).toHaveLength(0);
    await done(page);
  });
});
