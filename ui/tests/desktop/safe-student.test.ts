// The student's work is never lost and every wait or failure says what happened: a start asks
// before it submits the open exam, the countdown never shows more than the paper's time, a failed
// check for packs says so, technical failures are put in words, and a long wait shows its time.
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { kBadServiceAnswerText, kNoServiceText } from "../../src/shared/failure-text";
import { controlClock, kWindowSizes, pageProblems, screenshot, useWindows } from "./harness";
import { ScriptedBridge } from "./scripted-bridge";

const { open } = useWindows();

async function done(page: Page) {
  expect(pageProblems(page)).toEqual([]);
  await page.context().close();
}

async function startMathematics(page: Page) {
  await page.getByTestId("exam-setup").waitFor();
  await page.getByLabel("Mathematics").check();
  await page.getByRole("button", { name: "Start exam" }).click();
}

describe("the student's work and what the window says", () => {
  it("a new start names the open exam and how far it is, and going back to it keeps it", async () => {
    const bridge = new ScriptedBridge().signIn().downloaded();
    const page = await open(bridge, "open-exam-start", "/exam/new");
    await startMathematics(page);
    await page.getByTestId("exam").waitFor();
    await page.keyboard.press("a");
    await page.getByText("1 of 3 answered").waitFor();

    await page.evaluate(() => (location.hash = "#/exam/new"));
    await startMathematics(page);
    const ask = page.getByRole("dialog", { name: "An exam is still open" });
    await ask.getByText(/^JAMB, 1 of 3 answered, (30:00|29:\d\d) left: it will be submitted and marked now$/).waitFor();
    await screenshot(page, "open-exam-start");
    // The safe choice has the focus: Enter goes back to the exam.
    await page.keyboard.press("Enter");
    await page.getByTestId("exam").waitFor();
    await page.getByText("1 of 3 answered").waitFor();
    expect(bridge.callsOf("exam_start")).toHaveLength(1);

    await page.evaluate(() => (location.hash = "#/exam/new"));
    await startMathematics(page);
    await ask.getByRole("button", { name: "Submit it and start" }).click();
    await page.getByText("0 of 3 answered").waitFor();
    expect(bridge.callsOf("exam_start")).toHaveLength(2);
    expect([...bridge.sessions.values()].map((s) => s.status)).toEqual(["auto_submitted", "in_progress"]);
    await done(page);
  });

  it("the countdown never shows more than the paper's time, nor goes up when an answer's figure comes", async () => {
    const bridge = new ScriptedBridge().signIn().downloaded();
    bridge.durationSec = 3600;
    const page = await open(bridge, "countdown", "/exam/new");
    await controlClock(page);
    // The set-up asks for its subjects from an effect, which waits for an animation frame: a clock
    // paused before then never gives it one.
    await page.getByLabel("Mathematics").waitFor();
    await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 60_000);
    await startMathematics(page);
    await page.getByTestId("exam").waitFor();
    const timer = page.getByTestId("timer");
    const seen: string[] = [await timer.innerText()];
    // The answer's figure (the paper's whole hour, as the program says it) arrives half a second
    // after the countdown's last tick.
    await page.clock.runFor(1000);
    await page.clock.runFor(500);
    await page.keyboard.press("a");
    await expect.poll(() => bridge.callsOf("exam_answer").length).toBe(1);
    await page.getByText("1 of 3 answered").waitFor();
    seen.push(await timer.innerText());
    await page.clock.runFor(1000);
    seen.push(await timer.innerText());
    const seconds = seen.map((t) => t.split(":").reduce((sum, part) => sum * 60 + Number(part), 0));
    expect(Math.max(...seconds)).toBeLessThanOrEqual(3600);
    for (let i = 1; i < seconds.length; i++) expect(seconds[i]).toBeLessThanOrEqual(seconds[i - 1]!);
    await done(page);
  });

  it("Packs opened offline say so quietly: no error, no password dialog, no wait shown", async () => {
    const bridge = new ScriptedBridge().signIn();
    bridge.on("list_packs", (a) => {
      if (a.refresh) throw "NEEDS_PASSWORD";
      return bridge.packs;
    });
    const page = await open(bridge, "packs-offline", "/packs", kWindowSizes[1]);
    await page.getByText("Offline: these are the packs on this computer.").waitFor();
    await page.getByRole("row", { name: /Mathematics/ }).waitFor();
    expect(await page.getByTestId("check-failed").count()).toBe(0);
    expect(await page.getByRole("dialog").count()).toBe(0);
    expect(bridge.callsOf("reauth").length).toBe(0);
    await screenshot(page, "packs-offline");
    await done(page);
  });

  it("a failed check for packs says so and keeps the list; a failed download is a sentence that never widens the page", async () => {
    const bridge = new ScriptedBridge().signIn();
    const page = await open(bridge, "packs-failures", "/packs", kWindowSizes[1]);
    await page.getByRole("row", { name: /Mathematics/ }).waitFor();
    bridge.on("list_packs", (a) => {
      if (a.refresh) throw "Couldn't reach Zelto: Could not resolve host: api.zelto.example";
      return bridge.packs;
    });
    await page.getByRole("button", { name: "Check for new packs" }).click();
    const failed = page.getByTestId("check-failed");
    await failed.getByText("Couldn't check for new packs.").waitFor();
    await failed.getByText(kNoServiceText).waitFor();
    expect(await page.getByRole("row", { name: /Mathematics/ }).count()).toBe(1);

    const raw =
      "Zelto answered badly (502 Bad Gateway): parse error at line 1, column 1: syntax error while parsing value - invalid literal; last read: '<'";
    bridge.on("download_pack", () => {
      throw raw;
    });
    const row = page.getByRole("row", { name: /Mathematics/ });
    await row.getByRole("button", { name: "Download" }).click();
    await row.getByText(kBadServiceAnswerText).waitFor();
    expect(await row.getByText(raw).isVisible()).toBe(false);
    await row.getByText("Details", { exact: true }).click();
    await row.getByText(raw).waitFor();
    await screenshot(page, "packs-failures");
    const sideways = await page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
    expect(sideways).toBeLessThanOrEqual(0);
    await done(page);
  });

  it("a wait of more than 3 s shows that it is still working, and for how long", async () => {
    const bridge = new ScriptedBridge().signIn();
    let release: () => void = () => {};
    const page = await open(bridge, "still-working", "/packs");
    await controlClock(page);
    await page.getByRole("row", { name: /Mathematics/ }).waitFor();
    bridge.on("list_packs", async () => {
      await new Promise<void>((r) => (release = r));
      return bridge.packs;
    });
    await page.getByRole("button", { name: "Check for new packs" }).click();
    await page.clock.runFor(2000);
    expect(await page.getByTestId("still-working").count()).toBe(0);
    await page.clock.runFor(3000);
    await page.getByTestId("still-working").getByText(/^Still working… 0:0[45]$/).waitFor();
    await screenshot(page, "still-working");
    release();
    await page.getByTestId("still-working").waitFor({ state: "detached" });
    await done(page);
  });
});
