// A learner who cannot use a touch screen or cannot see it: the exam with keys alone, and what a
// screen reader reads and announces.
import type { Page } from "playwright-core";
import { expect, test } from "vitest";
import { kPhone } from "./browser";
import { screen, signIn, startPractice, until, useLearnerBrowser } from "./steps";

const learner = useLearnerBrowser();

interface Focused {
  text: string;
  role: string | null;
  /** Whether an outline of at least 2 px shows where the focus is. */
  visible: boolean;
}

const focused = (page: Page): Promise<Focused> =>
  page.evaluate(() => {
    const el = document.activeElement as HTMLElement;
    const style = getComputedStyle(el);
    return {
      text: (el.innerText ?? "").trim(),
      role: el.getAttribute("role"),
      visible: el !== document.body && style.outlineStyle !== "none" && parseFloat(style.outlineWidth) >= 2,
    };
  });

/** Presses Tab (Shift+Tab when `back`) until the focus is on what `wanted` picks, seeing it each time. */
async function tabTo(page: Page, wanted: (f: Focused) => boolean, what: string, back = false): Promise<void> {
  for (let i = 0; i < 80; i++) {
    await page.keyboard.press(back ? "Shift+Tab" : "Tab");
    const f = await focused(page);
    expect(f.visible, `the focus on "${f.text}" can be seen`).toBe(true);
    if (wanted(f)) return;
  }
  throw new Error(`the keys never reached ${what}`);
}

test("a whole exam is taken with keys alone, the focus always in sight", async () => {
  const { page, centre } = await learner.open({}, { device: kPhone });
  await signIn(page);
  await startPractice(page, ["English Language", "Mathematics"]);
  await page.getByText("Choose the word nearest in meaning").waitFor();

  await tabTo(page, (f) => f.role === "radio", "the first option");
  await page.keyboard.press("Space");
  await tabTo(page, (f) => f.text === "Next", "Next");
  await page.keyboard.press("Enter");
  await page.getByText("Pick the correctly spelt word.").waitFor();
  await page.keyboard.press("c");
  await tabTo(page, (f) => f.text === "3", "the map's question 3", true);
  await page.keyboard.press("Enter");
  await page.getByText("Solve", { exact: false }).waitFor();
  await page.keyboard.press("p");
  await page.getByText("Pick the correctly spelt word.").waitFor();
  await until(() => centre.calls("POST", /\/answer$/).length === 2, "two answers");
  expect(centre.calls("POST", /\/answer$/).map((r) => (r.body as { option: number }).option)).toEqual([0, 2]);

  // Next on the last question but one: the button goes off, and the keys' place moves on to Submit.
  await tabTo(page, (f) => f.text === "Next", "Next");
  await page.keyboard.press("Enter");
  await page.getByText("Solve", { exact: false }).waitFor();
  expect(await focused(page)).toEqual({ text: "Submit", role: null, visible: true });
  await page.keyboard.press("Enter");
  await page.getByRole("dialog").waitFor();
  expect(await focused(page)).toEqual({ text: "Keep writing", role: null, visible: true });
  await screen(page, "keys-submit-confirm");
  await page.keyboard.press("Enter");
  expect(await page.getByRole("dialog").count()).toBe(0);
  expect((await focused(page)).text).toBe("Submit");
  await page.keyboard.press("Enter");
  await tabTo(page, (f) => f.text === "Submit now", "Submit now");
  await page.keyboard.press("Enter");
  await page.waitForURL("**/learn/result");
  await page.getByTestId("score").waitFor();
});

test("a screen reader reads number and subject, question, lettered options, then the time left", async () => {
  const { page } = await learner.open({}, { device: kPhone });
  await signIn(page);
  await startPractice(page, ["English Language"]);
  await page.getByText("Choose the word nearest in meaning").waitFor();
  const lines = (await page.locator("main").ariaSnapshot()).split("\n");
  const at = (pattern: RegExp) => {
    const found = lines.findIndex((line) => pattern.test(line));
    expect(found, `${pattern} in\n${lines.join("\n")}`).toBeGreaterThanOrEqual(0);
    return found;
  };
  const order = [
    at(/Question 1 of \d+ · English Language/),
    at(/Choose the word nearest in meaning/),
    at(/radio "A slow"/),
    at(/radio "D heavy"/),
    at(/Time left: \d+:\d\d/),
  ];
  expect(order).toEqual([...order].sort((a, b) => a - b));
  // The countdown itself is read only there.
  expect(lines.filter((line) => /\d:\d\d/.test(line))).toHaveLength(1);
});

test("the time left is announced at 5 and at 1 minute, not every second", async () => {
  const { page, centre } = await learner.open({ durationSec: 420 }, { device: kPhone, fakeClock: true });
  await signIn(page);
  await startPractice(page, ["Physics"]);
  const announced = page.getByTestId("time-announcement");
  expect(await announced.getAttribute("role")).toBe("status");
  await page.evaluate(() => {
    const w = window as unknown as { __said: string[] };
    w.__said = [];
    const region = document.querySelector("[data-testid=time-announcement]")!;
    new MutationObserver(() => w.__said.push(region.textContent ?? "")).observe(region, {
      childList: true,
      characterData: true,
      subtree: true,
    });
  });
  // Seven minutes: each second passes, to the end, on the centre too (its heartbeats tell the time left).
  for (let s = 0; s < 415; s += 5) {
    centre.passTime(5);
    await page.clock.runFor(5000);
  }
  await page.getByTestId("timer").getByText("0:0", { exact: false }).waitFor();
  const said = await page.evaluate(() => (window as unknown as { __said: string[] }).__said);
  expect(said.filter((text) => text !== "")).toEqual(["5 minutes left.", "1 minute left."]);
});
