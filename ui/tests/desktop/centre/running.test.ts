import { describe, expect, it } from "vitest";
import { answersHanded, controlClock, kWindowSizes, pageProblems, screenshot, useWindows } from "../harness";
import { boardRow, CentreBridge, centreResult, liveRow } from "./centre-bridge";
import { kLiveEveryMs } from "../../../src/desktop/centre/Live";
import { kSomethingWrongText } from "../../../src/shared/failure-text";
import { kCompetitionsEveryMs } from "../../../src/desktop/centre/Competitions";
import { kBoardEveryMs } from "../../../src/desktop/centre/Board";

const { open } = useWindows("centre-");

describe("the live board", () => {
  it("refreshes on its own and ends a learner's exam only after a confirmation", async () => {
    const bridge = new CentreBridge().setUp();
    bridge.liveRows = [liveRow(1, "Chiamaka Eze", "JAMB · 2023"), liveRow(2, "Tunde Bello", null)];
    const page = await open(bridge, "live", "/centre/live");
    await controlClock(page);
    await expect.poll(() => page.getByTestId("live-summary").innerText()).toBe("2 signed in · 1 writing");
    const first = page.getByTestId("live-row").first();
    expect(await first.innerText()).toContain("12 of 40");
    expect(await first.innerText()).toContain("25:01");
    bridge.liveRows = [...bridge.liveRows, liveRow(3, "Yemi Ade", "Competition: Mock 1")];
    await answersHanded(page);
    await page.clock.runFor(kLiveEveryMs);
    await expect.poll(() => page.getByTestId("live-row").count()).toBe(3);

    await first.getByRole("button", { name: "End exam" }).click();
    await page.getByRole("dialog").getByText("Their exam (JAMB · 2023) is submitted now").waitFor();
    await page.getByRole("dialog").getByRole("button", { name: "Cancel" }).click();
    expect(bridge.callsOf("end_learner")).toEqual([]);
    await first.getByRole("button", { name: "End exam" }).click();
    await page.getByRole("dialog").getByRole("button", { name: "End the exam" }).click();
    await page.getByText("Chiamaka Eze is signed out and their exam is submitted.").waitFor();
    expect(bridge.callsOf("end_learner")).toEqual([{ seatId: "seat-1" }]);
    await expect.poll(() => page.getByTestId("live-row").count()).toBe(2);
    expect(pageProblems(page)).toEqual([]);
    await page.context().close();
  });

  it("shows the whole device and address and the exam's subjects, and the whole row from a learner's name", async () => {
    const subjects = ["Use of English", "Mathematics", "Physics", "Chemistry"];
    for (const size of kWindowSizes) {
      const bridge = new CentreBridge().setUp();
      bridge.liveRows = [
        { ...liveRow(1, "Oluwaseun Adebayo-Okonkwo", "JAMB · 2023"), machine: "Windows computer at 192.168.100.123", subjects },
        { ...liveRow(2, "Tunde Bello", null), machine: "iPhone/iPad at 10.0.0.7" },
        { ...liveRow(3, "Chiamaka Nwosu", "Competition: Mock 1"), subjects },
      ];
      const page = await open(bridge, `live-whole-${size.width}`, "/centre/live", size);
      const rows = page.getByTestId("live-row");
      await expect.poll(() => rows.count()).toBe(3);
      await page.evaluate(() => document.fonts.ready);
      const devices = rows.getByTestId("live-device");
      expect(await devices.allInnerTexts()).toEqual(["Windows computer at 192.168.100.123", "iPhone/iPad at 10.0.0.7", "Android phone at 192.168.1.43"]);
      // Nothing of the device text is hidden, in its own box or by its cell.
      for (const device of await devices.all()) {
        expect(await device.evaluate((e) => [e, e.parentElement!].map((b) => [b.scrollWidth - b.clientWidth, b.scrollHeight - b.clientHeight]))).toEqual([[0, 0], [0, 0]]);
      }
      const first = rows.first();
      // An ordinary name has the room it needs; the subjects are shortened, whole on hover.
      const name = rows.nth(2).getByRole("button", { name: "Chiamaka Nwosu" });
      expect(await name.evaluate((e) => e.scrollWidth <= e.clientWidth)).toBe(true);
      const short = first.getByTestId("live-subjects");
      expect((await short.locator("[aria-hidden=true]").allTextContents()).join("")).toBe("English + 3");
      // However narrow, how many more subjects there are stays in sight.
      const more = await short.locator(".live-subjects-more").evaluate((e) => [e.scrollWidth <= e.clientWidth, e.getBoundingClientRect().right <= e.closest("td")!.getBoundingClientRect().right]);
      expect(more).toEqual([true, true]);
      expect(await short.evaluate((e) => e.parentElement!.title)).toBe(`JAMB · 2023\n${subjects.join(", ")}`);
      // Every text the table cuts to fit is whole on hover (its cell's title) and to a screen reader.
      const cut = await rows.evaluateAll((trs) =>
        trs.flatMap((tr) =>
          [...tr.querySelectorAll<HTMLElement>("td *")]
            .filter((e) => e.children.length === 0 && e.scrollWidth > e.clientWidth)
            .map((e) => ({ text: e.textContent!, hover: e.closest("td")!.title.includes(e.textContent!) })),
        ),
      );
      expect(cut.filter((c) => !c.hover)).toEqual([]);
      const spoken = await page.getByTestId("live-table").ariaSnapshot();
      for (const c of cut) expect(spoken).toContain(c.text);
      await screenshot(page, `centre-live-whole-${size.width}`);

      await first.getByRole("button", { name: "Oluwaseun Adebayo-Okonkwo" }).click();
      const detail = page.getByTestId("live-detail");
      for (const text of ["oluwaseun.adebayo-okonkwo", "Windows computer at 192.168.100.123", "JAMB · 2023", subjects.join(", "), "12 of 40", "25:01"]) {
        expect(await detail.innerText()).toContain(text);
      }
      expect(await detail.evaluate((e) => [...e.querySelectorAll("dd")].every((d) => d.scrollWidth <= d.clientWidth))).toBe(true);
      await screenshot(page, `centre-live-detail-${size.width}`);
      await page.keyboard.press("Escape");
      await expect.poll(() => detail.count()).toBe(0);

      // The row itself opens it too; ending from there asks first, as from the row.
      await rows.nth(1).getByText("iPhone/iPad at 10.0.0.7").click();
      await page.getByRole("dialog").getByRole("button", { name: "Sign out" }).click();
      await page.getByRole("dialog").getByText("They are signed out of iPhone/iPad at 10.0.0.7.").waitFor();
      await page.getByRole("dialog").getByRole("button", { name: "Cancel" }).click();
      expect(bridge.callsOf("end_learner")).toEqual([]);
      expect(pageProblems(page)).toEqual([]);
      await page.context().close();
    }
  });

  it("counts each learner's last-seen time to each answer, and draws nothing between answers or for an answer that changed nothing", async () => {
    const bridge = new CentreBridge().setUp();
    const page = await open(bridge, "live-ago", "/centre/live");
    await controlClock(page);
    const now = () => page.evaluate(() => Date.now());
    // The board's first answer is drawn before the clock stops: a page still starting when it
    // stops asks nothing until the test moves it.
    await page.getByText("Asking who is signed in…").waitFor({ state: "detached" });
    // Time stands still but for runFor, so an answer is drawn at the instant it was asked.
    await page.clock.pauseAt((await now()) + 1000);
    // The next ask, and its answer handled by the page.
    const nextAnswer = async () => {
      await answersHanded(page);
      const asked = bridge.callsOf("live").length;
      await page.clock.runFor(kLiveEveryMs);
      await expect.poll(() => bridge.callsOf("live").length).toBe(asked + 1);
      await answersHanded(page);
    };
    let lastSeen = (await now()) - 2000;
    bridge.liveRows = [{ ...liveRow(1, "Chiamaka Eze", "JAMB"), lastSeen: new Date(lastSeen).toISOString() }];
    await nextAnswer();
    const ago = page.getByTestId("live-row").first().locator("td").nth(5);
    await expect.poll(() => ago.innerText()).toMatch(/^\d+ s ago$/);

    // Every change of the page from here on, with the clock and the last-seen words at that moment.
    await page.evaluate(() => {
      const w = window as unknown as { drawn: { at: number; ago: string }[] };
      w.drawn = [];
      const cell = () => document.querySelector('[data-testid="live-row"] td:nth-child(6)')?.textContent ?? "";
      new MutationObserver(() => w.drawn.push({ at: Date.now(), ago: cell() })).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
    });
    const drawn = () => page.evaluate(() => (window as unknown as { drawn: { at: number; ago: string }[] }).drawn);
    const seconds = (at: number) => `${Math.round((at - lastSeen) / 1000)} s ago`;

    for (let answers = 1; answers <= 3; answers++) await nextAnswer();
    const seen = await drawn();
    // One change per answer, in which the words are counted to that answer's time.
    expect(seen.map((d) => d.ago)).toEqual(seen.map((d) => seconds(d.at)));
    expect(seen.length).toBe(3);

    lastSeen = await now();
    bridge.liveRows = [{ ...bridge.liveRows[0]!, lastSeen: new Date(lastSeen).toISOString() }];
    await nextAnswer();
    const fresh = (await drawn()).at(-1)!;
    expect(fresh.ago).toBe(seconds(fresh.at));
    expect(Number.parseInt(fresh.ago, 10)).toBeLessThanOrEqual(kLiveEveryMs / 1000);

    // Seen long ago and not writing: an answer, and the frame's own status answers, change no word.
    bridge.liveRows = [{ ...liveRow(1, "Chiamaka Eze", null), lastSeen: new Date(lastSeen - 10 * 60_000).toISOString() }];
    await nextAnswer();
    expect(await ago.innerText()).toBe("10 min ago");
    const before = (await drawn()).length;
    for (let answers = 1; answers <= 4; answers++) await nextAnswer();
    expect((await drawn()).length).toBe(before);
    await page.context().close();
  });

  it("shows a refused end as the command words it", async () => {
    const bridge = new CentreBridge().setUp();
    bridge.liveRows = [liveRow(1, "Chiamaka Eze", "JAMB")];
    bridge.on("end_learner", () => {
      throw "database is locked";
    });
    const page = await open(bridge, "live-refused", "/centre/live");
    await page.getByRole("button", { name: "End exam" }).click();
    await page.getByRole("dialog").getByRole("button", { name: "End the exam" }).click();
    await page.getByText(kSomethingWrongText).waitFor();
    await page.context().close();
  });
});

