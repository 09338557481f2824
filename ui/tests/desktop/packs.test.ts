// The pack list's figures at both window sizes: the catalogue's questions and size before a
// download (data is paid by the megabyte), the size kept after it, each named for what it is,
// and a small pack that is not shown as empty.
import { expect, it } from "vitest";
import type { PackEntry } from "../../src/desktop/types";
import { kWindowSizes, pageProblems, screenshot, useWindows } from "./harness";
import { ScriptedBridge } from "./scripted-bridge";

const { open } = useWindows("packs-");

const pack = (subject: string, questions: number, sizeMb: number, status: string): PackEntry => ({
  id: `jamb:${subject}`,
  exam: "jamb",
  subject,
  years: "2019–2024",
  questions,
  sizeMb,
  status,
});

// Each row, and the questions and size it shows.
const kRows: [PackEntry, string, string][] = [
  [pack("Mathematics", 1240, 2.3, "download"), "1240", "2.3 MB\nto download"],
  [pack("Physics", 12, 0, "ready"), "12", "under 0.1 MB\non this computer"],
  [pack("Chemistry", 900, 0.1, "update"), "900", "0.1 MB\non this computer"],
  [pack("Biology", 0, 0, "download"), "–", "–"],
];

it.each(kWindowSizes)("packs show the catalogue's questions and size before a download at %o", async (size) => {
  const bridge = new ScriptedBridge().signIn();
  bridge.packs = kRows.map(([p]) => p);
  const page = await open(bridge, `figures-${size.width}`, "/packs", size);
  for (const [p, questions, mb] of kRows) {
    const cells = page.locator(`tr[data-pack="${p.id}"] td`);
    await cells.first().waitFor();
    expect([await cells.nth(2).innerText(), await cells.nth(3).innerText()], p.subject).toEqual([questions, mb]);
    // The years stand on one line: an inline box has a rectangle for each line it takes.
    expect(await cells.nth(1).innerText()).toBe("2019–2024");
    expect(await cells.nth(1).evaluate((td) => td.querySelector("span")!.getClientRects().length)).toBe(1);
  }
  await screenshot(page, `screens/packs-figures-${size.width}x${size.height}`);
  const [table, card] = await Promise.all([page.locator("table").boundingBox(), page.locator("section.card").boundingBox()]);
  expect(table!.x + table!.width).toBeLessThanOrEqual(card!.x + card!.width);
  expect(pageProblems(page)).toEqual([]);
  await page.context().close();
});
