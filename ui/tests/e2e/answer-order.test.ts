// The learner's last choice is what the real centre keeps, whatever order the network delivers
// requests in: a relay on 127.0.0.1 between Chromium and the centre program holds one request's
// bytes and delivers them after the newer answer was saved. Also a learner who moves to another
// phone mid-exam, a reload between two choices, and a browser storage that fills up.
import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, expect, test } from "vitest";
import { launchBrowser } from "../browser/browser";
import { kPin, kSubject, kUsername, startCentre, stopCentre, typePin, type Centre } from "./centre";
import { Relay } from "./relay";

/** The page gives up on an answer after 10 s and sends it again: waits here outlast that. */
const kSaved = { timeout: 60_000 };

/** Another phone, as the centre tells devices apart. */
const kOtherPhone =
  "Mozilla/5.0 (Linux; Android 10; K) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Mobile Safari/537.36";

let browser: Browser;
let centre: Centre;
let relay: Relay;
const contexts: BrowserContext[] = [];

beforeAll(async () => {
  browser = await launchBrowser();
});

afterAll(async () => {
  await browser?.close();
});

// A centre of its own for each case: the fixture's one seat holds one exam at a time.
async function phone(userAgent?: string): Promise<Page> {
  const context = await browser.newContext({ viewport: { width: 390, height: 844 }, userAgent });
  contexts.push(context);
  return context.newPage();
}

async function startEach(): Promise<void> {
  centre = await startCentre();
  relay = await Relay.start(Number(new URL(centre.url).port));
}

afterEach(async () => {
  for (const context of contexts.splice(0)) await context.close();
  await relay?.close();
  if (centre) {
    const code = await stopCentre(centre);
    if (code !== 0) throw new Error(`the centre exited with ${code}:\n${centre.stderr()}`);
  }
});

async function signIn(page: Page): Promise<void> {
  await page.goto(`${relay.url}/`);
  await page.waitForURL("**/learn/sign-in");
  await page.getByLabel("Username").fill(kUsername);
  await typePin(page, kPin);
}

async function startPractice(page: Page): Promise<void> {
  await signIn(page);
  await page.waitForURL(/\/learn$/);
  await page.getByRole("link", { name: "Start practice" }).click();
  await page.getByLabel(kSubject).check();
  await page.getByRole("button", { name: "Start exam" }).click();
  await page.waitForURL("**/learn/exam");
  await page.getByText("Question 1 of 3", { exact: false }).waitFor();
}

/** The centre's record of the open exam, read as a page reads it. */
async function stored(page: Page): Promise<{ answers: Record<string, number>; questions: { id: string }[] }> {
  return page.evaluate(async () => {
    const token = sessionStorage.getItem("zelto.learner.token") ?? "";
    const reply = await fetch("/api/session", { headers: { authorization: `Bearer ${token}` } });
    return (await reply.json()) as { answers: Record<string, number>; questions: { id: string }[] };
  });
}

async function storedOption(page: Page, index: number): Promise<number | undefined> {
  const view = await stored(page);
  return view.answers[view.questions[index]!.id];
}

const option = (page: Page, n: number) => page.getByRole("radio").nth(n);

async function allSaved(page: Page): Promise<void> {
  await page.getByTestId("unsaved").waitFor({ state: "detached", ...kSaved });
}

test("a late copy of an older answer, delivered after the newer one was saved, changes nothing", async () => {
  await startEach();
  const page = await phone();
  await startPractice(page);

  const held = relay.holdNext("/answer HTTP/1.1");
  await option(page, 0).click();
  await held.taken;
  // The learner changes their mind; the page gives up on the first request and saves the second.
  await option(page, 1).click();
  await expect.poll(() => storedOption(page, 0), kSaved).toBe(1);
  await allSaved(page);

  // The first request's bytes reach the centre now, as TCP delivers them after an outage.
  const late = await held.deliver();
  expect(late).toMatch(/^HTTP\/1\.1 200/);
  expect(await storedOption(page, 0)).toBe(1);
  expect(await option(page, 1).getAttribute("aria-checked")).toBe("true");
});

