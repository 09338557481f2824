// The real centre program for the browser tests: the C++ core in a temporary folder with one seat
// and one English pack (core/tests/e2e/centre_fixture.cpp, whose seeded values these constants
// repeat), serving its embedded build of the learner app.
import { spawn, type ChildProcessWithoutNullStreams } from "node:child_process";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { createInterface } from "node:readline";
import type { Page } from "playwright-core";

export const kUsername = "ada.obi";
export const kPin = "4821";
export const kSubject = "English Language";

/** CTest names the program; by hand, the dev build's copy. */
function fixturePath(): string {
  const path =
    process.env.ZELTO_CENTRE_FIXTURE ??
    join(import.meta.dirname, "..", "..", "..", "build", "dev", "core", "tests", "zelto_centre_fixture");
  if (!existsSync(path))
    throw new Error(`the centre program is missing at ${path}: build the dev preset or set ZELTO_CENTRE_FIXTURE`);
  return path;
}

export interface Centre {
  url: string;
  process: ChildProcessWithoutNullStreams;
  stderr: () => string;
}

/** With `kept`, the centre keeps its store in that folder and listens on its port (0: any). */
export async function startCentre(kept?: { folder: string; port: number }): Promise<Centre> {
  const args = kept ? [kept.folder, String(kept.port)] : [];
  const child = spawn(fixturePath(), args, { stdio: ["pipe", "pipe", "pipe"] });
  let stderr = "";
  child.stderr.on("data", (chunk: Buffer) => (stderr += chunk.toString()));
  const port = await new Promise<number>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`the centre printed no port in 30 s:\n${stderr}`)), 30_000);
    child.on("exit", (code) => reject(new Error(`the centre exited with ${code} before its port:\n${stderr}`)));
    createInterface({ input: child.stdout }).on("line", (line) => {
      const found = /^port (\d+)$/.exec(line);
      if (found) {
        clearTimeout(timer);
        resolve(Number(found[1]));
      }
    });
  });
  return { url: `http://127.0.0.1:${port}`, process: child, stderr: () => stderr };
}

/** Closes the centre's stdin and waits for it to end; its exit code (sanitizer reports make it non-zero). */
export async function stopCentre(centre: Centre): Promise<number | null> {
  const exited = new Promise<number | null>((resolve) => centre.process.on("exit", (code) => resolve(code)));
  centre.process.stdin.end();
  const timer = setTimeout(() => centre.process.kill("SIGKILL"), 30_000);
  const code = await exited;
  clearTimeout(timer);
  return code;
}

export async function typePin(page: Page, pin: string): Promise<void> {
  for (const digit of pin) await page.getByRole("button", { name: digit, exact: true }).click();
}
