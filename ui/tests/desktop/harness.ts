// Page tests of the desktop window: ui/dist served on 127.0.0.1 under the window's page security
// policy, opened in Debian's chromium at the window's size, with `window.__zelto` answered by a
// ScriptedBridge in this process. A failing test leaves a screenshot in test-results/.
import { readFileSync } from "node:fs";
import { mkdir, readFile } from "node:fs/promises";
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { extname, join, normalize } from "node:path";
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, expect, onTestFailed, onTestFinished } from "vitest";
import { accessibilityProblems } from "../accessibility";
import { followTestDate, launchChromium } from "../browser/browser";
import { kPicturePath, ScriptedBridge } from "./scripted-bridge";

export const kDistDir = join(import.meta.dirname, "..", "..", "dist");
const kConfigHeader = join(import.meta.dirname, "..", "..", "..", "desktop", "src", "config.h");
const kShotsDir = join(import.meta.dirname, "..", "..", "test-results");

export const kWindowSizes = [
  { width: 1280, height: 820 },
  { width: 1024, height: 680 },
] as const;

/** The program's page security policy, read from its configuration header. */
export function pagePolicy(): string {
  const header = readFileSync(kConfigHeader, "utf8");
  const at = header.indexOf("kPageSecurityPolicy =");
  const end = header.indexOf(";", header.indexOf('"', at));
  return [...header.slice(at, end).matchAll(/"((?:[^"\\]|\\.)*)"/g)].map((m) => m[1]).join("");
}

const kTypes: Record<string, string> = {
  ".html": "text/html",
  ".js": "text/javascript",
  ".css": "text/css",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".woff2": "font/woff2",
  ".woff": "font/woff",
  ".ttf": "font/ttf",
};

const kPicture = `<svg xmlns="http://www.w3.org/2000/svg" width="240" height="160" viewBox="0 0 240 160"><polygon points="20,140 180,140 20,20" fill="#e8eefc" stroke="#1c4fd8" stroke-width="3"/><text x="90" y="155" font-size="14">4 cm</text><text x="0" y="85" font-size="14">3 cm</text></svg>`;

/** ui/dist, with the page's policy on HTML, and one question picture under /assets/. */
export async function serveDist(): Promise<{ server: Server; origin: string }> {
  const policy = pagePolicy();
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url ?? "/", "http://x").pathname);
    if (path === kPicturePath) {
      res.writeHead(200, { "content-type": "image/svg+xml" });
      res.end(kPicture);
      return;
    }
    const file = normalize(join(kDistDir, path === "/" ? "index.html" : path));
    if (!file.startsWith(kDistDir)) {
      res.writeHead(404).end();
      return;
    }
    readFile(file).then(
      (body) => {
        const type = kTypes[extname(file)] ?? "application/octet-stream";
        const headers: Record<string, string> = { "content-type": type };
        if (type === "text/html") headers["content-security-policy"] = policy;
        res.writeHead(200, headers).end(body);
      },
      () => res.writeHead(404).end(),
    );
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address() as AddressInfo;
  return { server, origin: `http://127.0.0.1:${port}` };
}

export interface Harness {
  browser: Browser;
  origin: string;
  close(): Promise<void>;
}

export async function startHarness(): Promise<Harness> {
  const { server, origin } = await serveDist();
  const browser = await launchChromium();
  return {
    browser,
    origin,
    async close() {
      await browser.close();
      await new Promise((r) => server.close(r));
    },
  };
}

