// Browsers older than the module scripts: the no-module variant on its own, and the boot card of
// a browser that can run neither variant.
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { expect, test } from "vitest";
import { kPhone } from "./browser";
import { kDistDir } from "./fake-centre";
import { screen, signIn, startPractice, until, useLearnerBrowser } from "./steps";

const learner = useLearnerBrowser();

// Built-ins that browsers of 2019 lack, and those that came after the ones the no-module variant is for.
const k2019Lacks: [string, string][] = [
  ["String.prototype", "matchAll"],
  ["String.prototype", "replaceAll"],
  ["Array.prototype", "at"],
  ["Array.prototype", "findLast"],
  ["Object", "hasOwn"],
  ["Promise", "allSettled"],
  ["Promise", "any"],
  ["window", "structuredClone"],
];
const kOlderLack: [string, string][] = [
  ...k2019Lacks,
  ["Array.prototype", "includes"],
  ["Array.prototype", "flat"],
  ["Array.prototype", "flatMap"],
  ["Object", "values"],
  ["Object", "entries"],
  ["Object", "fromEntries"],
  ["Object", "getOwnPropertyDescriptors"],
  ["String.prototype", "padStart"],
  ["String.prototype", "padEnd"],
  ["String.prototype", "trimStart"],
  ["String.prototype", "trimEnd"],
  ["Promise.prototype", "finally"],
  ["window", "queueMicrotask"],
  ["window", "fetch"],
];

/**
 * A page without the built-ins `lacking`; when `legacy`, its entry page carries only the
 * no-module scripts.
 */
async function pageLacking(lacking: [string, string][], legacy: boolean): Promise<{ page: Page; scripts: string[] }> {
  const context = await learner.browser().newContext(kPhone);
  await context.addInitScript((names: [string, string][]) => {
    for (const [owner, name] of names) {
      const target = owner.split(".").reduce<Record<string, unknown>>((o, key) => o[key] as Record<string, unknown>, window as never);
      delete target[name];
    }
  }, lacking);
  // As a browser without module scripts reads the page: the module set gone, the other run.
  await context.route("**/*", async (route) => {
    if (!legacy || route.request().resourceType() !== "document") return route.continue();
    const reply = await route.fetch();
    const html = (await reply.text())
      .replace(/<script type="module"[^>]*>[\s\S]*?<\/script>/g, "")
      .replace(/<script nomodule/g, "<script");
    expect(html).not.toContain('<script type="module"');
    await route.fulfill({ response: reply, body: html });
  });
  const page = await context.newPage();
  const scripts: string[] = [];
  page.on("request", (r) => void (r.resourceType() === "script" && scripts.push(new URL(r.url()).pathname)));
  return { page, scripts };
}

test.each([
  { variant: "no-module", lacking: kOlderLack, legacy: true, file: /^\/app\/[\w-]+-legacy-[\w-]+\.js$/ },
  { variant: "module", lacking: k2019Lacks, legacy: false, file: /^\/app\/(?![\w-]+-legacy-)[\w-]+\.js$/ },
])("the $variant variant alone signs in, writes an exam with a formula and submits it", async ({ lacking, legacy, file }) => {
  const centre = await learner.centre({ firstSubject: "Mathematics" });
  const { page, scripts } = await pageLacking(lacking, legacy);
  const errors: string[] = [];
  page.on("pageerror", (e) => errors.push(e.message));
  await page.goto(`${centre.url}/`);
  await page.waitForURL("**/learn/sign-in");
  await signIn(page);
  await startPractice(page, ["Mathematics"]);
  await page.locator(".question-text .katex").first().waitFor();
  await page.getByRole("radio").first().click();
  await until(() => centre.calls("POST", /\/answer$/).length === 1, "the answer");
  await page.getByRole("button", { name: "Submit", exact: true }).click();
  await page.getByRole("dialog").getByRole("button", { name: "Submit now" }).click();
  await page.getByTestId("score").waitFor();
  if (legacy) await screen(page, "legacy-result");
  expect(errors).toEqual([]);
  expect(scripts.length).toBeGreaterThan(0);
  expect(scripts.filter((path) => !file.test(path))).toEqual([]);
});

test("a browser that runs neither script set is told so, not left starting", async () => {
  const centre = await learner.centre();
  const context = await learner.browser().newContext(kPhone);
  // Every script refused stands for a browser that can parse none of them.
  await context.route(/\/app\/.*\.js$/, (route) => route.abort());
  const page = await context.newPage();
  await page.clock.install();
  await page.goto(`${centre.url}/`);
  const boot = page.locator("#boot");
  await boot.getByText("Starting…").waitFor();
  await page.clock.runFor(4000);
  expect(await boot.textContent()).toContain("Starting…");
  await page.clock.runFor(2000);
  await boot.getByText("This browser can’t run the Zelto app. Update it, or use another phone or computer.").waitFor();
  await screen(page, "boot-cannot-run");
});

test("every style taken from a CSS variable has its plain value just before, for browsers without them", () => {
  const app = join(kDistDir, "app");
  const css = readdirSync(app)
    .filter((name) => /^learner-.*\.css$/.test(name))
    .map((name) => readFileSync(join(app, name), "utf8"))
    .join("\n");
  const declarations = css.split(/[{}]/).flatMap((block) => block.split(";"));
  const property = (d: string | undefined) => d?.slice(0, d.indexOf(":")).trim();
  const bare = declarations.filter(
    (d, i) =>
      d.includes("var(--") &&
      !d.trim().startsWith("--") &&
      (property(declarations[i - 1]) !== property(d) || declarations[i - 1]!.includes("var(")),
  );
  expect(declarations.filter((d) => d.includes("var(--")).length).toBeGreaterThan(10);
  expect(bare).toEqual([]);
});
