// Debian's chromium driven by playwright-core; no browser download.
import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { chromium, type Browser } from "playwright-core";
import { kDistDir } from "./fake-centre";

export function chromiumPath(): string {
  try {
    return execFileSync("which", ["chromium"], { encoding: "utf8" }).trim();
  } catch {
    throw new Error("chromium is not on PATH: run scripts/install-deps");
  }
}

export async function launchBrowser(): Promise<Browser> {
  if (!existsSync(join(kDistDir, "learner.html")))
    throw new Error("learner-dist/ is missing: run `npm run build` first");
  return chromium.launch({ executablePath: chromiumPath(), headless: true });
}
