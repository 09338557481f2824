import { describe, expect, it } from "vitest";
import { pageProblems, screenshot, useWindows } from "../harness";
import { joinText, kWebsitePasswordHint } from "../../../src/desktop/centre/slips";
import { CentreBridge, kLanAddress, seat } from "./centre-bridge";

const { open } = useWindows("centre-");

describe("the seats page", () => {
  it("gives seats in bulk after the username check, and keeps the slips until they are saved", async () => {
    const bridge = new CentreBridge().setUp();
    const page = await open(bridge, "seats", "/centre/seats");
    await expect.poll(() => page.getByTestId("seat-summary").innerText()).toBe("4 seats · 1 given · 3 free");
    await page.getByRole("button", { name: "Give seats to learners" }).click();
    await page.getByLabel("Learners").fill("Tunde Bello\nAdaeze Okafor, adaeze.o, SS3 Science\nChiamaka Again, chiamaka.eze\n\nYemi Ade, x");
    await page.getByRole("button", { name: "Read the list" }).click();
    await page.getByText("4 learners but only 3 free seats. Remove some learners first.").waitFor();
    const rows = page.getByTestId("assign-row");
    expect(await rows.nth(0).getByLabel("Username").inputValue()).toBe("tunde.bello");
    // A class's whole name is in sight in its box.
    const className = rows.nth(1).getByLabel("Class");
    expect(await className.inputValue()).toBe("SS3 Science");
    expect(await className.evaluate((e: HTMLInputElement) => e.scrollWidth <= e.clientWidth)).toBe(true);
    await page.getByRole("button", { name: "Check usernames" }).click();
    await expect.poll(() => page.getByTestId("assign-check").allInnerTexts()).toEqual([
      "New account",
      "New account",
      "This username already holds a seat.",
      "A username has 3 to 30 letters, digits, dots or underscores.",
    ]);
    expect(await page.getByRole("button", { name: "Give 4 seats" }).isDisabled()).toBe(true);
    await rows.nth(2).getByRole("button", { name: "Remove" }).click();
    await rows.nth(2).getByLabel("Username").fill("yemi.ade");
    await page.getByRole("button", { name: "Check usernames" }).click();
    await expect.poll(() => page.getByTestId("assign-check").nth(2).innerText()).toBe("New account");
    expect(bridge.callsOf("username_check").map((a) => a.username)).toEqual(["tunde.bello", "adaeze.o", "chiamaka.eze", "x", "yemi.ade"]);
    await page.getByRole("button", { name: "Give 3 seats" }).click();

    const slips = page.getByTestId("slips");
    await slips.waitFor();
    expect(bridge.callsOf("assign_seats")).toEqual([
      {
        rows: [
          { seatId: "seat-2", fullName: "Tunde Bello", username: "tunde.bello", className: null },
          { seatId: "seat-3", fullName: "Adaeze Okafor", username: "adaeze.o", className: "SS3 Science" },
          { seatId: "seat-4", fullName: "Yemi Ade", username: "yemi.ade", className: null },
        ],
      },
    ]);
    expect(await slips.getByTestId("slip").count()).toBe(3);
    const slip = slips.getByTestId("slip").nth(1);
    expect(await slip.innerText()).toContain("pw-adaeze.o");
    // The centre's address stands with the PIN it asks for; the website's password apart from both.
    expect(await slip.getByTestId("slip-join").innerText()).toBe(joinText(kLanAddress));
    const website = slip.getByTestId("slip-website");
    expect(await website.innerText()).toContain("pw-adaeze.o");
    expect(await website.innerText()).not.toContain(kLanAddress);
    expect(await website.evaluate((e) => e.previousElementSibling?.getAttribute("data-testid"))).toBe("slip-join");
    const done = slips.getByRole("button", { name: "Done" });
    expect(await done.isDisabled()).toBe(true);
    // Leaving the page does not lose them: they come back with it.
    await page.evaluate(() => (location.hash = "#/centre/live"));
    await page.getByTestId("live").waitFor();
    await page.evaluate(() => (location.hash = "#/centre/seats"));
    await slips.waitFor();

    bridge.on("save_text_file", () => false);
    await slips.getByRole("button", { name: "Save as a text file" }).click();
    await expect.poll(() => bridge.callsOf("save_text_file").length).toBe(1);
    expect(await done.isDisabled()).toBe(true);
    bridge.on("save_text_file", () => true);
    await slips.getByRole("button", { name: "Save as a text file" }).click();
    await page.getByText("The slips are saved.").waitFor();
    const saved = bridge.callsOf("save_text_file").at(-1) as { suggestedName: string; contents: string };
    expect(saved.suggestedName).toMatch(/^seat-slips-\d{4}-\d\d-\d\d-\d{4}\.txt$/);
    const pins = (await slips.locator(".slip-pin").allInnerTexts()).map((p) => p.trim());
    for (const pin of pins) expect(saved.contents).toContain(`PIN: ${pin}`);
    expect(saved.contents).toContain("Seat 3: Adaeze Okafor (SS3 Science)\n  Username: adaeze.o");
    expect(saved.contents).toContain("Learners open http://192.168.1.20:8080");
    expect(await page.evaluate(() => JSON.stringify({ ...localStorage }) + JSON.stringify({ ...sessionStorage }))).toBe("{}{}");
    await done.click();
    await slips.waitFor({ state: "detached" });
    await expect.poll(() => page.getByTestId("seat-summary").innerText()).toBe("4 seats · 4 given · 0 free");
    expect(pageProblems(page)).toEqual([]);
    await page.context().close();
  });

  it("makes a new PIN with a website password, prints the slip, and sends a spelling request", async () => {
    const bridge = new CentreBridge().setUp();
    bridge.status = { ...bridge.status, online: false };
    const page = await open(bridge, "pin", "/centre/seats");
    const row = page.getByTestId("seat-row").first();
    await row.getByRole("button", { name: "New PIN" }).click();
    await page.getByLabel("Also a new password for the student website").check();
    await page.getByRole("button", { name: "Make a new PIN" }).click();
    const slips = page.getByTestId("slips");
    await slips.getByText("A new website password needs the internet").waitFor();
    expect(bridge.callsOf("reset_pin")).toEqual([{ seatId: "seat-1", website: true }]);
    // On paper: the slips alone, without the window's navigation, the seat list or the buttons.
    await page.emulateMedia({ media: "print" });
    expect(await slips.getByTestId("slip").isVisible()).toBe(true);
    for (const hidden of [page.getByTestId("seat-table"), page.getByRole("navigation"), slips.getByRole("button", { name: "Print" })])
      expect(await hidden.isVisible()).toBe(false);
    await page.emulateMedia({ media: "screen" });
    // Nothing is asked while the print dialog is open; a cancelled one keeps the slips.
    const done = slips.getByRole("button", { name: "Done" });
    let closeDialog = (_printed: boolean) => {};
    bridge.on("print_window", () => new Promise<boolean>((resolve) => (closeDialog = resolve)));
    await slips.getByRole("button", { name: "Print" }).click();
    await expect.poll(() => bridge.callsOf("print_window").length).toBe(1);
    expect(await slips.getByText("Did the slips print?").count()).toBe(0);
    closeDialog(false);
    await slips.getByText("The print was cancelled.", { exact: false }).waitFor();
    expect(await slips.getByText("Did the slips print?").count()).toBe(0);
    expect(await done.isDisabled()).toBe(true);
    // Printed: the operator says whether the slips came out.
    bridge.on("print_window", () => true);
    await slips.getByRole("button", { name: "Print" }).click();
    await slips.getByText("Did the slips print?").waitFor();
    expect(await slips.getByText("The print was cancelled.", { exact: false }).count()).toBe(0);
    await screenshot(page, "centre-slips-did-they-print");
    expect(await done.isDisabled()).toBe(true);
    await slips.getByRole("button", { name: "No" }).click();
    expect(await done.isDisabled()).toBe(true);
    bridge.on("print_window", () => {
      throw "the print could not start";
    });
    await slips.getByRole("button", { name: "Print" }).click();
    await slips.getByRole("alert").waitFor();
    expect(await slips.getByText("Did the slips print?").count()).toBe(0);
    expect(await done.isDisabled()).toBe(true);
    bridge.on("print_window", () => true);
    await slips.getByRole("button", { name: "Print" }).click();
    await slips.getByRole("button", { name: "Yes, every slip printed" }).click();
    await page.getByText("The slips are printed.").waitFor();
    expect(bridge.callsOf("print_window")).toHaveLength(4);
    await done.click();

    await row.getByRole("button", { name: "Spelling" }).click();
    await page.getByLabel("Name as it should be").fill("Chiamaka Ezeh ");
    await page.getByRole("button", { name: "Send the request" }).click();
    await expect.poll(() => row.innerText()).toContain("Chiamaka Ezeh (pending)");
    expect(bridge.callsOf("request_spelling")).toEqual([{ seatId: "seat-1", newName: "Chiamaka Ezeh ", reason: null }]);
    await page.context().close();
  });

  it("prints slips on white, with usernames, PINs and passwords never broken inside a word", async () => {
    const bridge = new CentreBridge().setUp();
    const page = await open(bridge, "slips-paper", "/centre/seats");
    await page.getByRole("button", { name: "Give seats to learners" }).click();
    await page
      .getByLabel("Learners")
      .fill("Chiamaka Nwosu, chiamaka.nwosu\nOluwaseun Adebayo, oluwaseun.adebayo.okon\nIfeoma Long, abcdefghijklmnopqrstuvwxyz1234");
    await page.getByRole("button", { name: "Read the list" }).click();
    await page.getByRole("button", { name: "Check usernames" }).click();
    await page.getByRole("button", { name: "Give 3 seats" }).click();
    const slips = page.getByTestId("slips");
    await slips.waitFor();
    await slips.getByText(kWebsitePasswordHint).first().waitFor();

    // Each value's lines as drawn: a break is allowed only after a dot.
    const lines = () =>
      slips.locator(".slip-value").evaluateAll((values) =>
        values.map((el) => {
          const text = el.textContent ?? "";
          const range = document.createRange();
          const rows: string[] = [];
          let top: number | null = null;
          const node = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
          for (let n = node.nextNode(); n; n = node.nextNode()) {
            for (let i = 0; i < (n.textContent ?? "").length; i++) {
              range.setStart(n, i);
              range.setEnd(n, i + 1);
              const y = Math.round(range.getBoundingClientRect().top);
              if (top === null || Math.abs(y - top) > 2) rows.push("");
              top = y;
              rows[rows.length - 1] += n.textContent![i];
            }
          }
          return { text, rows, fits: el.scrollWidth <= el.clientWidth + 1 };
        }),
      );
    for (const media of ["screen", "print"] as const) {
      await page.emulateMedia({ media });
      const drawn = await lines();
      expect(drawn.length).toBeGreaterThan(6);
      for (const value of drawn) {
        expect(value.rows.join("")).toBe(value.text);
        for (const row of value.rows.slice(0, -1)) expect(row.endsWith(".")).toBe(true);
        expect(value.fits).toBe(true);
      }
    }
    const white = await page.evaluate(() =>
      [document.documentElement, document.body, document.querySelector(".slips-dialog")!].map((el) => getComputedStyle(el).backgroundColor),
    );
    expect(white).toEqual(["rgb(255, 255, 255)", "rgb(255, 255, 255)", "rgb(255, 255, 255)"]);
    await screenshot(page, "centre-slips-print");
    await page.emulateMedia({ media: "screen" });
    await screenshot(page, "centre-slips-screen");
    expect(pageProblems(page)).toEqual([]);
    await page.context().close();
  });

  it("shows the service's refusal of an assignment, and fetches seats when there are none", async () => {
    const bridge = new CentreBridge().setUp();
    const seats = bridge.seatList;
    bridge.seatList = [];
    const page = await open(bridge, "seats-refused", "/centre/seats");
    await page.getByText("No seats on this computer yet.", { exact: false }).waitFor();
    bridge.seatList = seats;
    await page.getByRole("button", { name: "Fetch the seats from Zelto" }).click();
    await expect.poll(() => page.getByTestId("seat-row").count()).toBe(4);
    expect(bridge.callsOf("check_in")).toHaveLength(1);

    bridge.on("assign_seats", () => {
      throw "CENTRE_ON_OTHER_DEVICE: This centre is linked to another computer.";
    });
    await page.getByRole("button", { name: "Give seats to learners" }).click();
    await page.getByLabel("Learners").fill("Tunde Bello");
    await page.getByRole("button", { name: "Read the list" }).click();
    await page.getByRole("button", { name: "Check usernames" }).click();
    await page.getByRole("button", { name: "Give 1 seat" }).click();
    await page.getByText("This centre is linked to another computer.").waitFor();
    expect(await page.getByTestId("slips").count()).toBe(0);
    await page.context().close();
  });

  it("draws a thousand seats as the teacher scrolls, and finds one by name", async () => {
    const bridge = new CentreBridge().setUp();
    bridge.seatList = Array.from({ length: 1000 }, (_, i) => seat(i + 1, { fullName: `Learner ${i + 1}`, username: `learner${i + 1}` }));
    const page = await open(bridge, "thousand", "/centre/seats");
    await page.getByTestId("seat-row").first().waitFor();
    expect(await page.getByTestId("seat-row").count()).toBeLessThan(60);
    await page.evaluate(() => window.scrollTo(0, document.body.scrollHeight));
    await page.getByTestId("seat-row").filter({ hasText: "learner1000" }).waitFor();
    await page.getByLabel("Find a seat").fill("Learner 777");
    await expect.poll(() => page.getByTestId("seat-row").allInnerTexts()).toEqual([expect.stringContaining("learner777")]);
    await page.context().close();
  });
});
