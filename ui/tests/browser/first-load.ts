// The learner app's first load in a fresh browser profile at a phone's size: what it transfers
// until the sign-in form can be used, and how long that takes.
import type { Browser } from "playwright-core";
import { kPhone } from "./browser";

export interface FirstLoad {
  /** Bytes of every response complete when the form became usable, headers included. */
  bytes: number;
  /** Milliseconds from the start of navigation to the usable form. */
  ms: number;
  /** Addresses of those responses. */
  urls: string[];
}

/** Opens `url` in a new profile, its CPU slowed `cpuSlowdown` times. */
export async function firstLoad(browser: Browser, url: string, cpuSlowdown = 1): Promise<FirstLoad> {
  const context = await browser.newContext(kPhone);
  try {
    const page = await context.newPage();
    if (cpuSlowdown !== 1) {
      const cdp = await context.newCDPSession(page);
      await cdp.send("Emulation.setCPUThrottlingRate", { rate: cpuSlowdown });
    }
    // Marks the moment the username field and the PIN pad are both on the page.
    await page.addInitScript(() => {
      const w = window as unknown as { __usableAt?: number };
      const observer = new MutationObserver(() => {
        if (!document.querySelector("input[name=username]") || !document.querySelector("[data-testid=pin-pad] button"))
          return;
        w.__usableAt = performance.now();
        observer.disconnect();
      });
      observer.observe(document, { childList: true, subtree: true });
    });
    await page.goto(url);
    await page.waitForFunction(() => (window as unknown as { __usableAt?: number }).__usableAt !== undefined);
    return await page.evaluate(() => {
      const at = (window as unknown as { __usableAt: number }).__usableAt;
      const entries = [
        ...performance.getEntriesByType("navigation"),
        ...performance.getEntriesByType("resource"),
      ] as PerformanceResourceTiming[];
      const done = entries.filter((e) => e.responseEnd <= at);
      return { ms: at, bytes: done.reduce((n, e) => n + e.transferSize, 0), urls: done.map((e) => e.name) };
    });
  } finally {
    await context.close();
  }
}
