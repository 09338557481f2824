// The learner web app in a real browser against the real centre program (centre.ts), serving its
// embedded build of this app.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Browser, Response } from "playwright-core";
import { afterAll, beforeAll, expect, test } from "vitest";
import { launchBrowser } from "../browser/browser";
import { kPin, kSubject, kUsername, startCentre, stopCentre, typePin, type Centre } from "./centre";

let browser: Browser;
let centre: Centre;

beforeAll(async () => {
  browser = await launchBrowser();
  centre = await startCentre();
});

afterAll(async () => {
  await browser?.close();
  if (centre) {
    const code = await stopCentre(centre);
    if (code !== 0) throw new Error(`the centre exited with ${code}:\n${centre.stderr()}`);
  }
});

test("a seat's learner signs in at the real centre, answers a practice question, submits and sees the result", async () => {
  const page = await (await browser.newContext()).newPage();
  const responses: Response[] = [];
  page.on("response", (r) => responses.push(r));
  await page.goto(`${centre.url}/`);
  await page.waitForURL("**/learn/sign-in");

  await page.getByLabel("Username").fill(kUsername);
  await typePin(page, kPin);
  await page.waitForURL(/\/learn$/);
  await expect.poll(() => page.textContent("h1")).toBe("Hello, Ada");
  await page.getByText("Welcome to Unity College.").waitFor();

  // The practice set-up fetches the formula renderer, a part of the app of its own.
  const renderer = page.waitForResponse(async (r) => r.url().includes("/app/") && (await r.text()).includes("KaTeX"));
  await page.getByRole("link", { name: "Start practice" }).click();
  expect((await renderer).status()).toBe(200);
  await page.getByLabel(kSubject).check();
  expect(await page.locator("select[name=year]").inputValue()).toBe("2019");
  await page.getByRole("button", { name: "Start exam" }).click();
  await page.waitForURL("**/learn/exam");
  await page.getByText(`Question 1 of 3 · ${kSubject}`).waitFor();
  await page.locator(".question-text").getByText(/^Question eng-\d$/).waitFor();

  // Every seeded question's right answer is its option "two".
  const right = page.getByRole("radio", { name: /two$/ });
  await right.click();
  await expect.poll(() => right.getAttribute("aria-checked")).toBe("true");
  await page.getByText("1 of 3 answered").waitFor();

  await page.getByRole("button", { name: "Submit", exact: true }).click();
  const dialog = page.getByRole("dialog");
  await dialog.getByText("You answered 1 of 3 questions", { exact: false }).waitFor();
  await dialog.getByText("2 unanswered. Once you submit, you can't come back to this exam.").waitFor();
  await dialog.getByRole("button", { name: "Submit now" }).click();

  await page.waitForURL("**/learn/result");
  const score = page.getByTestId("score");
  await score.getByRole("heading", { name: "JAMB 2019" }).waitFor();
  await score.getByText("1 right · 0 wrong · 2 not answered", { exact: false }).waitFor();
  const corrections = page.locator("[data-testid=corrections] > li");
  expect(await corrections.count()).toBe(3);
  expect(await page.locator("[data-testid=corrections] .status").allTextContents()).toEqual(
    expect.arrayContaining(["Correct", "Not answered", "Not answered"]),
  );
  const total = (await score.locator(".big").textContent()) ?? "";
  expect(total).toMatch(/^\d+ of \d+$/);

  // The finished exam is among the past ones and opens again from there.
  await page.getByRole("link", { name: "Past exams" }).click();
  await page.getByTestId("results").getByText(total).click();
  await page.getByTestId("corrections").waitFor();

  await page.getByRole("button", { name: "Sign out" }).click();
  await page.waitForURL("**/learn/sign-in");
  expect(await page.getByLabel("Username").inputValue()).toBe(kUsername);

  // Every part of the app came from the program's table, the hashed ones kept for good.
  const parts = responses.filter((r) => new URL(r.url()).pathname.startsWith("/app/"));
  expect(parts.map((r) => r.url()).filter((url) => /\.js$/.test(url)).length).toBeGreaterThanOrEqual(2);
  for (const r of parts) {
    expect([r.url(), r.status(), r.headers()["cache-control"]]).toEqual([r.url(), 200, "public, max-age=31536000, immutable"]);
  }
  const entry = responses.find((r) => r.request().resourceType() === "document")!;
  expect(entry.headers()["cache-control"]).toBe("no-cache");
});

