// The centre's Home on a teacher's arrival, and the results table with long texts, at both
// window sizes.
import { describe, expect, it } from "vitest";
import { kSomethingWrongText } from "../../../src/shared/failure-text";
import { kNewYear, kWindowSizes, pageProblems, screenshot, useWindows } from "../harness";
import { CentreBridge, centreResult, liveRow } from "./centre-bridge";

const { open } = useWindows("centre-");

describe("the centre's Home", () => {
  it("shows that the centre runs, who is signed in and writing, today's results and the join address, with their pages", async () => {
    for (const size of kWindowSizes) {
      const bridge = new CentreBridge().setUp();
      bridge.centre.firewallOk = false;
      bridge.liveRows = [liveRow(1, "Chiamaka Eze", "JAMB · 2023"), liveRow(2, "Tunde Bello", null), liveRow(3, "Yemi Ade", "Competition: Mock 1")];
      const today = centreResult(1, "Grace Etim", [{ name: "Physics", score: 50 }]);
      bridge.centreResults = [{ ...today, at: new Date().toISOString() }, centreResult(2, "Emeka Nwosu", [{ name: "Physics", score: 40 }])];
      const page = await open(bridge, `home-${size.width}`, "/home", size);
      const card = page.getByTestId("centre-today");
      await card.getByTestId("centre-running").waitFor();
      await expect.poll(() => card.getByTestId("today-signed-in").innerText()).toBe("3");
      expect(await card.getByTestId("today-writing").innerText()).toBe("2");
      await expect.poll(() => card.getByTestId("today-results").innerText()).toBe("1");
      await card.getByText("result today", { exact: true }).waitFor();
      expect(await page.getByTestId("home-join-address").innerText()).toBe(bridge.centre.address);
      await page.getByText("The firewall may keep learners out.", { exact: false }).waitFor();
      await screenshot(page, `screens/centre-home-${size.width}x${size.height}`);
      expect(await page.evaluate(() => document.documentElement.scrollWidth)).toBeLessThanOrEqual(size.width);

      await card.getByRole("link", { name: "Live board" }).click();
      await page.getByTestId("live").waitFor();
      await page.goBack();
      await page.getByTestId("centre-join").getByRole("link", { name: "Join and network" }).click();
      await page.getByTestId("network").waitFor();
      expect(pageProblems(page)).toEqual([]);
      await page.context().close();
    }
  });

  it("says why a count is missing when the program refuses it", async () => {
    const bridge = new CentreBridge().setUp();
    bridge.on("live", () => {
      throw "database is locked";
    });
    const page = await open(bridge, "home-refused", "/home");
    const today = page.getByTestId("centre-today");
    await today.getByText(kSomethingWrongText).waitFor();
    await today.getByText("Details", { exact: true }).click();
    await today.getByText("database is locked").waitFor();
    expect(await page.getByTestId("centre-running").count()).toBe(0);
    expect(await page.getByTestId("today-signed-in").innerText()).toBe("–");
    await page.context().close();
  });
});

describe("the centre's results table", () => {
  it("shows every column's whole text at both window sizes", async () => {
    for (const size of kWindowSizes) {
      const bridge = new CentreBridge().setUp();
      const four = [
        { name: "Use of English", score: 62 },
        { name: "Mathematics", score: 70 },
        { name: "Physics", score: 48 },
        { name: "Chemistry", score: 55 },
      ];
      bridge.centreResults = [
        centreResult(3, "Adaeze Okafor-Bello Chukwuemeka", four, "End of term mock for SS3"),
        { ...centreResult(2, "Tunde Bello", four), theoryPending: 12 },
        centreResult(1, "Yemi Ade", [{ name: "Physics", score: 40 }]),
      ];
      // Early in a year, so last year's results carry their year.
      const page = await open(bridge, `results-${size.width}`, "/centre/results", size, kNewYear);
      await expect.poll(() => page.getByTestId("result-row").count()).toBe(3);
      await page.evaluate(() => document.fonts.ready);
      await screenshot(page, `screens/centre-results-${size.width}x${size.height}`);
      const cut = await page.getByTestId("result-row").evaluateAll((rows) =>
        rows.flatMap((row) =>
          [...row.querySelectorAll("td, td > span")]
            .filter((el) => el.scrollWidth > el.clientWidth + 1 || el.scrollHeight > el.clientHeight + 1)
            .map((el) => el.textContent),
        ),
      );
      expect(cut).toEqual([]);
      const first = page.getByTestId("result-row").first();
      expect(await first.innerText()).toContain("Competition: End of term mock for SS3");
      expect(await first.innerText()).toContain("Chemistry 55");
      expect(await first.locator("td").first().innerText()).toMatch(/^Dec 26, 2026\n/);
      expect(await page.evaluate(() => document.documentElement.scrollWidth)).toBeLessThanOrEqual(size.width);
      await page.context().close();
    }
  });
});