test("a learner who moves to another phone mid-exam keeps the choices made there", async () => {
  await startEach();
  const first = await phone();
  await startPractice(first);
  await option(first, 0).click();
  await allSaved(first);
  await first.getByRole("button", { name: "Next" }).click();
  await first.getByText("Question 2 of 3", { exact: false }).waitFor();
  await option(first, 3).click();
  await allSaved(first);

  // The first phone's battery dies; the learner signs in on another and changes both answers.
  const second = await phone(kOtherPhone);
  await signIn(second);
  await second.getByRole("button", { name: "Continue here" }).click();
  await second.waitForURL(/\/learn$/);
  await second.getByRole("link", { name: "Continue exam" }).click();
  await second.waitForURL("**/learn/exam");
  await second.getByText("Question 2 of 3", { exact: false }).waitFor();
  await option(second, 2).click();
  await allSaved(second);
  await second.getByRole("button", { name: "Previous" }).click();
  await second.getByText("Question 1 of 3", { exact: false }).waitFor();
  await option(second, 3).click();
  await allSaved(second);

  expect([await storedOption(second, 0), await storedOption(second, 1)]).toEqual([3, 2]);
});

test("a page reloaded between two choices numbers on from where it was", async () => {
  await startEach();
  const page = await phone();
  await startPractice(page);
  await option(page, 0).click();
  await allSaved(page);

  // The second choice's first copy is held; the page reloads before any reply.
  const held = relay.holdNext("/answer HTTP/1.1");
  await option(page, 1).click();
  await held.taken;
  await page.reload();
  await page.waitForURL("**/learn/exam");
  // The kept answer goes out again after the reload and is saved over the first choice.
  await expect.poll(() => storedOption(page, 0), kSaved).toBe(1);
  await allSaved(page);
  await option(page, 2).click();
  await allSaved(page);

  expect(await held.deliver()).toMatch(/^HTTP\/1\.1 200/);
  expect(await storedOption(page, 0)).toBe(2);
});

test("a full browser storage never brings back an older answer after a reload", async () => {
  await startEach();
  const page = await phone();
  await startPractice(page);
  const second = (await stored(page)).questions[1]!.id;
  // Eight moves first: A takes number 9 and B number 10, so that B's outbox takes more room than
  // A's and cannot replace it once the storage is full.
  for (let i = 0; i < 4; i++) {
    await page.getByRole("button", { name: "Next" }).click();
    await page.getByText("Question 2 of 3", { exact: false }).waitFor();
    await page.getByRole("button", { name: "Previous" }).click();
    await page.getByText("Question 1 of 3", { exact: false }).waitFor();
  }

  // q1 = A gets no reply and is kept.
  const held = relay.holdNext("/answer HTTP/1.1");
  await option(page, 0).click();
  await held.taken;
  await expect.poll(() => page.evaluate(() => localStorage.getItem("zelto.exam.outbox"))).toContain('"seq":9');

  // The storage fills up.
  await page.evaluate(() => {
    for (let size = 1 << 20, i = 0; size >= 1; size = Math.floor(size / 2)) {
      try {
        for (;;) localStorage.setItem(`fill-${i++}`, "x".repeat(size));
      } catch {
        // Full at this size: try a smaller one.
      }
    }
  });
  // q1 = B is saved while q2 waits: the centre never gets q2's request.
  await page.route("**/answer", (route) =>
    route.request().postData()?.includes(second) ? route.abort("connectionreset") : route.continue(),
  );
  await option(page, 1).click();
  await page.getByRole("button", { name: "Next" }).click();
  await page.getByText("Question 2 of 3", { exact: false }).waitFor();
  await option(page, 2).click();
  await expect.poll(() => storedOption(page, 0), kSaved).toBe(1);
  await page.getByText("1 answer not saved yet.", { exact: false }).waitFor(kSaved);

  await page.unroute("**/answer");
  await page.reload();
  await page.waitForURL("**/learn/exam");
  await page.getByRole("button", { name: "Question 1", exact: true }).click();
  await page.getByText("Question 1 of 3", { exact: false }).waitFor();
  await expect.poll(() => option(page, 1).getAttribute("aria-checked")).toBe("true");
  expect(await option(page, 0).getAttribute("aria-checked")).toBe("false");
  await allSaved(page);
  expect(await storedOption(page, 0)).toBe(1);
  expect(await page.evaluate(() => localStorage.getItem("zelto.exam.outbox"))).toBeNull();
  await held.deliver();
});
