// The learner web app in a real browser against a stand-in centre computer.
import type { Page, Response, Route } from "playwright-core";
import { describe, expect, test } from "vitest";
import { kCompetitionsMs, kHeartbeatMs, kSentWhenBackText } from "../../src/learner/controller";
import { kEndedWithExamText } from "../../src/learner/pages/SignIn";
import { kUnreachableText } from "../../src/shared/api";
import { kSomethingWrongText } from "../../src/shared/failure-text";
import type { CompetitionCard, LeaderboardRow } from "../../src/shared/types";
import { followTestDate, inSight, kPhone } from "./browser";
import { competition, kPin, kUsername, seat, startableCompetition, type FakeCentre } from "./fake-centre";
import { firstLoad } from "./first-load";
import { screen, signIn, startPractice, typePin, until, useLearnerBrowser } from "./steps";

const learner = useLearnerBrowser();
const open = learner.open;

const token = (page: Page) => page.evaluate(() => sessionStorage.getItem("zelto.learner.token"));
const scrollY = (page: Page) => page.evaluate(() => window.scrollY);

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

  // Two quick choices for one question reach the centre in the order chosen, numbered so.
  await page.getByRole("radio", { name: /slow/ }).click();
  await page.keyboard.press("b");
  await until(() => centre.calls("POST", /\/answer$/).length === 2, "two answers");
  expect(centre.calls("POST", /\/answer$/).map((r) => r.body)).toEqual([
    { questionId: "eng-1", option: 0, typed: null, current: 0, seq: 1 },
    { questionId: "eng-1", option: 1, typed: null, current: 0, seq: 2 },
  ]);

  await page.keyboard.press("n");
  await page.getByText("Pick the correctly spelt word.").waitFor();
  await page.getByRole("button", { name: "Skip" }).click();
  await page.getByText("Skipped. It stays red until you answer it.").waitFor();
  expect(await page.getByRole("button", { name: "Question 2" }).getAttribute("class")).toContain("skipped");
  await page.locator(".question .katex").first().waitFor();
  await page.getByRole("radio", { name: /^C/ }).click();
  await until(() => centre.calls("POST", /\/goto$/).length === 2, "two moves");
  expect(centre.calls("POST", /\/goto$/).map((r) => r.body)).toEqual([
    { index: 1, seq: 3 },
    { index: 2, seq: 4 },
  ]);

  await page.getByRole("button", { name: "Submit", exact: true }).click();
  const dialog = page.getByRole("dialog");
  await dialog.getByText("You answered 2 of 3 questions").waitFor();
  await dialog.getByText("1 unanswered. Once you submit, you can't come back to this exam.").waitFor();
  await screen(page, "exam-submit-confirm");
  await dialog.getByRole("button", { name: "Submit now" }).click();
  await page.waitForURL("**/learn/result");
  const paths = centre.requests.map((r) => r.path);
  expect(paths.indexOf("/api/sessions/sess-1/submit")).toBeGreaterThan(paths.lastIndexOf("/api/sessions/sess-1/answer"));
  const score = page.getByTestId("score");
  await score.getByText("150 of 200").waitFor();
  await score.getByText("Excellent work!").waitFor();
  await score.getByText("1 min used", { exact: false }).waitFor();
  expect(await page.locator("[data-testid=corrections] > li").count()).toBe(3);
  await screen(page, "result-with-formulas");

  await page.getByRole("link", { name: "Past exams" }).click();
  await page.getByTestId("results").getByText("150 of 200").waitFor();
  await screen(page, "past-exams");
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
  const { page, centre } = await open({ signInReplies: [locked, locked, elsewhere, elsewhere] }, { fakeClock: true });

  await page.getByLabel("Username").fill("   ");
  await typePin(page, "1234");
  await page.getByText("Type your username first.").waitFor();
  expect(centre.calls("POST", "/api/sign-in")).toHaveLength(0);

  await page.getByLabel("Username").fill("ada");
  await page.getByRole("button", { name: "Delete" }).click();
  await typePin(page, "9");
  await page.getByTestId("locked").getByText("Too many wrong PINs", { exact: true }).waitFor();
  await screen(page, "sign-in-locked");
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
  await screen(page, "sign-in-elsewhere");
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
  const { page, centre } = await open({}, { fakeClock: true });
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
  const { page, centre } = await open({ submitDelayMs: 500 }, { fakeClock: true });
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

  await page.getByRole("button", { name: "Question 4", exact: true }).click();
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
    seq: 2,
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
  await screen(page, "home-competitions");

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

/** An open competition of the centre, for the learner to start. */
const friday = startableCompetition("c1", "Friday Quiz");

