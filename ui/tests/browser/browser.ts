// Debian's chromium driven by playwright-core; no browser download.
import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { chromium, type Browser, type BrowserContext, type BrowserContextOptions, type Locator } from "playwright-core";
import { kDistDir } from "./fake-centre";

export function chromiumPath(): string {
  try {
    return execFileSync("which", ["chromium"], { encoding: "utf8" }).trim();
  } catch {
    throw new Error("chromium is not on PATH: run scripts/install-deps");
  }
}

/** A phone-sized Android browser, as learners at a centre mostly use. */
export const kPhone: BrowserContextOptions = {
  viewport: { width: 390, height: 844 },
  userAgent:
    "Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/131.0.0.0 Mobile Safari/537.36",
  isMobile: true,
  hasTouch: true,
};

/**
 * Chromium for the tests. Under faketime (the suites' run at a date far from today) it is kept
 * out of the faked clock, under which it runs many times slower, and each of its contexts is
 * given the test process's date through `followTestDate` instead.
 */
export function launchChromium(): Promise<Browser> {
  const env = Object.fromEntries(Object.entries(process.env).filter(([k]) => k !== "LD_PRELOAD" && !k.startsWith("FAKETIME"))) as Record<string, string>;
  return chromium.launch({ executablePath: chromiumPath(), headless: true, env });
}

/** Gives a context the test process's date when faketime moved it; otherwise both have the real one. */
export async function followTestDate(context: BrowserContext): Promise<BrowserContext> {
  if (process.env.FAKETIME !== undefined) await context.clock.install({ time: Date.now() });
  return context;
}

export async function launchBrowser(): Promise<Browser> {
  if (!existsSync(join(kDistDir, "learner.html")))
    throw new Error("learner-dist/ is missing: run `npm run build` first");
  return launchChromium();
}

/**
 * Whether an element is on screen from its top (to its bottom when it fits)
 * and nothing, such as a sticky bar, covers it.
 */
export function inSight(target: Locator): Promise<boolean> {
  return target.evaluate((el) => {
    const box = el.getBoundingClientRect();
    const fits = box.height <= window.innerHeight;
    if (box.top < 0 || (fits && box.bottom > window.innerHeight)) return false;
    const x = box.left + box.width / 2;
    return [box.top + 1, fits ? box.bottom - 1 : box.top + 1].every((y) => {
      const hit = document.elementFromPoint(x, y);
      return hit !== null && el.contains(hit);
    });
  });
}
