// The personal student's pages against the scripted bridge: each page's main path and how it
// shows a refusal.
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { probeText } from "../../src/desktop/pages/Welcome";
import { kSomethingWrongText } from "../../src/shared/failure-text";
import { inSight } from "../browser/browser";
import { pageProblems, screenshot, useWindows } from "./harness";
import { kPassword, kQuestions, ScriptedBridge } from "./scripted-bridge";

const { open, harness } = useWindows();

async function done(page: Page) {
  expect(pageProblems(page)).toEqual([]);
  await page.context().close();
}

describe("the student's pages", () => {
  it("first run: the service address is checked, then the student signs in", async () => {
    const bridge = new ScriptedBridge();
    const page = await open(bridge, "first-run");
    // The address sits behind "Advanced", with the built-in one filled in.
    expect(await page.getByLabel("Server address").isVisible()).toBe(false);
    await page.getByText("Advanced", { exact: true }).click();
    expect(await page.getByLabel("Server address").inputValue()).toBe("https://api.zelto.example");
    await page.getByLabel("Server address").fill("http://insecure.example");
    await page.getByRole("button", { name: "Save address" }).click();
    const refusal = page.getByText("The server address must start with https://");
    await refusal.waitFor();
    // The check says which address it asked: the saved one, not the refused one.
    bridge.status = { ...bridge.status, online: false };
    await page.getByRole("button", { name: "Check connection" }).click();
    await page.getByText(probeText("https://api.zelto.example", false, true), { exact: true }).waitFor();
    await screenshot(page, "first-run-probe-refused-address");
    bridge.status = { ...bridge.status, online: true };
    await page.getByLabel("Server address").fill(" https://api.test.example ");
    expect(await refusal.count()).toBe(0);
    await page.getByRole("button", { name: "Save address" }).click();
    await page.getByRole("button", { name: "Check connection" }).click();
    await page.getByText("The online service at https://api.test.example answers.", { exact: true }).waitFor();
    expect(bridge.status.apiEndpoint).toBe("https://api.test.example");

    await page.getByRole("button", { name: /Personal practice/ }).click();
    await page.getByLabel("Username").fill("ada");
    await page.getByLabel("Password").fill("wrong");
    await page.getByRole("button", { name: "Sign in", exact: true }).click();
    await page.getByText("Invalid username or password").waitFor();
    await page.getByLabel("Password").fill(kPassword);
    await page.getByRole("button", { name: "Sign in", exact: true }).click();
    await page.getByTestId("home").waitFor();
    await page.getByRole("heading", { name: "Welcome, Ada" }).waitFor();
    await done(page);
  });

  it("packs: a download shows its time, a refused sign-in asks for the password and retries, removal asks first", async () => {
    const bridge = new ScriptedBridge().signIn();
    bridge.tokenValid = false;
    let release: () => void = () => {};
    const held = new Promise<void>((r) => (release = r));
    const page = await open(bridge, "packs", "/packs");
    await page.getByRole("row", { name: /Use of English/ }).waitFor();
    await page.getByRole("row", { name: /Mathematics/ }).getByRole("button", { name: "Download" }).click();
    const dialog = page.getByRole("dialog", { name: "Sign in again" });
    await dialog.getByLabel("Password").fill("nope");
    await dialog.getByRole("button", { name: "Sign in" }).click();
    await dialog.getByText("Invalid username or password").waitFor();
    // The retried download is held so that its busy line can be seen.
    bridge.on("download_pack", async () => {
      await held;
      bridge.downloaded("jamb:Mathematics");
      return bridge.packs[0]!;
    });
    await dialog.getByLabel("Password").fill(kPassword);
    await dialog.getByRole("button", { name: "Sign in" }).click();
    await page.getByRole("status").filter({ hasText: /Working… 0:0\d/ }).waitFor();
    release();
    const row = page.getByRole("row", { name: /Mathematics/ });
    await row.getByText("On this computer", { exact: true }).waitFor();
    expect(bridge.callsOf("reauth")).toEqual([{ password: "nope" }, { password: kPassword }]);
    expect(bridge.callsOf("download_pack")).toHaveLength(2);

    await row.getByRole("button", { name: "Remove" }).click();
    await page.getByRole("dialog", { name: "Remove Mathematics?" }).getByRole("button", { name: "Cancel" }).click();
    expect(bridge.callsOf("remove_pack")).toEqual([]);
    await row.getByRole("button", { name: "Remove" }).click();
    await page.getByRole("dialog", { name: "Remove Mathematics?" }).getByRole("button", { name: "Remove" }).click();
    await row.getByText("Not downloaded").waitFor();
    await done(page);
  });

  it("home with no packs says so and leads to Packs; with packs it offers an exam", async () => {
    const bridge = new ScriptedBridge().signIn();
    const page = await open(bridge, "home-no-packs", "/home");
    const none = page.getByTestId("no-packs");
    await none.getByText("No question packs are on this computer yet.", { exact: false }).waitFor();
    expect(await page.getByRole("button", { name: "Start an exam" }).count()).toBe(0);
    await screenshot(page, "home-no-packs");
    await none.getByRole("button", { name: "Go to Packs" }).click();
    await page.getByTestId("packs").waitFor();

    bridge.downloaded();
    await page.evaluate(() => (location.hash = "#/home"));
    await page.getByRole("button", { name: "Start an exam" }).waitFor();
    expect(await none.count()).toBe(0);
    await done(page);
  });

  it("exam set-up with no packs leads to Packs", async () => {
    const bridge = new ScriptedBridge().signIn();
    const page = await open(bridge, "exam-no-packs", "/exam/new");
    await page.getByTestId("no-packs").getByRole("link", { name: "Go to Packs" }).click();
    await page.getByTestId("packs").waitFor();
    await done(page);
  });

  it("exam: set-up refusals are the program's words; the paper is written from the keyboard and submitted", async () => {
    const bridge = new ScriptedBridge().signIn().downloaded();
    const page = await open(bridge, "exam", "/exam/new");
    await page.getByTestId("exam-setup").waitFor();
    await page.getByRole("button", { name: "Start exam" }).click();
    await page.getByText("Pick at least one subject.").waitFor();
    await page.getByLabel("Mathematics").check();
    // Put right, the failure goes.
    expect(await page.getByText("Pick at least one subject.").count()).toBe(0);
    await page.getByRole("button", { name: "Start exam" }).click();

    await page.getByTestId("exam").waitFor();
    await page.locator(".question-text .katex").first().waitFor();
    await page.keyboard.press("a");
    await page.keyboard.press("n");
    await page.getByText("What is the area of the triangle").waitFor();
    const picture = page.locator("img.question-image");
    await expect.poll(() => picture.evaluate((img: HTMLImageElement) => img.naturalWidth)).toBeGreaterThan(0);
    await page.keyboard.press("b");
    await page.getByRole("button", { name: "Question 3" }).click();
    await page.getByText("2 of 3 answered").waitFor();
    await expect.poll(() => bridge.callsOf("exam_answer").length).toBe(2);
    expect(bridge.callsOf("exam_answer")).toEqual([
      { sessionId: "s-1", questionId: "q1", option: 0, typed: null, current: 0 },
      { sessionId: "s-1", questionId: "q2", option: 1, typed: null, current: 1 },
    ]);

    await page.getByRole("button", { name: "Submit", exact: true }).click();
    const confirm = page.getByRole("dialog", { name: "Submit your exam?" });
    await confirm.getByText("You answered 2 of 3 questions").waitFor();
    await confirm.getByRole("button", { name: "Submit now" }).click();
    await page.getByTestId("result").waitFor();
    await page.getByText("33 of 100").waitFor();
    await page.getByText("Keep practising. You'll get there.").waitFor();
    await page.locator(".correction").nth(2).waitFor();
    await page.getByRole("button", { name: "Print" }).click();
    await expect.poll(() => bridge.callsOf("print_window").length).toBe(1);

    await page.getByRole("link", { name: "Past results" }).click();
    await page.getByTestId("results").getByText("33 of 100").click();
    await page.getByTestId("result").waitFor();
    expect(page.url()).toContain("#/result/s-1");
    await done(page);
  });

  it("exam: an open exam is resumed where it was, and time-up waits for the program's submission", async () => {
    const bridge = new ScriptedBridge().signIn().downloaded();
    await bridge.answer("exam_start", JSON.stringify({ config: { surface: "me", exam: "jamb", subjects: ["Mathematics"], year: null, withTheory: false } }));
    const session = bridge.sessions.get("s-1")!;
    session.current = 1;
    session.answers = { q1: 0 };
    session.remainingSec = 400;
    const page = await open(bridge, "resume");
    await page.getByTestId("open-exam").getByText("1 of 3 answered").waitFor();
    await page.getByRole("button", { name: "Go on with the exam" }).click();
    await page.getByText("What is the area of the triangle").waitFor();
    await expect.poll(() => page.getByTestId("timer").getAttribute("class")).toContain("warning");

    // The program's answer says the time is up; its timekeeper submits a moment later.
    bridge.on("exam_answer", () => ({ remainingSec: 0, timeUp: true }));
    let submitted = false;
    bridge.on("exam_result", () => {
      if (submitted) {
        session.status = "auto_submitted";
        session.result = { bySubject: [], total: 40, outOf: 100, correct: 1, wrong: 0, unanswered: 2, theoryPending: 0, corrections: [] };
      }
      return structuredClone(session);
    });
    await page.keyboard.press("c");
    await page.getByText("Time's up. Your exam is being submitted.").waitFor();
    submitted = true;
    await page.getByTestId("result").getByText("40 of 100").waitFor();
    expect(bridge.callsOf("exam_submit")).toEqual([]);
    await done(page);
  });

  it("exam on a short window: failures show beside their control, a grid move shows the question, a lost picture says so", async () => {
    const bridge = new ScriptedBridge().signIn().downloaded();
    // The second question's picture is not on this computer.
    bridge.on("exam_question", (a) => {
      const q = kQuestions.find((x) => x.id === a.questionId)!;
      const imageUrl = q.imageUrl && `${harness().origin}/assets/not-on-this-computer.svg`;
      return { id: q.id, subject: q.subject, kind: q.kind, text: q.text, options: q.options, imageUrl };
    });
    bridge.on("exam_answer", () => {
      throw "database is locked";
    });
    bridge.on("exam_submit", () => {
      throw "The exam could not be saved: disk full";
    });
    await bridge.answer("exam_start", JSON.stringify({ config: { surface: "me", exam: "jamb", subjects: ["Mathematics"], year: null, withTheory: false } }));
    const page = await open(bridge, "exam-short-window", "/exam", { width: 1024, height: 560 });

    await page.locator(".question-text .katex").first().waitFor();
    const question = page.getByTestId("question");
    await page.getByRole("button", { name: "Question 2", exact: true }).click();
    await question.getByText("Picture not available").waitFor();
    expect(await page.getByRole("img", { name: "Question picture" }).count()).toBe(0);
    expect(await inSight(question)).toBe(true);

    await page.getByRole("button", { name: "Question 3", exact: true }).click();
    await question.getByText("Evaluate").waitFor();
    await page.getByRole("radio").last().click();
    const alert = page.getByRole("alert");
    // A store's text is put in words, with the text itself behind "Details".
    await question.getByRole("alert").getByText(kSomethingWrongText).waitFor();
    await question.getByRole("alert").getByText("Details", { exact: true }).click();
    await question.getByRole("alert").getByText("database is locked").waitFor();
    await screenshot(page, "exam-answer-failed");
    expect(await inSight(alert)).toBe(true);

    const submit = page.getByRole("button", { name: "Submit", exact: true });
    await submit.click();
    await page.getByRole("dialog").getByRole("button", { name: "Submit now" }).click();
    await alert.getByText("The exam could not be saved: disk full").waitFor();
    await screenshot(page, "exam-submit-failed");
    expect(await alert.count()).toBe(1);
    expect(await inSight(alert)).toBe(true);
    expect(await question.getByRole("alert").count()).toBe(0);
    expect(await submit.isEnabled()).toBe(true);
    // The lost picture's answer is the page's only complaint.
    expect(pageProblems(page)).toEqual(["Failed to load resource: the server responded with a status of 404 (Not Found)"]);
    await page.context().close();
  });

  it("account: what waits is shown, sent on request with its report, and signing out warns of unsent results", async () => {
    const bridge = new ScriptedBridge().signIn();
    bridge.sync = { ...bridge.sync, resultsWaiting: 2 };
    const page = await open(bridge, "account", "/account");
    await page.getByTestId("results-waiting").getByText("2 results waiting").waitFor();
    await page.getByRole("button", { name: "Sign out" }).click();
    const warn = page.getByRole("dialog", { name: "Sign out of this computer?" });
    await warn.getByText("2 results have not been sent to Zelto yet.", { exact: false }).waitFor();
    await warn.getByRole("button", { name: "Cancel" }).click();

    bridge.tokenValid = false;
    await page.getByRole("button", { name: "Send now" }).click();
    await page.getByRole("dialog", { name: "Sign in again" }).getByRole("button", { name: "Cancel" }).click();
    await page.getByText("NEEDS_PASSWORD").waitFor();
    bridge.tokenValid = true;
    await page.getByRole("button", { name: "Send now" }).click();
    await page.getByText("2 results sent.").waitFor();
    await page.getByTestId("results-waiting").getByText("No results waiting").waitFor();

    await page.getByRole("button", { name: "Sign out" }).click();
    await page.getByRole("dialog", { name: "Sign out of this computer?" }).getByRole("button", { name: "Sign out" }).click();
    await page.getByTestId("welcome").waitFor();
    await done(page);
  });

  it("admin lock: the PIN rule is the program's, setting a PIN turns the lock on, and Lock now locks", async () => {
    const bridge = new ScriptedBridge().signIn();
    const page = await open(bridge, "lock-settings", "/settings");
    await page.getByRole("button", { name: "Turn the lock on" }).click();
    await page.getByText("Set a PIN first.").waitFor();
    await page.getByLabel("New PIN").fill("12a4");
    await page.getByLabel("The PIN again").fill("12a5");
    await page.getByText("The two PINs differ.").waitFor();
    await page.getByLabel("The PIN again").fill("12a4");
    await page.getByRole("button", { name: "Set PIN" }).click();
    await page.getByText("The PIN is 4 digits.").waitFor();
    await page.getByLabel("New PIN").fill("4826");
    await page.getByLabel("The PIN again").fill("4826");
    await page.getByRole("button", { name: "Set PIN" }).click();
    await page.getByTestId("lock-state").getByText("The lock is on.").waitFor();
    // The lock the failure was about is on now: the failure goes.
    expect(await page.getByText("Set a PIN first.").count()).toBe(0);
    await page.getByRole("main").getByRole("button", { name: "Lock now" }).click();
    await page.getByTestId("lock-screen").waitFor();
    await page.keyboard.type("4826");
    await page.getByTestId("settings").waitFor();
    await done(page);
  });

  it("updates and help: no update, an update whose install fails, and links opened outside", async () => {
    const bridge = new ScriptedBridge().signIn();
    const page = await open(bridge, "help", "/help");
    await page.getByRole("button", { name: "Check for updates" }).click();
    await page.getByText("Zelto is up to date.").waitFor();
    bridge.on("check_update", () => ({ version: "0.4.0", notes: "Faster packs." }));
    bridge.on("install_update", () => {
      throw "the signature of the download does not match";
    });
    await page.getByRole("button", { name: "Check for updates" }).click();
    await page.getByText("Zelto 0.4.0 is available.").waitFor();
    await page.getByRole("button", { name: "Install and restart" }).click();
    await page.getByRole("dialog").getByRole("button", { name: "Install and restart" }).click();
    await page.getByRole("alert").getByText(kSomethingWrongText).waitFor();
    await page.getByRole("alert").getByText("Details", { exact: true }).click();
    await page.getByText("the signature of the download does not match").waitFor();
    await page.getByRole("button", { name: "Zelto student website" }).click();
    await expect.poll(() => bridge.callsOf("open_external")).toEqual([{ url: "https://zelto.ng" }]);
    await done(page);
  });
});
