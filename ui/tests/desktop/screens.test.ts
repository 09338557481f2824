// Every student page at both window sizes, with nothing the page logs as an error; the
// screenshots land in test-results/screens/ to be looked at.
import { afterAll, beforeAll, expect, it } from "vitest";
import { cutDates, kNewYear, kWindowSizes, openWindow, pageProblems, screen, startHarness, type Harness } from "./harness";
import { ScriptedBridge } from "./scripted-bridge";

let harness: Harness;
beforeAll(async () => {
  harness = await startHarness();
});
afterAll(async () => harness?.close());

function studentWithHistory(): ScriptedBridge {
  const bridge = new ScriptedBridge().signIn().downloaded();
  void bridge.answer("exam_start", JSON.stringify({ config: { surface: "me", exam: "jamb", subjects: ["Mathematics"], year: null, withTheory: false } }));
  const done = bridge.sessions.get("s-1")!;
  done.answers = { q1: 0, q2: 2 };
  void bridge.answer("exam_submit", JSON.stringify({ sessionId: "s-1" }));
  bridge.sync = { ...bridge.sync, activity: [{ at: "2026-12-26T09:00:00+00:00", text: "Downloaded 3 questions for Mathematics." }] };
  return bridge;
}

const kScreens: [string, string | undefined, () => ScriptedBridge, string][] = [
  ["welcome", undefined, () => new ScriptedBridge(), "welcome"],
  ["sign-in", "/sign-in", () => new ScriptedBridge(), "sign-in"],
  ["home", "/home", studentWithHistory, "home"],
  ["exam-setup", "/exam/new", studentWithHistory, "exam-setup"],
  ["exam-setup-no-packs", "/exam/new", () => new ScriptedBridge().signIn(), "no-packs"],
  [
    "exam",
    "/exam",
    () => {
      const bridge = studentWithHistory();
      void bridge.answer("exam_start", JSON.stringify({ config: { surface: "me", exam: "jamb", subjects: ["Mathematics"], year: null, withTheory: false } }));
      return bridge;
    },
    "exam",
  ],
  ["result", "/result/s-1", studentWithHistory, "result"],
  ["results", "/results", studentWithHistory, "results"],
  ["packs", "/packs", studentWithHistory, "packs"],
  ["account", "/account", studentWithHistory, "account"],
  ["settings", "/settings", studentWithHistory, "settings"],
  ["help", "/help", studentWithHistory, "help"],
  [
    "locked",
    undefined,
    () => {
      const bridge = studentWithHistory();
      bridge.status = { ...bridge.status, adminLockOn: true, locked: true };
      bridge.adminPin = "1234";
      return bridge;
    },
    "lock-screen",
  ],
];

it.each(kScreens)("%s draws at both window sizes", async (name, path, make, testId) => {
  for (const size of kWindowSizes) {
    // Early in a year, so that the fixtures' dates of the year before show their year.
    const page = await openWindow(harness, make(), { path, size, now: kNewYear });
    await page.getByTestId(testId).waitFor();
    await page.evaluate(() => document.fonts.ready);
    await page.waitForTimeout(150);
    await screen(page, `screens/${name}-${size.width}x${size.height}`);
    expect(await cutDates(page)).toEqual([]);
    expect(pageProblems(page)).toEqual([]);
    await page.context().close();
  }
});