describe("the competitions page", () => {
  it("makes, starts and ends a competition with confirmations, and shows the command's refusals as worded", async () => {
    const bridge = new CentreBridge().setUp();
    const page = await open(bridge, "competitions", "/centre/competitions");
    await controlClock(page);
    await page.getByText("No competitions yet.").waitFor();
    await page.getByRole("button", { name: "New competition" }).click();
    const form = page.getByTestId("competition-create");
    await form.getByRole("button", { name: "Make the competition" }).click();
    await page.getByText("Give the competition a name.").waitFor();
    await form.getByLabel("Name").fill("  Mock 1 ");
    await form.getByLabel("Exam").selectOption("waec");
    // The fake catalogue offers JAMB packs only: WAEC has no subject to pick.
    await form.getByText("No WAEC pack is downloaded on this computer.").waitFor();
    await form.getByLabel("Exam").selectOption("jamb");
    await form.getByLabel("Mathematics").check();
    await form.getByLabel("Use of English").check();
    await form.getByLabel("Year").selectOption("2023");
    await form.getByLabel("SS3A").check();
    await form.getByRole("button", { name: "Make the competition" }).click();
    const card = page.getByTestId("competition");
    await card.waitFor();
    expect(bridge.callsOf("competition_create").at(-1)).toEqual({
      input: { name: "  Mock 1 ", exam: "jamb", subjects: ["Mathematics", "Use of English"], year: "2023", classes: ["SS3A"] },
    });
    expect(await card.innerText()).toContain("JAMB · Mathematics, Use of English · 2023 · 80 questions · 30 min · SS3A");
    expect(await card.getByTestId("competition-counts").innerText()).toMatch(/0\s*done\s*0\s*writing\s*1\s*eligible/);

    await card.getByRole("button", { name: "Start" }).click();
    await page.getByRole("dialog").getByRole("button", { name: "Start" }).click();
    await expect.poll(() => card.getByTestId("competition-status").innerText()).toBe("Open");
    expect(await card.getByRole("button", { name: "Delete" }).count()).toBe(0);

    bridge.on("competition_start", () => {
      throw "This competition has already started.";
    });
    bridge.boards[0]!.competition.status = "ready";
    await answersHanded(page);
    await page.clock.runFor(kCompetitionsEveryMs);
    await expect.poll(() => card.getByTestId("competition-status").innerText()).toBe("Not started");
    await card.getByRole("button", { name: "Start" }).click();
    await page.getByRole("dialog").getByRole("button", { name: "Start" }).click();
    await card.getByText("This competition has already started.").waitFor();

    await card.getByRole("button", { name: "Delete" }).click();
    await page.getByRole("dialog").getByRole("button", { name: "Cancel" }).click();
    expect(bridge.callsOf("competition_delete")).toEqual([]);
    await card.getByRole("button", { name: "End" }).click();
    await page.getByRole("dialog").getByRole("button", { name: "End" }).click();
    await expect.poll(() => card.getByTestId("competition-status").innerText()).toBe("Ended");
    expect(pageProblems(page)).toEqual([]);
    await page.context().close();
  });

  it("shows the leaderboard large in the window's frame, refreshed on its own", async () => {
    const bridge = new CentreBridge().setUp();
    await bridge.answer("competition_create", JSON.stringify({ input: { name: "Mock 1", exam: "jamb", subjects: ["Mathematics"], year: null, classes: [] } }));
    const board = bridge.boards[0]!;
    board.competition.status = "open";
    board.rows = [boardRow(1, "Chiamaka Eze", 82), boardRow(null, "Tunde Bello", 0, true)];
    board.done = 1;
    board.writing = 1;
    const page = await open(bridge, "board", "/centre/competitions/comp-1");
    await controlClock(page);
    await expect.poll(() => page.getByTestId("board-row").allInnerTexts()).toEqual([
      "1\tChiamaka Eze\tSS3A\t82/100 (82%)\t21 min",
      "\tTunde Bello\tSS3A\tWriting: 17 of 40\t",
    ]);
    const size = await page.getByTestId("board-row").first().locator("td").nth(1).evaluate((td) => parseFloat(getComputedStyle(td).fontSize));
    expect(size).toBeGreaterThanOrEqual(24);
    // The navigation stays, with the board under Competitions.
    const here = page.getByRole("navigation", { name: "Pages" }).locator("[aria-current=page]");
    expect(await here.innerText()).toBe("Competitions");
    board.rows = [boardRow(1, "Tunde Bello", 90), boardRow(2, "Chiamaka Eze", 82)];
    await answersHanded(page);
    await page.clock.runFor(kBoardEveryMs);
    await expect.poll(() => page.getByTestId("board-row").first().innerText()).toContain("Tunde Bello");
    await page.context().close();
  });

  it("shows a board that is gone as the command words it", async () => {
    const page = await open(new CentreBridge().setUp(), "board-refused", "/centre/competitions/nope");
    await page.getByText("That competition is not on this computer.").waitFor();
    await page.context().close();
  });
});

