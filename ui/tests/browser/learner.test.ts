// The learner web app in a real browser against a stand-in centre computer.
import type { Browser, Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, expect, test } from "vitest";
import type { CompetitionCard, LeaderboardRow } from "../../src/shared/types";
import { launchBrowser } from "./browser";
import { kPin, kUsername, seat, startFakeCentre, type FakeCentre, type FakeCentreOptions } from "./fake-centre";

let browser: Browser;
let centre: FakeCentre | undefined;

beforeAll(async () => {
  browser = await launchBrowser();
});

afterAll(async () => {
  await browser?.close();
});

afterEach(async () => {
  await centre?.close();
  centre = undefined;
});

async function open(options: FakeCentreOptions = {}, fakeClock = false): Promise<{ page: Page; centre: FakeCentre }> {
  centre = await startFakeCentre(options);
  const context = await browser.newContext();
  const page = await context.newPage();
  if (fakeClock) await page.clock.install();
  await page.goto(`${centre.url}/`);
  await page.waitForURL("**/learn/sign-in");
  return { page, centre };
}

async function typePin(page: Page, pin: string): Promise<void> {
  for (const digit of pin) await page.getByRole("button", { name: digit, exact: true }).click();
}

async function signIn(page: Page, username = kUsername, pin = kPin): Promise<void> {
  await page.getByLabel("Username").fill(username);
  await typePin(page, pin);
  await page.waitForURL(/\/learn$/);
}

const token = (page: Page) => page.evaluate(() => sessionStorage.getItem("zelto.learner.token"));

/** Waits until the centre has received `count` requests matching. */
async function until(check: () => boolean, what: string): Promise<void> {
  for (let i = 0; i < 200 && !check(); i++) await new Promise((r) => setTimeout(r, 25));
  if (!check()) throw new Error(`timed out waiting for ${what}`);
}

test("a learner signs in, takes a practice exam, submits it and signs out", async () => {
  const { page, centre } = await open();
  await page.getByLabel("Username").fill("  Ada ");
  await typePin(page, kPin);
  await page.waitForURL(/\/learn$/);
  expect(centre.calls("POST", "/api/sign-in").map((r) => r.body)).toEqual([
    { username: "ada", pin: kPin, force: false },
  ]);
  await expect.poll(() => page.textContent("h1")).toBe("Hello, Ada");
  await page.getByText("Welcome to Unity College.").waitFor();
  expect(await token(page)).toMatch(/^00000000-/);
  expect(await page.evaluate(() => localStorage.getItem("zelto.learner.username"))).toBe("ada");
  expect(centre.calls("GET", "/api/me")[0].authorization).toBe(`Bearer ${await token(page)}`);

  await page.getByRole("link", { name: "Start practice" }).click();
  await page.getByLabel("English Language").check();
  await page.getByLabel("Mathematics").check();
  await page.getByRole("button", { name: "Start exam" }).click();
  await page.waitForURL("**/learn/exam");
  expect(centre.calls("POST", "/api/sessions")[0].body).toEqual({
    exam: "jamb",
    subjects: ["English Language", "Mathematics"],
    year: "2023",
    withTheory: false,
  });
  await page.getByText("Choose the word nearest in meaning").waitFor();
  expect(await page.getByTestId("timer").textContent()).toMatch(/^(1:00:00|59:5\d)$/);

  // Two quick choices for one question reach the centre in the order chosen.
  await page.getByRole("radio", { name: /slow/ }).click();
  await page.keyboard.press("b");
  await until(() => centre.calls("POST", /\/answer$/).length === 2, "two answers");
  expect(centre.calls("POST", /\/answer$/).map((r) => r.body)).toEqual([
    { questionId: "eng-1", option: 0, typed: null, current: 0 },
    { questionId: "eng-1", option: 1, typed: null, current: 0 },
  ]);

  await page.keyboard.press("n");
  await page.getByText("Pick the correctly spelt word.").waitFor();
  await page.getByRole("button", { name: "Skip" }).click();
  await page.getByText("Skipped. It stays red until you answer it.").waitFor();
  expect(await page.getByRole("button", { name: "Question 2" }).getAttribute("class")).toContain("skipped");
  await page.locator(".question .katex").first().waitFor();
  await page.getByRole("radio", { name: /^C/ }).click();
  await until(() => centre.calls("POST", /\/goto$/).length === 2, "two moves");
  expect(centre.calls("POST", /\/goto$/).map((r) => r.body)).toEqual([{ index: 1 }, { index: 2 }]);

  await page.getByRole("button", { name: "Submit", exact: true }).click();
  const dialog = page.getByRole("dialog");
  await dialog.getByText("You answered 2 of 3 questions").waitFor();
  await dialog.getByText("1 unanswered. Once you submit, you can't come back to this exam.").waitFor();
  await dialog.getByRole("button", { name: "Submit now" }).click();
  await page.waitForURL("**/learn/result");
  const paths = centre.requests.map((r) => r.path);
  expect(paths.indexOf("/api/sessions/sess-1/submit")).toBeGreaterThan(paths.lastIndexOf("/api/sessions/sess-1/answer"));
  const score = page.getByTestId("score");
  await score.getByText("150 of 200").waitFor();
  await score.getByText("Excellent work!").waitFor();
  await score.getByText("1 min used", { exact: false }).waitFor();
  expect(await page.locator("[data-testid=corrections] > li").count()).toBe(3);

  await page.getByRole("link", { name: "Past exams" }).click();
  await page.getByTestId("results").getByText("150 of 200").click();
  await page.getByTestId("corrections").waitFor();
  expect(centre.calls("GET", "/api/results/sess-1")).toHaveLength(1);

  await page.getByRole("button", { name: "Sign out" }).click();
  await page.waitForURL("**/learn/sign-in");
  expect(centre.calls("POST", "/api/sign-out")).toHaveLength(1);
  expect(await token(page)).toBeNull();
  expect(await page.getByLabel("Username").inputValue()).toBe("ada");
});

