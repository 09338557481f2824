// Every centre page at the window's two sizes with a day's worth of data: nothing runs off the
// side, and the screenshots in test-results/ show what a teacher sees.
import { describe, expect, it } from "vitest";
import { cutDates, kNewYear, kWindowSizes, pageProblems, screen, useWindows } from "../harness";
import { boardRow, CentreBridge, centreResult, liveRow, seat } from "./centre-bridge";
import type { Competition } from "../../../src/shared/types";

const { open } = useWindows("centre-");

function busyCentre(): CentreBridge {
  const bridge = new CentreBridge().setUp();
  const names = ["Chiamaka Eze", "Tunde Bello", "Adaeze Okafor", "Yemi Ade", "Ibrahim Musa", "Grace Etim", "Emeka Nwosu", "Funke Akindele"];
  bridge.seatList = Array.from({ length: 40 }, (_, i) =>
    i < names.length * 3 ? seat(i + 1, { fullName: `${names[i % names.length]}${i >= names.length ? ` ${Math.floor(i / names.length) + 1}` : ""}`, username: `learner${i + 1}`, className: i % 2 ? "SS3A" : "SS3B" }) : seat(i + 1),
  );
  bridge.seatList[2] = { ...bridge.seatList[2]!, spellingRequest: { newName: "Adaeze Okafor-Bello", status: "pending" } };
  bridge.liveRows = names.map((n, i) => ({ ...liveRow(i + 1, n, i % 3 === 2 ? null : i % 2 ? "Competition: Mock 1" : "JAMB · 2023"), remainingSec: i % 3 === 2 ? null : 200 + i * 400 }));
  // Signed in on the last day of the year before and not seen since: its day is shown.
  bridge.liveRows[2] = { ...bridge.liveRows[2]!, since: "2026-12-31T15:00:00+00:00", lastSeen: "2026-12-31T16:00:00+00:00" };
  const competition: Competition = { id: "comp-1", name: "Mock 1", exam: "jamb", subjects: ["Mathematics", "Use of English"], year: "2023", classes: ["SS3A"], questions: 80, durationSec: 3600, status: "open", createdAt: "2026-12-26T09:00:00+00:00", startedAt: "2026-12-26T09:05:00+00:00", endedAt: null };
  bridge.boards = [
    { competition, rows: [boardRow(1, "Chiamaka Eze", 88), boardRow(2, "Tunde Bello", 74), boardRow(3, "Adaeze Okafor", 61), boardRow(null, "Yemi Ade", 0, true)], done: 3, writing: 1, eligible: 12 },
    { competition: { ...competition, id: "comp-2", name: "Friday quiz", subjects: ["Physics"], classes: [], status: "ready", startedAt: null, questions: 40, durationSec: 1800 }, rows: [], done: 0, writing: 0, eligible: 24 },
  ];
  bridge.centreResults = names.map((n, i) => centreResult(i % 9, n, [{ name: "Mathematics", score: 40 + i * 6 }, { name: "Use of English", score: 55 + i * 3 }], i % 4 === 0 ? "Mock 1" : null));
  return bridge;
}

const kScreens: { name: string; path: string; ready: string; bridge: () => CentreBridge }[] = [
  { name: "account", path: "/centre/sign-in", ready: "centre-account", bridge: () => new CentreBridge() },
  { name: "setup", path: "/centre/setup", ready: "centre-setup", bridge: () => new CentreBridge().setUp().withSetupPending() },
  { name: "home", path: "/home", ready: "centre-today", bridge: busyCentre },
  { name: "network", path: "/centre/network", ready: "join-qr", bridge: busyCentre },
  { name: "seats", path: "/centre/seats", ready: "seat-table", bridge: busyCentre },
  { name: "live", path: "/centre/live", ready: "live-table", bridge: busyCentre },
  { name: "competitions", path: "/centre/competitions", ready: "competition", bridge: busyCentre },
  { name: "board", path: "/centre/competitions/comp-1", ready: "board-table", bridge: busyCentre },
  { name: "results", path: "/centre/results", ready: "results-table", bridge: busyCentre },
  { name: "details", path: "/centre/details", ready: "centre-details", bridge: busyCentre },
];

describe("the centre's pages at the window's sizes", () => {
  for (const shown of kScreens) {
    it(`${shown.name} fits the window`, async () => {
      for (const size of kWindowSizes) {
        // Early in a year, so that the fixtures' dates of the year before show their year.
        const page = await open(shown.bridge(), shown.name, shown.path, size, kNewYear);
        await page.getByTestId(shown.ready).first().waitFor();
        await page.evaluate(() => document.fonts.ready);
        await screen(page, `centre-${shown.name}-${size.width}`);
        expect(await page.evaluate(() => document.documentElement.scrollWidth)).toBeLessThanOrEqual(size.width);
        expect(await cutDates(page)).toEqual([]);
        expect(pageProblems(page)).toEqual([]);
        await page.context().close();
      }
    });
  }

  it("slips fit the window", async () => {
    for (const size of kWindowSizes) {
      const bridge = busyCentre();
      bridge.seatList = bridge.seatList.map((s, i) => (i >= 24 ? seat(i + 1) : s));
      const page = await open(bridge, "slips", "/centre/seats", size);
      await page.getByRole("button", { name: "Give seats to learners" }).click();
      await page.getByLabel("Learners").fill("Tunde Bello\nAdaeze Okafor, adaeze.o, SS3 Science\nYemi Ade\nIbrahim Musa\nGrace Etim, grace.etim, SS3A");
      await page.getByRole("button", { name: "Read the list" }).click();
      await page.getByRole("button", { name: "Check usernames" }).click();
      await screen(page, `centre-assign-${size.width}`);
      await page.getByRole("button", { name: "Give 5 seats" }).click();
      await page.getByTestId("slips").waitFor();
      await screen(page, `centre-slips-${size.width}`);
      bridge.on("print_window", () => false);
      await page.getByRole("button", { name: "Print" }).click();
      await page.getByText("The print was cancelled.", { exact: false }).waitFor();
      await screen(page, `centre-slips-cancelled-${size.width}`);
      await page.context().close();
    }
  });
});