/** The window's page with `bridge` behind `window.__zelto`, at `path` ("/packs"). */
export async function openWindow(
  harness: Harness,
  bridge: ScriptedBridge,
  options: { path?: string; size?: { width: number; height: number }; page?: Page; now?: Date } = {},
): Promise<Page> {
  bridge.pictureOrigin = harness.origin;
  const page =
    options.page ?? (await (await followTestDate(await harness.browser.newContext({ viewport: options.size ?? kWindowSizes[0] }))).newPage());
  const problems: string[] = [];
  page.on("pageerror", (e) => problems.push(e.message));
  page.on("console", (m) => {
    if (m.type() === "error") problems.push(m.text());
  });
  (page as Page & { problems: string[] }).problems = problems;
  // Wherever a test ends is a screen of the window too.
  onTestFinished(async ({ task }) => {
    if (task.result?.state === "pass" && !page.isClosed())
      expect(await accessibilityProblems(page), "accessibility at the test's end").toEqual([]);
  });
  await page.exposeFunction("__zeltoScripted", (name: string, args: string) => bridge.answer(name, args));
  await page.addInitScript(() => {
    const scripted = (window as unknown as { __zeltoScripted: (n: string, a: string) => Promise<{ ok?: unknown; error?: string }> })
      .__zeltoScripted;
    const counts = { asked: 0, handed: 0 };
    Object.defineProperty(window, "__zeltoCalls", { value: counts });
    Object.defineProperty(window, "__zelto", {
      value: Object.freeze({
        invoke: async (name: string, args: unknown) => {
          counts.asked++;
          try {
            const reply = await scripted(name, JSON.stringify(args ?? {}));
            if ("error" in reply) throw reply.error;
            return reply.ok;
          } finally {
            counts.handed++;
          }
        },
      }),
    });
  });
  // A page that shows dates is opened at a set instant, so what it shows is the same on any day.
  if (options.now) await page.clock.install({ time: options.now });
  await page.goto(`${harness.origin}/index.html${options.path ? `#${options.path}` : ""}`);
  return page;
}

/**
 * Waits until no call of the page waits for its answer, so that what the page does with an answer
 * (draw it, set the timer of its next ask) is done before the test moves the page's clock.
 */
export async function answersHanded(page: Page): Promise<void> {
  await expect
    .poll(() =>
      page.evaluate(() => {
        const { asked, handed } = (window as unknown as { __zeltoCalls: { asked: number; handed: number } }).__zeltoCalls;
        return asked - handed;
      }),
    )
    .toBe(0);
}

/** Errors the page logged (a refused script or style, an exception). */
export function pageProblems(page: Page): string[] {
  return (page as Page & { problems?: string[] }).problems ?? [];
}

export async function screenshot(page: Page, name: string): Promise<string> {
  await mkdir(kShotsDir, { recursive: true });
  const path = join(kShotsDir, `${name}.png`);
  await page.screenshot({ path, fullPage: false });
  return path;
}

/** What the window shows, checked by the accessibility engine, then saved as `name`. */
export async function screen(page: Page, name: string): Promise<string> {
  expect(await accessibilityProblems(page), `accessibility of ${name}`).toEqual([]);
  return screenshot(page, name);
}

export type OpenWindowFor = (
  bridge: ScriptedBridge,
  name: string,
  path?: string,
  size?: { width: number; height: number },
  now?: Date,
) => Promise<Page>;

/** One chromium for a test file, and a window per test that leaves a screenshot
 *  failed-<prefix><name> when it fails. */
export function useWindows(prefix = ""): { open: OpenWindowFor; harness: () => Harness } {
  let harness: Harness;
  beforeAll(async () => {
    harness = await startHarness();
  });
  afterAll(async () => harness?.close());
  const open: OpenWindowFor = async (bridge, name, path, size, now) => {
    const page = await openWindow(harness, bridge, { path, size, now });
    onTestFailed(async () => {
      await screenshot(page, `failed-${prefix}${name}`).catch(() => undefined);
    });
    return page;
  };
  return { open, harness: () => harness };
}

/** An instant in the first days of a year, after the test fixtures' dates of the year before. */
export const kNewYear = new Date(2027, 0, 4, 9, 0, 0);

/** The dates and times of day the page shows that their box or its cell cuts (a date: a month's short name and a number). */
export function cutDates(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const date = /\b(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)\b.*\d|\d.*\b(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)\b|\d:\d\d\s?[AP]M/;
    const cut = (e: Element) => e.scrollWidth > e.clientWidth + 1 || e.scrollHeight > e.clientHeight + 1;
    return [...document.body.querySelectorAll("*")]
      .filter((e) => e.children.length === 0 && date.test(e.textContent ?? ""))
      .filter((e) => cut(e) || (e.parentElement !== null && cut(e.parentElement)))
      .map((e) => e.textContent ?? "");
  });
}

/** Puts the page's timers under the test's control (the page is loaded again under the clock). */
export async function controlClock(page: Page): Promise<void> {
  await page.clock.install();
  await page.reload();
}