test("sign-in: blank username, lock-out with and without 'Try again', another computer", async () => {
  const locked = { status: 423, body: { code: "LOCKED", error: "Too many wrong PINs. Try again in 5 minutes.", message: "Too many wrong PINs. Try again in 5 minutes." } };
  const elsewhere = {
    status: 409,
    body: {
      activeMachine: "Android phone at 192.168.1.23",
      activeSince: "2025-03-01T08:15:00+00:00",
      code: "ACTIVE_ELSEWHERE",
      error: "Ada Chioma Obi is already practising on another computer.",
      message: "Ada Chioma Obi is already practising on another computer.",
    },
  };
  const { page, centre } = await open({ signInReplies: [locked, locked, elsewhere, elsewhere] }, true);

  await page.getByLabel("Username").fill("   ");
  await typePin(page, "1234");
  await page.getByText("Type your username first.").waitFor();
  expect(centre.calls("POST", "/api/sign-in")).toHaveLength(0);

  await page.getByLabel("Username").fill("ada");
  await page.getByRole("button", { name: "Delete" }).click();
  await typePin(page, "9");
  await page.getByTestId("locked").getByText("Too many wrong PINs", { exact: true }).waitFor();
  expect(await page.getByTestId("pin-pad").count()).toBe(0);
  await page.clock.fastForward("04:50");
  expect(await page.getByTestId("pin-pad").count()).toBe(0);
  await page.clock.fastForward("00:15");
  await page.getByTestId("pin-pad").waitFor();

  await typePin(page, "1111");
  await page.getByRole("button", { name: "Try again" }).click();
  await page.getByTestId("pin-pad").waitFor();

  await typePin(page, kPin);
  const dialog = page.getByRole("dialog", { name: "You're already practising on another computer" });
  await dialog.getByText("Android phone at 192.168.1.23").waitFor();
  await dialog.getByRole("button", { name: "Stay there" }).click();
  expect(await page.getByRole("dialog").count()).toBe(0);
  expect(centre.calls("POST", "/api/sign-in")).toHaveLength(3);

  await typePin(page, kPin);
  await dialog.getByRole("button", { name: "Continue here" }).click();
  await page.waitForURL(/\/learn$/);
  expect(centre.calls("POST", "/api/sign-in").map((r) => r.body)).toEqual([
    { username: "ada", pin: "1239", force: false },
    { username: "ada", pin: "1111", force: false },
    { username: "ada", pin: kPin, force: false },
    { username: "ada", pin: kPin, force: false },
    { username: "ada", pin: kPin, force: true },
  ]);
});

test("reloading keeps the sign-in and the open exam; a new tab starts signed out; a refused heartbeat signs out", async () => {
  const { page, centre } = await open({}, true);
  await page.getByLabel("Username").fill("ada");
  await typePin(page, "1357");
  await page.getByText("Wrong PIN. 4 tries left.").waitFor();
  await typePin(page, kPin);
  await page.waitForURL(/\/learn$/);

  await page.getByRole("link", { name: "Start practice" }).click();
  await page.getByLabel("Physics").check();
  await page.getByRole("button", { name: "Start exam" }).click();
  await page.getByRole("radio", { name: /quick/ }).click();
  await until(() => centre.calls("POST", /\/answer$/).length === 1, "the answer");

  await page.reload();
  await page.waitForURL("**/learn/exam");
  expect(await page.getByRole("radio", { name: /quick/ }).getAttribute("aria-checked")).toBe("true");
  await page.getByRole("link", { name: "Home" }).click();
  await page.getByTestId("open-exam").getByText("1 of 3 answered · 30 min left").waitFor();

  const tab = await page.context().newPage();
  await tab.goto(`${centre.url}/learn/exam`);
  await tab.waitForURL("**/learn/sign-in");
  expect(await tab.getByLabel("Username").inputValue()).toBe("ada");
  await tab.close();

  centre.tokens.clear();
  await page.clock.fastForward("00:21");
  await page.waitForURL("**/learn/sign-in");
  expect(centre.calls("POST", "/api/heartbeat").length).toBeGreaterThan(0);
  expect(await token(page)).toBeNull();
});