describe("on a phone", () => {
  const kPaper = 52;

  test("the header keeps each link on one line beside a long username, and recent results name their competition", async () => {
    const username = "oluwaseun.adebayo-okonkwo";
    const { page, centre } = await open({ username, competitions: [friday] }, { device: kPhone });
    await signIn(page, username);
    await page.getByTestId("competition-c1").getByRole("button", { name: "Start" }).click();
    await page.getByRole("dialog").getByRole("button", { name: "Start" }).click();
    await page.waitForURL("**/learn/exam");
    await page.getByRole("button", { name: "Submit", exact: true }).click();
    await page.getByRole("dialog").getByRole("button", { name: "Submit now" }).click();
    await page.waitForURL("**/learn/result");
    await page.goto(`${centre.url}/learn`);
    const recent = page.getByTestId("recent").locator("li").first();
    await recent.getByText("Friday Quiz").waitFor();
    expect(await recent.innerText()).toContain("JAMB · English Language");
    await screen(page, "home-long-username");
    const header = page.locator(".topbar");
    // One line box per text: a wrapped label has two.
    const lines = (el: Element) => {
      const range = document.createRange();
      range.selectNodeContents(el);
      return new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size;
    };
    for (const item of [header.getByRole("link", { name: "Past exams" }), header.getByRole("button", { name: "Sign out" })])
      expect(await item.evaluate(lines)).toBe(1);
    expect(await header.evaluate((el) => el.scrollWidth <= el.clientWidth)).toBe(true);
    expect(await header.getByTitle(username).count()).toBe(1);
  });
  const submitFailure = { status: 500, body: { code: "ERROR", error: "database is locked" } };

  test("every new page opens at its top, and a move from the question grid shows the question", async () => {
    const { page } = await open({ paperLength: kPaper, finishedExams: 12 }, { device: kPhone });
    await signIn(page);
    await startPractice(page, ["English Language"]);
    await page.getByText("Choose the word nearest in meaning").waitFor();

    // The 51st question is the 48th reading question; its number sits low in the grid.
    await page.getByRole("button", { name: "Question 51", exact: true }).click();
    const text = page.locator(".question-text");
    await text.getByText("Question 48: what did the farmers hurry to do?").waitFor();
    await screen(page, "exam-after-grid-move");
    expect(await inSight(page.getByTestId("question"))).toBe(true);

    await page.getByRole("button", { name: "Submit", exact: true }).click();
    await page.getByRole("dialog").getByRole("button", { name: "Submit now" }).click();
    await page.waitForURL("**/learn/result");
    await page.getByTestId("score").waitFor();
    await screen(page, "result");
    expect(await scrollY(page)).toBe(0);
    expect(await inSight(page.getByTestId("score").locator(".big"))).toBe(true);

    // From the foot of the long result page to another page, and from the foot of a long list to one exam.
    await page.getByRole("link", { name: "Practise again" }).click();
    await page.waitForURL("**/learn/practice");
    expect(await scrollY(page)).toBe(0);
    await page.getByRole("link", { name: "Past exams" }).click();
    const rows = page.getByTestId("results").getByRole("button");
    await rows.last().click();
    await page.getByTestId("score").waitFor();
    await screen(page, "past-exam-details");
    expect(await scrollY(page)).toBe(0);
  });

  test("the map is grouped by subject, Submit stays in view, and the skip note moves no button", async () => {
    const { page, centre } = await open({ paperLength: kPaper }, { device: kPhone });
    await signIn(page);
    await startPractice(page, ["English Language", "Mathematics"]);
    await page.getByText("Question 1 of 52 · English Language").waitFor();
    const heads = page.getByTestId("question-grid").locator(".map-subject-head");
    expect(await heads.allInnerTexts()).toEqual(["English Language\n0/51 answered", "Mathematics\n0/1 answered"]);
    const submit = page.getByRole("button", { name: "Submit", exact: true });
    expect(await inSight(submit)).toBe(true);
    await screen(page, "exam-map-top");

    await page.getByRole("button", { name: /^Mathematics \d/ }).click();
    await page.getByText("Question 3 of 52 · Mathematics").waitFor();
    await page.getByRole("radio", { name: /7/ }).click();
    await page.getByText("1/1 answered").waitFor();
    await until(() => centre.calls("POST", /\/answer$/).length === 1, "the answer");

    await page.evaluate(() => window.scrollTo(0, document.body.scrollHeight));
    expect(await inSight(submit)).toBe(true);
    await screen(page, "exam-map-foot");

    const next = page.getByRole("button", { name: "Next", exact: true });
    // Whole pixels: a scroll that ends between pixels moves the sticky bar by a fraction.
    const place = async () => Object.values((await next.boundingBox())!).map(Math.round);
    const before = await place();
    await page.getByRole("button", { name: "Skip", exact: true }).click();
    await page.getByText("Question 4 of 52 · English Language").waitFor();
    await page.getByRole("button", { name: "Skip", exact: true }).click();
    const note = page.getByText("Skipped. It stays red until you answer it.");
    await note.waitFor();
    await screen(page, "exam-skip-note");
    expect(await place()).toEqual(before);
    expect(await inSight(note)).toBe(true);
    for (const name of ["Previous", "Skip", "Next", "Submit"]) expect(await inSight(page.getByRole("button", { name, exact: true }))).toBe(true);
  });

  test("a failed answer and a failed submit show their message where the learner is", async () => {
    const refused = { status: 400, body: { code: "BAD_REQUEST", error: "This exam has already been submitted." } };
    const { page, centre } = await open(
      { paperLength: kPaper, answerReplies: [refused], submitReplies: [submitFailure] },
      { device: kPhone },
    );
    await signIn(page);
    await startPractice(page, ["English Language"]);
    await page.getByRole("button", { name: "Question 5", exact: true }).click();
    const last = page.getByRole("radio", { name: /Sow the millet/ });
    await last.evaluate((el) => el.scrollIntoView({ block: "end" }));
    expect(await scrollY(page)).toBeGreaterThan(200);
    await last.click();
    const alert = page.getByRole("alert");
    await alert.getByText("This exam has already been submitted.").waitFor();
    await screen(page, "exam-answer-failed");
    expect(await inSight(alert)).toBe(true);

    await page.getByRole("button", { name: "Submit", exact: true }).click();
    await page.getByRole("dialog").getByRole("button", { name: "Submit now" }).click();
    await alert.getByText(kSomethingWrongText).waitFor();
    await screen(page, "exam-submit-failed");
    expect(await alert.count()).toBe(1);
    expect(await inSight(alert)).toBe(true);
    expect(await page.getByRole("button", { name: "Submit", exact: true }).isEnabled()).toBe(true);
    expect(centre.calls("POST", /\/submit$/)).toHaveLength(1);
  });

  test("a submit that fails when the time is up says why beside 'Try again'", async () => {
    const { page, centre } = await open(
      { durationSec: 60, submitReplies: [submitFailure] },
      { fakeClock: true, device: kPhone },
    );
    await signIn(page);
    await startPractice(page, ["Physics"]);
    await page.clock.fastForward("02:00");
    await page.clock.resume();
    const dialog = page.getByRole("alertdialog");
    await dialog.getByRole("alert").getByText(kSomethingWrongText).waitFor();
    await screen(page, "exam-time-up-failed");
    await dialog.getByRole("button", { name: "Try again" }).click();
    await page.waitForURL("**/learn/result");
    expect(centre.calls("POST", /\/submit$/)).toHaveLength(2);
  });

  test("a picture that cannot load says so, in the exam and in the corrections", async () => {
    const { page } = await open({}, { device: kPhone });
    await signIn(page);
    await startPractice(page, ["English Language", "Mathematics"]);
    await page.getByRole("button", { name: "Question 2", exact: true }).click();
    const missing = page.getByTestId("question").getByText("Picture not available", { exact: true });
    await missing.waitFor();
    await screen(page, "exam-picture-missing");
    expect((await missing.boundingBox())?.height).toBeGreaterThanOrEqual(96);

    await page.getByRole("button", { name: "Question 3", exact: true }).click();
    const picture = page.getByTestId("question").getByRole("img", { name: "Question picture" });
    await expect.poll(() => picture.evaluate((img: HTMLImageElement) => img.complete && img.naturalWidth)).toBe(240);
    expect(await page.getByText("Picture not available").count()).toBe(0);

    await page.getByRole("button", { name: "Submit", exact: true }).click();
    await page.getByRole("dialog").getByRole("button", { name: "Submit now" }).click();
    await page.getByTestId("corrections").getByText("Picture not available", { exact: true }).waitFor();
    expect(await page.getByTestId("corrections").getByRole("img", { name: "Question picture" }).count()).toBe(1);
  });

  test("the English Language rule shows with the subjects it keeps untickable", async () => {
    const { page, centre } = await open({}, { device: kPhone });
    await signIn(page);
    await page.getByRole("link", { name: "Start practice" }).click();
    const rule = page.getByText("With 4 subjects, English Language must be one of them, like in JAMB.");
    const box = (subject: string) => page.getByLabel(subject);
    const enabled = async () => {
      const subjects = ["Biology", "English Language", "Mathematics", "Physics", "Chemistry"];
      const states = await Promise.all(subjects.map((s) => box(s).isEnabled()));
      return subjects.filter((_, i) => states[i]);
    };

    // Table of ticks and unticks, with what can then be ticked and whether the rule shows.
    const steps: { toggle: string; enabled: string[]; rule: boolean }[] = [
      { toggle: "Biology", enabled: ["Biology", "English Language", "Mathematics", "Physics", "Chemistry"], rule: false },
      { toggle: "Mathematics", enabled: ["Biology", "English Language", "Mathematics", "Physics", "Chemistry"], rule: false },
      { toggle: "Physics", enabled: ["Biology", "English Language", "Mathematics", "Physics"], rule: true },
      { toggle: "English Language", enabled: ["Biology", "English Language", "Mathematics", "Physics"], rule: false },
      { toggle: "Biology", enabled: ["Biology", "English Language", "Mathematics", "Physics", "Chemistry"], rule: false },
      { toggle: "Chemistry", enabled: ["English Language", "Mathematics", "Physics", "Chemistry"], rule: false },
    ];
    for (const step of steps) {
      await box(step.toggle).click();
      expect(await enabled(), `after ${step.toggle}`).toEqual(step.enabled);
      expect(await rule.count(), `rule after ${step.toggle}`).toBe(step.rule ? 1 : 0);
      if (step.toggle === "Physics") await screen(page, "practice-rule");
    }

    // WAEC takes one subject and shows no rule.
    await page.getByLabel("WAEC").check();
    await box("Mathematics").check();
    expect(await rule.count()).toBe(0);
    await page.getByLabel("JAMB", { exact: true }).check();
    for (const subject of ["English Language", "Mathematics", "Physics", "Chemistry"]) await box(subject).check();
    await page.getByRole("button", { name: "Start exam" }).click();
    await page.waitForURL("**/learn/exam");
    expect(centre.calls("POST", "/api/sessions")[0].body).toEqual({
      exam: "jamb",
      subjects: ["English Language", "Mathematics", "Physics", "Chemistry"],
      year: "2023",
      withTheory: false,
    });
  });
});

