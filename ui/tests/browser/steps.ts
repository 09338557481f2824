// Steps of the learner's roads that several browser test files take.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import type { Browser, BrowserContextOptions, Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, expect, onTestFinished } from "vitest";
import { accessibilityProblems } from "../accessibility";
import { followTestDate, launchBrowser } from "./browser";
import { kPin, kUsername, startFakeCentre, type FakeCentre, type FakeCentreOptions } from "./fake-centre";

export interface OpenOptions {
  fakeClock?: boolean;
  device?: BrowserContextOptions;
}

export interface LearnerBrowser {
  browser(): Browser;
  /** A new stand-in centre (closed after the test) and a page on its sign-in. */
  open(options?: FakeCentreOptions, how?: OpenOptions): Promise<{ page: Page; centre: FakeCentre }>;
  /** A new stand-in centre, closed after the test. */
  centre(options?: FakeCentreOptions): Promise<FakeCentre>;
}

/** One chromium for a test file, and a stand-in centre per test; each test's last screen is checked. */
export function useLearnerBrowser(): LearnerBrowser {
  let browser: Browser;
  let centre: FakeCentre | undefined;
  beforeAll(async () => {
    browser = await launchBrowser();
  });
  afterAll(async () => {
    await browser?.close();
  });
  afterEach(async () => {
    // An earlier test's page left open goes on asking its centre, and a later centre may get the
    // same port.
    await Promise.all(browser.contexts().map((c) => c.close()));
    await centre?.close();
    centre = undefined;
  });
  const start = async (options: FakeCentreOptions = {}) => {
    await centre?.close();
    centre = await startFakeCentre(options);
    return centre;
  };
  return {
    browser: () => browser,
    centre: start,
    async open(options = {}, how = {}) {
      const started = await start(options);
      const page = await (await followTestDate(await browser.newContext(how.device))).newPage();
      // Wherever a test ends is a screen the learner sees too.
      onTestFinished(async ({ task }) => {
        if (task.result?.state === "pass" && !page.isClosed())
          expect(await accessibilityProblems(page), "accessibility at the test's end").toEqual([]);
      });
      if (how.fakeClock) await page.clock.install();
      await page.goto(`${started.url}/`);
      await page.waitForURL("**/learn/sign-in");
      return { page, centre: started };
    },
  };
}

export async function typePin(page: Page, pin: string): Promise<void> {
  for (const digit of pin) await page.getByRole("button", { name: digit, exact: true }).click();
}

export async function signIn(page: Page, username = kUsername, pin = kPin): Promise<void> {
  await page.getByLabel("Username").fill(username);
  await screen(page, "sign-in");
  await typePin(page, pin);
  await page.waitForURL(/\/learn$/);
  await page.getByRole("link", { name: "Start practice" }).or(page.getByTestId("centre-down")).first().waitFor();
  await screen(page, "home");
}

export async function startPractice(page: Page, subjects: string[]): Promise<void> {
  await page.getByRole("link", { name: "Start practice" }).click();
  for (const subject of subjects) await page.getByLabel(subject).check();
  await screen(page, "practice");
  await page.getByRole("button", { name: "Start exam" }).click();
  await page.waitForURL("**/learn/exam");
  await page.getByTestId("question").waitFor();
  await screen(page, "exam");
}

/**
 * What the learner sees, checked by the accessibility engine; saved as `name` when
 * ZELTO_SCREENSHOTS names a folder.
 */
export async function screen(page: Page, name: string): Promise<void> {
  expect(await accessibilityProblems(page), `accessibility of ${name}`).toEqual([]);
  await screenshot(page, name);
}

async function screenshot(page: Page, name: string): Promise<void> {
  const folder = process.env.ZELTO_SCREENSHOTS;
  if (!folder) return;
  mkdirSync(folder, { recursive: true });
  await page.screenshot({ path: join(folder, `${name}.png`) });
}

/** Waits until `check` holds, such as the centre having received some requests. */
export async function until(check: () => boolean, what: string): Promise<void> {
  for (let i = 0; i < 200 && !check(); i++) await new Promise((r) => setTimeout(r, 25));
  if (!check()) throw new Error(`timed out waiting for ${what}`);
}