test("a typed answer is sent once after a pause, and the exam is submitted when the time is up", async () => {
  const { page, centre } = await open({ submitDelayMs: 500 }, true);
  await signIn(page);
  await page.getByRole("link", { name: "Start practice" }).click();
  await page.getByLabel("WAEC").check();
  await page.getByLabel("Mathematics").check();
  await page.getByLabel("Objective and theory").check();
  await page.getByRole("button", { name: "Start exam" }).click();
  await page.waitForURL("**/learn/exam");
  expect(centre.calls("POST", "/api/sessions")[0].body).toEqual({
    exam: "waec",
    subjects: ["Mathematics"],
    year: "2022",
    withTheory: true,
  });

  await page.getByRole("button", { name: "Question 4" }).click();
  await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);
  const box = page.getByLabel("Your answer");
  await box.click();
  for (const ch of "Let 2a + 2b = 2(a+b)") {
    await box.press(ch === " " ? "Space" : ch);
    await page.clock.runFor(100);
  }
  // The last keystroke was 100 ms ago: the answer goes 600 ms after it.
  await page.clock.runFor(499);
  expect(centre.calls("POST", /\/answer$/)).toHaveLength(0);
  await page.clock.runFor(2);
  await until(() => centre.calls("POST", /\/answer$/).length === 1, "the typed answer");
  expect(centre.calls("POST", /\/answer$/)[0].body).toEqual({
    questionId: "mth-t1",
    option: null,
    typed: "Let 2a + 2b = 2(a+b)",
    current: 3,
  });

  await page.clock.fastForward("04:00:00");
  // Preact runs effects after paint: let the page's clock flow again.
  await page.clock.resume();
  await page.getByText("Time's up. Your exam is being submitted.").waitFor();
  await page.waitForURL("**/learn/result");
  expect(centre.calls("POST", "/api/sessions/sess-1/submit")).toHaveLength(1);
  await page.getByTestId("corrections").getByText("Waiting for marking", { exact: true }).waitFor();
});

test("competition cards: start with confirmation, standing so far, the final top list", async () => {
  const competition = (id: string, name: string, status: string) => ({
    id,
    name,
    exam: "jamb" as const,
    subjects: ["English Language"],
    year: null,
    classes: [],
    questions: 2,
    durationSec: 1800,
    status,
    createdAt: "2025-03-01T08:00:00.000Z",
    startedAt: "2025-03-01T09:00:00.000Z",
    endedAt: status === "ended" ? "2025-03-01T10:00:00.000Z" : null,
  });
  const row = (rank: number, fullName: string, seatId: string, percent: number): LeaderboardRow => ({
    rank,
    sessionId: `s-${rank}-${seatId}`,
    seatId,
    fullName,
    className: "SS3A",
    writing: false,
    total: percent,
    outOf: 100,
    percent,
    timeUsedSec: 600.0,
    answered: 2,
    questions: 2,
    submittedAt: "2025-03-01T09:30:00+00:00",
  });
  const cards: CompetitionCard[] = [
    { competition: competition("c1", "Friday Quiz", "open"), state: "start", sessionId: null, mine: null, done: 3, top: [] },
    { competition: competition("c2", "Monday Quiz", "open"), state: "done", sessionId: "x", mine: row(2, "Ada Chioma Obi", seat.id, 66.7), done: 12, top: [] },
    {
      competition: competition("c3", "Term Final", "ended"),
      state: "done",
      sessionId: "y",
      mine: row(11, "Ada Chioma Obi", seat.id, 40),
      done: 25,
      top: [row(1, "Bola Ade", "seat-1", 100), row(11, "Ada Chioma Obi", seat.id, 40)],
    },
  ];
  const { page, centre } = await open({ competitions: cards });
  await signIn(page);
  await page.getByTestId("competition-c2").getByText("2nd · 66.7% · of 12 so far").waitFor();
  const final = page.getByTestId("competition-c3");
  await final.getByText("11th · 40% · of 25", { exact: true }).waitFor();
  expect(await final.locator(".mine").textContent()).toContain("Ada Chioma Obi (you)");

  await page.getByTestId("competition-c1").getByRole("button", { name: "Start" }).click();
  await page.getByRole("dialog", { name: "Start Friday Quiz?" }).getByRole("button", { name: "Start" }).click();
  await page.waitForURL("**/learn/exam");
  await page.getByText("Friday Quiz", { exact: true }).waitFor();
  expect(centre.calls("POST", "/api/competitions/c1/start")).toHaveLength(1);
});

test("an unreachable centre still shows the sign-in page with its notice", async () => {
  const { page } = await open({ health: { status: 502, body: "bad gateway" } });
  await page.getByText("Can't reach the centre computer. Check you're on the centre's Wi-Fi/LAN.").waitFor();
  await page.getByTestId("pin-pad").waitFor();
});
