import { describe, expect, it } from "vitest";
import { bandMessage, counted, formatCountdown, formatDate, formatDateTime, formatTimeOrDate, minutesUsed, ordinal, timerLevel, wholeMinutes } from "../../src/shared/format";
import { openExamFrom, remainingSeconds, withRemaining } from "../../src/shared/exam";
import type { SessionView } from "../../src/shared/types";

describe("formatCountdown", () => {
  it.each([
    [0, "0:00"],
    [-4, "0:00"],
    [0.2, "0:01"],
    [59, "0:59"],
    [600, "10:00"],
    [3599, "59:59"],
    [3600, "1:00:00"],
    [14400, "4:00:00"],
    [5405.5, "1:30:06"],
  ])("%d s reads %s", (seconds, text) => {
    expect(formatCountdown(seconds)).toBe(text);
  });

  it("warns from 600 s and is urgent from 300 s", () => {
    expect([601, 600, 301, 300, 0].map(timerLevel)).toEqual(["normal", "warning", "warning", "urgent", "urgent"]);
  });
});

describe("remainingSeconds", () => {
  const view = { id: "s1", questions: [], answers: {}, typed: {}, current: 0, durationSec: 100, remainingSec: 100, status: "in_progress" } as unknown as SessionView;

  it("counts down on the browser clock from loadedAt and stops at 0", () => {
    const exam = openExamFrom(view, 1_000_000);
    expect(remainingSeconds(exam, 1_000_000)).toBe(100);
    expect(remainingSeconds(exam, 1_030_000)).toBe(70);
    expect(remainingSeconds(exam, 1_200_000)).toBe(0);
  });

  it("is 0 once the exam is not in progress", () => {
    expect(remainingSeconds(openExamFrom({ ...view, status: "submitted" }, 0), 0)).toBe(0);
  });

  it("never shows more than the figure or the paper's time, even for a clock read before it arrived", () => {
    const exam = openExamFrom(view, 1_000_000);
    expect(remainingSeconds(exam, 999_200)).toBe(100);
    expect(remainingSeconds({ ...exam, remainingSec: 100.4 }, 1_000_000)).toBe(100);
  });

  it.each([
    // 10 s on the browser's clock the countdown shows 90 s; the server's figure then stands,
    // except a rise of at most 2 s.
    ["a lower figure", 80, 80],
    ["a rise of 2 s, kept steady", 92, 90],
    ["a rise of more than 2 s", 95, 95],
  ])("takes the server's figure: %s", (_what, figure, shown) => {
    const exam = openExamFrom(view, 1_000_000);
    expect(remainingSeconds(withRemaining(exam, figure, 1_010_000), 1_010_000)).toBe(shown);
  });

  it("a browser clock that jumped ahead is set right by the next figure", () => {
    const exam = openExamFrom(view, 1_000_000);
    // The clock jumps 10 minutes: the countdown would show 0, but the centre still grants 98 s.
    const jumped = 1_000_000 + 600_000;
    expect(remainingSeconds(exam, jumped)).toBe(0);
    expect(remainingSeconds(withRemaining(exam, 98, jumped), jumped + 1000)).toBe(97);
  });
});

describe("result texts", () => {
  it.each([
    [1, "1st"], [2, "2nd"], [3, "3rd"], [4, "4th"], [11, "11th"], [12, "12th"], [13, "13th"],
    [21, "21st"], [22, "22nd"], [101, "101st"], [111, "111th"], [112, "112th"],
  ])("ordinal %d is %s", (n, text) => {
    expect(ordinal(n)).toBe(text);
  });

  it.each([
    [70, 100, "Excellent work!"],
    [69, 100, "Good effort. Keep going."],
    [50, 100, "Good effort. Keep going."],
    [49, 100, "Keep practising. You'll get there."],
    [0, 0, "Keep practising. You'll get there."],
  ])("%d of %d gives its band", (total, outOf, text) => {
    expect(bandMessage(total, outOf)).toBe(text);
  });

  it("counts at least one minute used", () => {
    expect(minutesUsed("2025-01-01T10:00:00+00:00", "2025-01-01T10:00:20+00:00")).toBe(1);
    expect(minutesUsed("2025-01-01T10:00:00+00:00", "2025-01-01T10:42:40+00:00")).toBe(43);
  });
});

describe("counted", () => {
  it.each([
    [0, "result", undefined, "No results"],
    [1, "result", undefined, "1 result"],
    [2, "result", undefined, "2 results"],
    [1, "theory answer", undefined, "1 theory answer"],
    [3, "person", "people", "3 people"],
  ])("%d %s reads as it does in a sentence", (n, one, many, text) => {
    expect(counted(n, one, many)).toBe(text);
  });
});

describe("wholeMinutes", () => {
  it("rounds to the nearest minute and never shows less than 1, as the result's minutes used", () => {
    expect([0, 2, 89, 90, 600].map(wholeMinutes)).toEqual([1, 1, 1, 2, 10]);
    expect(minutesUsed("2026-12-26T10:00:00Z", "2026-12-26T10:00:02Z")).toBe(wholeMinutes(2));
  });
});

describe("dates", () => {
  const at = (y: number, m: number, d: number, h = 9, min = 0, s = 0) => new Date(y, m - 1, d, h, min, s);
  // [what is shown, now, whether its year is written]
  it.each([
    ["Dec 26 of last year, on Jan 4", at(2026, 12, 26), at(2027, 1, 4), true],
    ["Dec 31, half a minute before the new year", at(2027, 12, 31, 23, 59), at(2027, 12, 31, 23, 59, 30), false],
    ["Dec 31, half a minute into the new year", at(2027, 12, 31, 23, 59), at(2028, 1, 1, 0, 0, 30), true],
    ["a leap day, that day", at(2028, 2, 29), at(2028, 2, 29, 12), false],
    ["a date after 2038-01-19", at(2038, 1, 20), at(2038, 1, 20, 12), false],
    ["next year's date", at(2028, 1, 2), at(2027, 12, 31), true],
  ])("%s: the year is written only when it is not this year", (_, shown, now, withYear) => {
    const year = String(shown.getFullYear());
    for (const text of [formatDate(shown.toISOString(), now), formatDateTime(shown.toISOString(), now)]) {
      expect(text.includes(year)).toBe(withYear);
      expect(text).toContain(String(shown.getDate()));
    }
  });

  it("gives a time of another day its date, and today's its time alone", () => {
    const now = at(2027, 1, 4, 9);
    expect(formatTimeOrDate(at(2027, 1, 4, 8, 30).toISOString(), now)).not.toMatch(/Jan|2027/);
    expect(formatTimeOrDate(at(2026, 12, 31, 16).toISOString(), now)).toMatch(/Dec.*31.*2026|31.*Dec.*2026/);
  });

  it("shows a text that is no date as it came", () => {
    expect([formatDate("soon", at(2027, 1, 4)), formatDateTime(null), formatTimeOrDate("later")]).toEqual(["soon", "", "later"]);
  });
});