describe("the centre's results page", () => {
  it("lists results newest first and exports them as CSV", async () => {
    const bridge = new CentreBridge().setUp();
    bridge.centreResults = [
      centreResult(2, 'Ada "Ace" Obi, Jr', [{ name: "Mathematics", score: 70 }, { name: "Use of English", score: 60 }], "Mock 1"),
      centreResult(1, "=HYPERLINK(1)", [{ name: "Physics", score: 40 }]),
    ];
    const page = await open(bridge, "results", "/centre/results");
    await expect.poll(() => page.getByTestId("result-row").count()).toBe(2);
    expect(await page.getByTestId("result-row").first().innerText()).toContain("Competition: Mock 1");
    await page.getByRole("button", { name: "Export CSV" }).click();
    await page.getByText("2 results saved as CSV.").waitFor();
    const saved = bridge.callsOf("save_text_file")[0] as { suggestedName: string; contents: string };
    expect(saved.suggestedName).toMatch(/^centre-results-\d{4}-\d\d-\d\d\.csv$/);
    expect(saved.contents.split("\r\n")).toEqual([
      "Date,Learner,Username,Exam,Year,Subjects,Score,Out of,Minutes,Competition,Sent to Zelto",
      '2026-12-26T12:00:00+00:00,"Ada ""Ace"" Obi, Jr","ada.""ace"".obi,.jr",JAMB,2023,Mathematics: 70; Use of English: 60,65,100,25,Mock 1,yes',
      "2026-12-26T11:00:00+00:00,'=HYPERLINK(1),'=hyperlink(1),JAMB,2023,Physics: 40,40,100,25,,no",
      "",
    ]);
    await page.context().close();
  });

  it("shows a failed export as the command words it", async () => {
    const bridge = new CentreBridge().setUp();
    bridge.centreResults = [centreResult(1, "Ada Obi", [{ name: "Physics", score: 40 }])];
    bridge.on("save_text_file", () => {
      throw "Permission denied";
    });
    const page = await open(bridge, "results-refused", "/centre/results");
    await page.getByRole("button", { name: "Export CSV" }).click();
    await page.getByText("Permission denied").waitFor();
    await page.context().close();
  });
});
