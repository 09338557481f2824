// One chromium for a test file, and a window per test that leaves a screenshot when it fails.
import { afterAll, beforeAll, onTestFailed } from "vitest";
import type { Page } from "playwright-core";
import { openWindow, startHarness, type Harness } from "../harness";
import type { ScriptedBridge } from "../scripted-bridge";

export function useWindows(): (bridge: ScriptedBridge, name: string, path?: string, size?: { width: number; height: number }) => Promise<Page> {
  let harness: Harness;
  beforeAll(async () => {
    harness = await startHarness();
  });
  afterAll(async () => harness?.close());
  return async (bridge, name, path, size) => {
    const page = await openWindow(harness, bridge, { path, size });
    onTestFailed(async () => {
      await page.screenshot({ path: `test-results/failed-centre-${name}.png` }).catch(() => undefined);
    });
    return page;
  };
}

/** Puts the page's timers under the test's control (the page is loaded again under the clock). */
export async function controlClock(page: Page): Promise<void> {
  await page.clock.install();
  await page.reload();
}
