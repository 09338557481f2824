// The accessibility engine (axe-core) over what a page shows: WCAG 2.1 A and AA rules.
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import type { Page } from "playwright-core";

export const kAxeSource = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");
export const kWcagTags = ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa"];

interface Axe {
  run(
    context: Document,
    options: object,
  ): Promise<{ violations: { id: string; help: string; nodes: { target: string[] }[] }[] }>;
}

/** Runs in the page, once the engine is there: one line per violation, with its elements. */
export async function audit(tags: string[]): Promise<string[]> {
  const axe = (window as unknown as { axe: Axe }).axe;
  const results = await axe.run(document, { runOnly: { type: "tag", values: tags }, resultTypes: ["violations"] });
  return results.violations.map((v) => `${v.id}: ${v.help} [${v.nodes.map((n) => n.target.join(" ")).join(", ")}]`);
}

/** The violations on what `page` shows now; none is the goal. */
export async function accessibilityProblems(page: Page): Promise<string[]> {
  // Evaluated, not added as a script element, so that a page security policy does not refuse it.
  if (!(await page.evaluate(() => "axe" in window))) await page.evaluate(kAxeSource);
  return page.evaluate(audit, kWcagTags);
}
