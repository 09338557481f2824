// Benchmark: the learner app's first load at a phone's size, each round in a fresh profile
// against the stand-in centre (which serves learner-dist/ as the centre does: uncompressed).
// Prints "ratio learner_first_load_bytes_vs_100kb R" (what the load transfers before the
// sign-in form can be used, against 100 kB; goal at most 1) and
// "ratio learner_first_input_cpu6_vs_cpu1 R" (the median time to that form with the CPU slowed
// 6 times, as on a low-end phone, against the median at full speed in the same run).
import { it } from "vitest";
import { launchBrowser } from "../browser/browser";
import { startFakeCentre } from "../browser/fake-centre";
import { firstLoad } from "../browser/first-load";

const kRounds = 15;
const kSlowCpu = 6;
const kBudgetBytes = 100_000;

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)]!;
}

it("loads the sign-in page in a fresh profile at full speed and with a slow CPU", async () => {
  const centre = await startFakeCentre();
  const browser = await launchBrowser();
  try {
    const url = `${centre.url}/`;
    await firstLoad(browser, url); // the browser's own start-up is not the app's
    const fast: number[] = [];
    const slow: number[] = [];
    let bytes = 0;
    for (let i = 0; i < kRounds; i++) {
      const full = await firstLoad(browser, url);
      const slowed = await firstLoad(browser, url, kSlowCpu);
      fast.push(full.ms);
      slow.push(slowed.ms);
      bytes = Math.max(bytes, full.bytes, slowed.bytes);
    }
    const fastMs = median(fast);
    const slowMs = median(slow);
    process.stdout.write(
      `learner first load: ${bytes} bytes before the sign-in form is usable; ` +
        `${fastMs.toFixed(0)} ms at full speed, ${slowMs.toFixed(0)} ms with the CPU slowed ${kSlowCpu}x (medians of ${kRounds})\n`,
    );
    process.stdout.write(`ratio learner_first_load_bytes_vs_100kb ${(bytes / kBudgetBytes).toFixed(3)}\n`);
    process.stdout.write(`ratio learner_first_input_cpu6_vs_cpu1 ${(slowMs / fastMs).toFixed(3)}\n`);
  } finally {
    await browser.close();
    await centre.close();
  }
});