describe("the formula renderer", () => {
  // A text found only in the formula renderer's code, and its fonts.
  const kRendererText = "KaTeX";
  const kFont = /\.(woff2?|ttf)$/;
  const kRendererFile = /\/app\/formula-renderer-[^/]+\.js$/;
  const isRenderer = async (r: Response) => r.url().includes("/app/") && (await r.text()).includes(kRendererText);

  test("the sign-in page loads no formula code, and at most 100 kB before it can be used", async () => {
    const centre = await learner.centre();
    const load = await firstLoad(learner.browser(), `${centre.url}/`);
    expect(load.bytes).toBeGreaterThan(0);
    expect(load.bytes, load.urls.join("\n")).toBeLessThanOrEqual(100_000);

    const page = await (await followTestDate(await learner.browser().newContext(kPhone))).newPage();
    const responses: Response[] = [];
    page.on("response", (r) => responses.push(r));
    await page.goto(`${centre.url}/`);
    await page.getByTestId("pin-pad").waitFor();
    await page.waitForLoadState("networkidle");
    await screen(page, "sign-in");
    expect(responses.map((r) => r.url()).filter((url) => kFont.test(url))).toEqual([]);
    const bodies = await Promise.all(responses.map(async (r) => ({ url: r.url(), body: await r.text() })));
    expect(bodies.filter((r) => r.body.includes(kRendererText)).map((r) => r.url)).toEqual([]);
    expect(bodies.length).toBeGreaterThanOrEqual(3);
  });

  test("the practice set-up fetches the renderer, and the exam's first question is drawn with its formulas at once", async () => {
    const { page } = await open({ firstSubject: "Mathematics" }, { device: kPhone });
    // Whether a formula ever waited for its renderer on the page.
    await page.evaluate(() => {
      const w = window as unknown as { __waited: boolean };
      w.__waited = false;
      new MutationObserver(() => {
        if (document.querySelector(".formula-note")) w.__waited = true;
      }).observe(document.body, { childList: true, subtree: true });
    });
    await signIn(page);
    const fetched = page.waitForResponse(isRenderer);
    await page.getByRole("link", { name: "Start practice" }).click();
    await fetched;
    await page.getByLabel("Mathematics").check();
    await page.getByRole("button", { name: "Start exam" }).click();
    await page.waitForURL("**/learn/exam");
    const formula = page.locator(".question-text .katex").first();
    await formula.waitFor();
    await page.evaluate(() => document.fonts.ready);
    await screen(page, "exam-first-question-formula");
    expect(await page.evaluate(() => (window as unknown as { __waited: boolean }).__waited)).toBe(false);
    expect(await page.locator(".question-text").textContent()).toContain("Solve");
    expect(await page.locator(".question-text .katex").count()).toBe(2);
    // Drawn with the renderer's styles and fonts: x in its italic face, the 2 raised above it.
    const drawn = await formula.evaluate((el) => {
      const x = el.querySelector(".mord.mathnormal")!;
      const power = el.querySelector(".msupsub .mord")!;
      return {
        face: getComputedStyle(x).fontFamily,
        loaded: [...document.fonts].some((f) => f.family.replace(/"/g, "") === "KaTeX_Math" && f.status === "loaded"),
        raised: power.getBoundingClientRect().bottom < x.getBoundingClientRect().bottom - 2,
      };
    });
    expect(drawn).toEqual({ face: "KaTeX_Math", loaded: true, raised: true });
  });

  test("the home page fetches the renderer only when a competition can be started", async () => {
    const quiet = await open({}, { device: kPhone });
    const fetched: string[] = [];
    quiet.page.on("response", async (r) => void ((await isRenderer(r)) && fetched.push(r.url())));
    await signIn(quiet.page);
    await quiet.page.getByRole("link", { name: "Start practice" }).waitFor();
    await quiet.page.waitForLoadState("networkidle");
    expect(fetched).toEqual([]);

    const { page } = await open({ competitions: [startableCompetition("c1", "Friday Quiz")] }, { device: kPhone });
    const renderer = page.waitForResponse(isRenderer);
    await signIn(page);
    await page.getByTestId("competition-c1").waitFor();
    await renderer;
  });

  test("opened straight on the exam, a formula says it is loading, then that it failed, and is drawn once a retry gets it", async () => {
    const centre = await learner.centre({ firstSubject: "Mathematics" });
    const post = async (path: string, body: unknown, token = "") => {
      const reply = await fetch(`${centre.url}${path}`, {
        method: "POST",
        headers: { "content-type": "application/json", authorization: `Bearer ${token}` },
        body: JSON.stringify(body),
      });
      return (await reply.json()) as { token: string };
    };
    const { token } = await post("/api/sign-in", { username: kUsername, pin: kPin, force: false });
    await post("/api/sessions", { exam: "jamb", subjects: ["Mathematics"], year: "2023", withTheory: false }, token);

    const context = await followTestDate(await learner.browser().newContext(kPhone));
    await context.addInitScript((t) => sessionStorage.setItem("zelto.learner.token", t), token);
    const page = await context.newPage();
    await page.clock.install();
    const held: Route[] = [];
    await page.route(kRendererFile, (route) => void held.push(route));
    await page.goto(`${centre.url}/learn/exam`);
    const text = page.locator(".question-text");
    await text.getByText("Solve", { exact: false }).waitFor();
    await text.getByText("Loading formula…").waitFor();
    expect(await text.locator("code").allTextContents()).toEqual(["x^2 = 49", "x > 0"]);
    await screen(page, "exam-formula-loading");

    await until(() => held.length === 1, "the renderer's request");
    await held[0].fulfill({ status: 503, body: "busy" });
    await text.getByText("Formula didn't load. Trying again…").waitFor();
    expect(await text.textContent()).toContain("Solve");
    await screen(page, "exam-formula-failed");

    await page.clock.runFor(1000);
    await until(() => held.length === 2, "the renderer's second request");
    await held[1].continue();
    await text.locator(".katex").first().waitFor();
    expect(await page.locator(".formula-note, .formula-source").count()).toBe(0);
    await page.evaluate(() => document.fonts.ready);
    await screen(page, "exam-formula-after-retry");
  });
});

describe("the learner is told", () => {
  test("before a practice or a competition submits the open exam, naming it and how far it is", async () => {
    const { page, centre } = await open({ competitions: [friday] }, { device: kPhone });
    await signIn(page);
    await startPractice(page, ["Physics"]);
    await page.getByRole("radio").first().click();
    await until(() => centre.calls("POST", /\/answer$/).length === 1, "the answer");
    await page.getByRole("link", { name: "Home" }).click();

    await page.getByRole("link", { name: "Start practice" }).click();
    await page.getByLabel("Chemistry").check();
    await page.getByRole("button", { name: "Start exam" }).click();
    const ask = page.getByRole("dialog", { name: "An exam is still open" });
    await ask.getByText(/^JAMB, 1 of \d+ answered, \d+:\d\d left: it will be submitted and marked now$/).waitFor();
    await screen(page, "open-exam-practice");
    await ask.getByRole("button", { name: "Go back to it" }).click();
    await page.waitForURL("**/learn/exam");
    await page.getByText(/1 of \d+ answered/).waitFor();

    await page.getByRole("link", { name: "Home" }).click();
    await page.getByTestId("competition-c1").getByRole("button", { name: "Start" }).click();
    await ask.getByText(/^JAMB, 1 of \d+ answered/).waitFor();
    await screen(page, "open-exam-competition");
    await ask.getByRole("button", { name: "Submit it and start" }).click();
    await page.waitForURL("**/learn/exam");
    await page.getByText("Friday Quiz", { exact: true }).waitFor();
    expect(centre.calls("POST", "/api/sessions")).toHaveLength(1);
    expect(centre.calls("POST", "/api/competitions/c1/start")).toHaveLength(1);
  });

  // The teacher ends the exam (it is submitted), or only the sign-in ends (the exam goes on).
  for (const ended of [true, false])
    test(`a sign-in the centre ended says why, and signing in again tells of the exam (${ended ? "submitted" : "still open"})`, async () => {
      const { page, centre } = await open({}, { device: kPhone });
      await signIn(page);
      await startPractice(page, ["Physics"]);
      const first = page.getByRole("radio").first();
      await first.waitFor();
      if (ended) centre.endLearner();
      else centre.tokens.clear();
      await first.click();
      await page.waitForURL("**/learn/sign-in");
      // The app cannot know yet whether the exam was submitted or goes on.
      await page.getByTestId("signed-out").getByText(kEndedWithExamText, { exact: true }).waitFor();
      if (ended) await screen(page, "signed-out-by-teacher");
      await signIn(page);
      expect(await page.getByTestId("signed-out").count()).toBe(0);
      const told = page.getByTestId("finished-while-away");
      if (!ended) {
        await page.getByTestId("open-exam").waitFor();
        expect(await told.count()).toBe(0);
        return;
      }
      await told.getByText("JAMB was submitted").waitFor();
      // Submitted, with its result, and no cause the app cannot know.
      expect(await told.innerText()).toContain("The exam you had open has been submitted with the answers the centre saved. You scored 0 of 200.");
      expect(await told.innerText()).not.toMatch(/signed out|ended/);
      expect(await page.getByTestId("open-exam").count()).toBe(0);
      await screen(page, "submitted-while-signed-out");
      await told.getByRole("button", { name: "See the result" }).click();
      await page.waitForURL("**/learn/result");
      await page.getByText("0 of 200", { exact: false }).first().waitFor();
      await page.getByRole("link", { name: "Home" }).click();
      expect(await told.count()).toBe(0);
    });

  test("a centre that stops says so on the exam, and once back a reply clears it: the ended sign-in is what shows", async () => {
    const { page, centre } = await open({}, { device: kPhone });
    await signIn(page);
    await startPractice(page, ["English Language"]);
    await page.route("**/api/**", (route) => route.abort("connectionrefused"));
    await page.getByRole("radio").nth(1).click();
    const unsaved = page.getByTestId("unsaved");
    await unsaved.getByText(`${kUnreachableText} ${kSentWhenBackText}`, { exact: false }).waitFor();
    expect(await inSight(unsaved)).toBe(true);
    await screen(page, "exam-centre-down");

    // The centre starts again: it forgot the sign-in, and the answer sent again is refused.
    centre.tokens.clear();
    await page.unroute("**/api/**");
    await page.waitForURL("**/learn/sign-in");
    await page.getByTestId("signed-out").getByText(kEndedWithExamText, { exact: true }).waitFor();
    expect(await page.getByText(kUnreachableText).count()).toBe(0);
    await screen(page, "signed-out-after-restart");
  });

  test("a late reply to the profile check of an ended sign-in leaves the new sign-in alone", async () => {
    const { page, centre } = await open({}, { fakeClock: true, device: kPhone });
    await signIn(page);
    await startPractice(page, ["English Language"]);
    // The first profile check after the sign-in ended gets its reply only after the next sign-in.
    const held: Route[] = [];
    await page.route("**/api/me", (route) => (held.length === 0 ? void held.push(route) : route.continue()));
    centre.tokens.clear();
    await page.clock.fastForward(kHeartbeatMs + 1000);
    await until(() => held.length === 1, "the heartbeat's profile check");
    await page.getByRole("radio").nth(1).click();
    await page.waitForURL("**/learn/sign-in");
    await signIn(page);
    const newToken = await token(page);

    const late = page.waitForResponse((r) => r.url().endsWith("/api/me") && r.status() === 401);
    await held[0]!.continue();
    await late;
    // The heartbeat after it still goes, for the new sign-in.
    const beats = centre.calls("POST", "/api/heartbeat").length;
    await page.clock.fastForward(kHeartbeatMs + 1000);
    await until(() => centre.calls("POST", "/api/heartbeat").length > beats, "the new sign-in's heartbeat");
    expect(centre.calls("POST", "/api/heartbeat").at(-1)!.authorization).toBe(`Bearer ${newToken}`);
    expect(await token(page)).toBe(newToken);
    expect(new URL(page.url()).pathname).toBe("/learn");
  });

  test("a phone woken from sleep shows the centre's time left, asked for when the page shows again", async () => {
    const { page, centre } = await open({}, { device: kPhone });
    await signIn(page);
    await startPractice(page, ["English Language"]);
    const timer = page.getByTestId("timer");
    await timer.getByText(/^(29:5\d|30:00)$/).waitFor();
    // The page's clock stood still while the phone slept; the centre's went on ten minutes.
    const show = (state: "hidden" | "visible") =>
      page.evaluate((s) => {
        Object.defineProperty(document, "visibilityState", { value: s, configurable: true });
        document.dispatchEvent(new Event("visibilitychange"));
      }, state);
    await show("hidden");
    centre.passTime(600);
    await show("visible");
    await timer.getByText(/^(19:5\d|20:00)$/).waitFor();
    expect(centre.calls("POST", "/api/heartbeat")).toHaveLength(1);
  });

  test("a centre that stopped says so on the home page and hides what cannot work", async () => {
    const { page, centre } = await open({ competitions: [friday] }, { fakeClock: true, device: kPhone });
    await signIn(page);
    await page.getByTestId("competition-c1").waitFor();
    centre.stopped = true;
    await page.clock.fastForward(kCompetitionsMs);
    const down = page.getByTestId("centre-down");
    await down.getByText("This computer is not running a CBT centre.").waitFor();
    await screen(page, "centre-stopped");
    expect(await page.getByRole("link", { name: "Start practice" }).count()).toBe(0);
    expect(await page.getByTestId("competitions").count()).toBe(0);
    centre.stopped = false;
    await page.clock.fastForward(kCompetitionsMs);
    await page.getByRole("link", { name: "Start practice" }).waitFor();
    expect(await down.count()).toBe(0);
  });
});

describe("answers the centre has not saved yet", () => {
  const kNotSaved = { status: 503, body: { code: "STORE_UNAVAILABLE", error: "The centre computer can't save right now. Your answer will be sent again." } };

  /**
   * Routes the answer requests: the first one fails as `first` says, the ones after it wait until
   * `release()` and then reach the centre.
   */
  async function answerRoute(page: Page, first: (route: Route) => Promise<void>) {
    let calls = 0;
    let release!: () => void;
    const released = new Promise<void>((resolve) => (release = resolve));
    await page.route("**/api/sessions/*/answer", async (route) => {
      calls += 1;
      if (calls === 1) return first(route);
      await released;
      await route.continue();
    });
    return { release, calls: () => calls };
  }

  const storedAnswers = (c: FakeCentre) => [...c.sessions.values()][0]!.view.answers;
  const cell = (page: Page, n: number) => page.getByRole("button", { name: `Question ${n}`, exact: true });
  const cellState = (page: Page, n: number) => cell(page, n).getAttribute("class");

  test.each([
    ["the connection drops once", (route: Route) => route.abort("connectionreset")],
    ["the centre answers 503 once", (route: Route) => route.fulfill({ status: 503, contentType: "application/json", headers: { "retry-after": "2" }, body: JSON.stringify(kNotSaved.body) })],
  ])("%s: the answer waits on the map, is sent again and is stored", async (what, first) => {
    const { page, centre } = await open({ paperLength: 52 }, { device: kPhone });
    const route = await answerRoute(page, first);
    await signIn(page);
    await startPractice(page, ["English Language"]);
    await page.getByRole("radio").nth(1).click();
    await until(() => route.calls() >= 2, "the answer sent again");
    await page.getByText("1 answer not saved yet. It is sent again until it is saved.").waitFor();
    // Above the bar of moves, wherever the page is scrolled.
    expect(await scrollY(page)).toBe(0);
    expect(await inSight(page.getByTestId("unsaved"))).toBe(true);
    expect(await cellState(page, 1)).toContain("unsaved");
    expect(await page.getByRole("radio").nth(1).getAttribute("aria-checked")).toBe("true");
    // The failure is no refusal: no error line on the question.
    expect(await page.getByRole("alert").count()).toBe(0);
    await screen(page, `exam-unsaved-${what.split(" ")[1]}`);

    route.release();
    await page.getByTestId("unsaved").waitFor({ state: "detached" });
    const first_question = [...centre.sessions.values()][0]!.view.questions[0]!.id;
    expect(storedAnswers(centre)[first_question]).toBe(1);
    expect(await cellState(page, 1)).toContain("answered");
    expect(await cellState(page, 1)).not.toContain("unsaved");
  });

  test("a failure of the centre that sending again cannot mend (500 \"ERROR\") is shown and not sent again", async () => {
    const { page, centre } = await open({}, { device: kPhone });
    const failure = { code: "ERROR", error: "datatype mismatch" };
    const route = await answerRoute(page, (r) => r.fulfill({ status: 500, contentType: "application/json", body: JSON.stringify(failure) }));
    await signIn(page);
    await startPractice(page, ["English Language"]);
    await page.getByRole("radio").nth(1).click();
    await page.getByRole("alert").waitFor();
    expect(await page.getByRole("radio").nth(1).getAttribute("aria-checked")).toBe("false");
    expect(await page.getByTestId("unsaved").count()).toBe(0);
    await screen(page, "exam-answer-failed");

    // The next answer goes on its own: the failed one is not in front of it.
    route.release();
    await page.getByRole("radio").nth(2).click();
    await until(() => route.calls() >= 2, "the next answer sent");
    await until(() => centre.calls("POST", /\/answer$/).length >= 1, "the next answer stored");
    expect(route.calls()).toBe(2);
    const first_question = [...centre.sessions.values()][0]!.view.questions[0]!.id;
    expect(storedAnswers(centre)[first_question]).toBe(2);
  });

  test("an answer refused for its sign-in, which the centre still knows, says why on its question and waits", async () => {
    const { page, centre } = await open({}, { device: kPhone });
    const refusal = { code: "SIGNED_OUT", error: "Your seat was given to someone else. Ask your teacher." };
    await page.route("**/api/sessions/*/answer", (route) =>
      route.fulfill({ status: 401, contentType: "application/json", body: JSON.stringify(refusal) }),
    );
    await signIn(page);
    await startPractice(page, ["English Language"]);
    await page.getByRole("radio").nth(1).click();
    const alert = page.getByTestId("question").getByRole("alert");
    await alert.getByText(refusal.error).waitFor();
    await page.getByText("1 answer not saved yet. It is sent again until it is saved.").waitFor();
    expect(await cellState(page, 1)).toContain("unsaved");
    expect(await page.getByRole("radio").nth(1).getAttribute("aria-checked")).toBe("true");
    await screen(page, "exam-answer-refused-sign-in");

    await page.unroute("**/api/sessions/*/answer");
    await page.getByTestId("unsaved").waitFor({ state: "detached" });
    expect(await alert.count()).toBe(0);
    const firstQuestion = [...centre.sessions.values()][0]!.view.questions[0]!.id;
    expect(storedAnswers(centre)[firstQuestion]).toBe(1);
  });

  test("a reload while an answer waits sends it before anything newer, and the map shows it waiting", async () => {
    const { page, centre } = await open({}, { device: kPhone });
    // The first request never gets its reply: the page is reloaded meanwhile.
    const route = await answerRoute(page, () => new Promise<void>(() => undefined));
    await signIn(page);
    await startPractice(page, ["English Language"]);
    await page.getByRole("radio").nth(0).click();
    await page.getByRole("radio").nth(2).click();
    await until(() => route.calls() >= 1, "the answer sent");
    await page.reload();
    await page.waitForURL("**/learn/exam");
    await until(() => route.calls() >= 2, "the kept answer sent after the reload");
    expect(await cellState(page, 1)).toContain("unsaved");
    expect(await page.getByRole("radio").nth(2).getAttribute("aria-checked")).toBe("true");

    route.release();
    await page.getByTestId("unsaved").waitFor({ state: "detached" });
    const first_question = [...centre.sessions.values()][0]!.view.questions[0]!.id;
    expect(storedAnswers(centre)[first_question]).toBe(2);
    // The newer choice replaced the older one: only it was sent after the reload.
    const sent = centre.calls("POST", /\/answer$/).map((r) => (r.body as { option: number }).option);
    expect(sent).toEqual([2]);
    expect(await page.evaluate(() => localStorage.getItem("zelto.exam.outbox"))).toBeNull();
  });

  test("submitting with an answer not saved says so and lets the learner submit without it", async () => {
    const { page, centre } = await open({}, { device: kPhone });
    await page.route("**/api/sessions/*/answer", (route) => route.abort("connectionreset"));
    await signIn(page);
    await startPractice(page, ["English Language"]);
    await page.getByRole("radio").nth(1).click();
    await page.getByText("1 answer not saved yet. It is sent again until it is saved.").waitFor();
    await page.getByRole("button", { name: "Submit", exact: true }).click();
    const dialog = page.getByRole("dialog");
    await dialog.getByTestId("submit-unsaved").waitFor();
    expect(await dialog.getByRole("button", { name: "Waiting…" }).isDisabled()).toBe(true);
    await screen(page, "exam-submit-unsaved");
    await dialog.getByRole("button", { name: "Submit without it" }).click();
    await page.waitForURL("**/learn/result");
    expect(centre.calls("POST", /\/submit$/)).toHaveLength(1);
  });
});