test("a centre killed mid-exam and started again: the learner signs in again and every chosen answer is in the store", async () => {
  const folder = mkdtempSync(join(tmpdir(), "zelto-restart-"));
  const first = await startCentre({ folder, port: 0 });
  const port = Number(new URL(first.url).port);
  let again: Centre | undefined;
  try {
    const page = await (await browser.newContext()).newPage();
    await page.goto(`${first.url}/`);
    await page.waitForURL("**/learn/sign-in");
    await page.getByLabel("Username").fill(kUsername);
    await typePin(page, kPin);
    await page.waitForURL(/\/learn$/);
    await page.getByRole("link", { name: "Start practice" }).click();
    await page.getByLabel(kSubject).check();
    await page.getByRole("button", { name: "Start exam" }).click();
    await page.waitForURL("**/learn/exam");
    const right = page.getByRole("radio", { name: /two$/ });
    await right.click();
    await page.getByText("1 of 3 answered").waitFor();
    await expect.poll(() => page.getByTestId("unsaved").count()).toBe(0);

    // The program dies; the learner goes on to the question fetched ahead and answers it.
    const died = new Promise((resolve) => first.process.on("exit", resolve));
    first.process.kill("SIGKILL");
    await died;
    await page.getByRole("button", { name: "Next" }).click();
    await page.getByText("Question 2 of 3", { exact: false }).waitFor();
    await right.click();
    await page.getByText("1 answer not saved yet.", { exact: false }).waitFor();

    // Started again, it has forgotten every sign-in: the page asks for one, then sends what waited.
    again = await startCentre({ folder, port });
    await page.waitForURL("**/learn/sign-in");
    await typePin(page, kPin);
    await page.waitForURL(/\/learn$/);
    const stored = () =>
      page.evaluate(async () => {
        const token = sessionStorage.getItem("zelto.learner.token") ?? "";
        const reply = await fetch("/api/session", { headers: { authorization: `Bearer ${token}` } });
        const view = (await reply.json()) as { answers: Record<string, number> } | null;
        return view ? Object.keys(view.answers).length : -1;
      });
    await expect.poll(stored, { timeout: 20_000 }).toBe(2);
    expect(await page.evaluate(() => localStorage.getItem("zelto.exam.outbox"))).toBeNull();
  } finally {
    if (again) {
      const code = await stopCentre(again);
      if (code !== 0) throw new Error(`the centre exited with ${code}:\n${again.stderr()}`);
    }
    rmSync(folder, { recursive: true, force: true });
  }
});

test("the entry page's module and no-module scripts come from the program's table, kept for good", async () => {
  const entry = await fetch(`${centre.url}/`);
  expect(entry.headers.get("cache-control")).toBe("no-cache");
  const scripts = [...(await entry.text()).matchAll(/(?:src|data-src)="(\/app\/[^"]+\.js)"/g)].map((m) => m[1]!);
  expect(scripts.filter((path) => path.includes("-legacy-")).length).toBeGreaterThanOrEqual(2);
  expect(scripts.filter((path) => !path.includes("-legacy-")).length).toBeGreaterThanOrEqual(1);
  for (const path of scripts) {
    const reply = await fetch(`${centre.url}${path}`);
    expect([path, reply.status, reply.headers.get("content-type"), reply.headers.get("cache-control")]).toEqual([
      path,
      200,
      "text/javascript",
      "public, max-age=31536000, immutable",
    ]);
  }
});
