// The exam player on a four-subject JAMB paper at both window sizes: the map by subject, moving
// between subjects, Submit in view wherever the page is scrolled, and a skip note that leaves the
// buttons where they were.
import { describe, expect, it } from "vitest";
import type { Locator, Page } from "playwright-core";
import { inSight } from "../browser/browser";
import { kWindowSizes, pageProblems, screenshot, useWindows } from "./harness";
import { jambPaper, ScriptedBridge } from "./scripted-bridge";

const { open } = useWindows("player-");
const kSubjects = ["Use of English", "Mathematics", "Physics", "Chemistry"];

function fourSubjectExam(): ScriptedBridge {
  const bridge = new ScriptedBridge().signIn();
  bridge.paper = jambPaper(kSubjects);
  bridge.packs = kSubjects.map((subject) => ({
    id: `jamb:${subject}`,
    exam: "jamb",
    subject,
    years: "2019–2024",
    questions: 400,
    sizeMb: 1.2,
    status: "ready",
  }));
  void bridge.answer("exam_start", JSON.stringify({ config: { surface: "me", exam: "jamb", subjects: kSubjects, year: null, withTheory: false } }));
  return bridge;
}

/** Whole pixels: a scroll that ends between pixels moves the sticky bar by a fraction. */
const boxOf = async (target: Locator) => Object.values((await target.boundingBox())!).map(Math.round);

async function submitInSight(page: Page): Promise<boolean> {
  return inSight(page.getByRole("button", { name: "Submit", exact: true }));
}

describe("the corrections of a long paper", () => {
  for (const size of kWindowSizes) {
    it(`keep three-digit numbers inside the card and both tags of a right answer together at ${size.width} x ${size.height}`, async () => {
      const bridge = fourSubjectExam();
      const session = bridge.sessions.get("s-1")!;
      const right = bridge.paper[126]!;
      session.answers = { [right.id]: right.answer! };
      await bridge.answer("exam_submit", JSON.stringify({ sessionId: "s-1" }));
      const page = await open(bridge, `corrections-${size.width}`, "/result/s-1", size);
      const list = page.getByTestId("corrections");
      const row = list.locator(":scope > li").nth(126);
      await row.scrollIntoViewIfNeeded();
      await screenshot(page, `screens/corrections-long-${size.width}x${size.height}`);
      // The marker "127. " sits in the list's left padding, which is inside the card.
      const room = await list.evaluate((ol) => {
        const item = ol.children[126] as HTMLElement;
        const canvas = document.createElement("canvas").getContext("2d")!;
        canvas.font = getComputedStyle(item).font;
        return parseFloat(getComputedStyle(ol).paddingLeft) - canvas.measureText("127. ").width;
      });
      expect(room).toBeGreaterThan(0);
      const option = row.locator(".right-answer");
      const [line, yours, rightTag] = await Promise.all([option, option.getByText("your answer"), option.getByText("right answer")].map((l) => l.boundingBox()));
      expect(rightTag!.x + rightTag!.width).toBeGreaterThan(line!.x + line!.width - 12);
      expect(rightTag!.x - (yours!.x + yours!.width)).toBeLessThan(12);
      expect(pageProblems(page)).toEqual([]);
      await page.context().close();
    });
  }
});

describe("the exam player", () => {
  for (const size of kWindowSizes) {
    it(`groups a four-subject paper by subject and keeps Submit in view at ${size.width} x ${size.height}`, async () => {
      const bridge = fourSubjectExam();
      const page = await open(bridge, `four-subjects-${size.width}`, "/exam", size);
      await page.getByText("Use of English, question 1:").waitFor();
      await page.getByText("Question 1 of 180 · Use of English").waitFor();
      const sections = page.getByTestId("question-grid").locator(".map-subject");
      expect(await sections.locator(".map-subject-head").allInnerTexts()).toEqual([
        "Use of English\n0/60 answered",
        "Mathematics\n0/40 answered",
        "Physics\n0/40 answered",
        "Chemistry\n0/40 answered",
      ]);
      expect(await sections.nth(2).getByRole("button", { name: /^Question/ }).count()).toBe(40);
      await screenshot(page, `screens/exam-four-subjects-${size.width}x${size.height}`);
      expect(await submitInSight(page)).toBe(true);

      // Going to a subject from its heading, then answering there from the keyboard.
      await page.getByRole("button", { name: /^Physics/ }).click();
      await page.getByText("Question 101 of 180 · Physics").waitFor();
      await page.getByText("Physics, question 1:").waitFor();
      expect(await inSight(page.getByTestId("question"))).toBe(true);
      await page.keyboard.press("a");
      await sections.nth(2).getByText("1/40 answered").waitFor();
      await page.getByText("1 of 180 answered").waitFor();
      expect(await sections.nth(2).getAttribute("class")).toContain("current");
      await expect.poll(() => bridge.callsOf("exam_goto")).toEqual([{ sessionId: "s-1", index: 100 }]);

      // A question picked from the map: it and its subject's part of the map are both in view.
      await page.getByRole("button", { name: "Question 96", exact: true }).click();
      await page.getByText("Question 96 of 180 · Mathematics").waitFor();
      for (const shown of [
        page.getByTestId("question"),
        sections.nth(1).locator(".map-subject-head"),
        page.getByRole("button", { name: "Question 96", exact: true }),
      ])
        expect(await inSight(shown)).toBe(true);
      await screenshot(page, `screens/exam-map-pick-${size.width}x${size.height}`);
      await page.getByRole("button", { name: /^Physics/ }).click();
      await page.getByText("Question 101 of 180 · Physics").waitFor();

      // Submit stays on screen at the foot of the map as at the top of the page.
      await page.evaluate(() => window.scrollTo(0, document.body.scrollHeight));
      expect(await submitInSight(page)).toBe(true);
      await screenshot(page, `screens/exam-four-subjects-foot-${size.width}x${size.height}`);
      await page.evaluate(() => window.scrollTo(0, 0));
      expect(await submitInSight(page)).toBe(true);

      // The skip note moves none of the buttons, and they stay clickable beneath it.
      const next = page.getByRole("button", { name: "Next", exact: true });
      const before = await boxOf(next);
      await page.getByRole("button", { name: "Skip", exact: true }).click();
      await page.getByText("Question 102 of 180 · Physics").waitFor();
      await page.getByRole("button", { name: "Skip", exact: true }).click();
      const note = page.getByText("Skipped. It stays red until you answer it.");
      await note.waitFor();
      await screenshot(page, `screens/exam-skip-note-${size.width}x${size.height}`);
      expect(await boxOf(next)).toEqual(before);
      expect(await inSight(note)).toBe(true);
      for (const name of ["Previous", "Skip", "Next", "Submit"]) expect(await inSight(page.getByRole("button", { name, exact: true }))).toBe(true);
      await expect.poll(() => page.getByRole("button", { name: "Question 102", exact: true }).getAttribute("class")).toContain("skipped");

      await page.getByRole("button", { name: "Submit", exact: true }).click();
      await page.getByRole("dialog").getByText("You answered 1 of 180 questions").waitFor();
      expect(pageProblems(page)).toEqual([]);
      await page.context().close();
    });
  }
});
