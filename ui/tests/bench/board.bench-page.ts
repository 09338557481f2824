// Benchmark: the live board and the seat list with 1,000 rows each, drawn in chromium at the
// window's size. Each round opens the page anew; the time runs from the command's answer
// reaching the page to its table laid out with the full list's height. Prints
// "ratio desktop_board_1000_vs_frame R" (the slower page's median over one 60 Hz frame; goal at
// most 1).
import { it } from "vitest";
import { chromium } from "playwright-core";
import { chromiumPath } from "../browser/browser";
import { kWindowSizes, serveDist } from "../desktop/harness";
import { CentreBridge, liveRow, seat } from "../desktop/centre/centre-bridge";

const kRows = 1000;
const kRounds = 15;
const kFrameMs = 1000 / 60;

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)]!;
}

it("renders 1,000 rows of the live board and of the seat list", async () => {
  const bridge = new CentreBridge().setUp();
  bridge.seatList = Array.from({ length: kRows }, (_, i) =>
    i % 5 === 4 ? seat(i + 1) : seat(i + 1, { fullName: `Learner Number ${i + 1}`, username: `learner${i + 1}`, className: `SS${1 + (i % 3)}` }),
  );
  bridge.liveRows = Array.from({ length: kRows }, (_, i) => liveRow(i + 1, `Learner Number ${i + 1}`, i % 4 === 3 ? null : "JAMB · 2023"));
  const { server, origin } = await serveDist();
  const browser = await chromium.launch({ executablePath: chromiumPath(), headless: true });
  try {
    const context = await browser.newContext({ viewport: kWindowSizes[0] });
    const page = await context.newPage();
    await page.exposeFunction("__zeltoScripted", (name: string, args: string) => bridge.answer(name, args));
    // The window's bridge, marking when each answer reaches the page.
    await page.addInitScript(() => {
      const w = window as unknown as { __zeltoScripted: (n: string, a: string) => Promise<{ ok?: unknown; error?: string }>; __answered: Record<string, number> };
      w.__answered = {};
      Object.defineProperty(window, "__zelto", {
        value: Object.freeze({
          invoke: async (name: string, args: unknown) => {
            const reply = await w.__zeltoScripted(name, JSON.stringify(args ?? {}));
            w.__answered[name] = performance.now();
            if ("error" in reply) throw reply.error;
            return reply.ok;
          },
        }),
      });
    });
    await page.goto(`${origin}/index.html#/home`);
    await page.getByTestId("home").waitFor();

    const round = (path: string, command: string, table: string) =>
      page.evaluate(
        ({ path, command, table, rows }) =>
          new Promise<number>((resolve) => {
            const w = window as unknown as { __answered: Record<string, number> };
            delete w.__answered[command];
            const observer = new MutationObserver(() => {
              const drawn = document.querySelector(`[data-testid="${table}"]`);
              if (!drawn || drawn.getBoundingClientRect().height < rows * 50) return;
              observer.disconnect();
              void document.body.offsetHeight; // style and layout of the new rows
              resolve(performance.now() - w.__answered[command]!);
            });
            observer.observe(document.body, { childList: true, subtree: true });
            location.hash = `#${path}`;
          }),
        { path, command, table, rows: kRows },
      );

    const live: number[] = [];
    const seats: number[] = [];
    for (let i = 0; i < kRounds + 2; i++) {
      const l = await round("/centre/live", "live", "live-table");
      const s = await round("/centre/seats", "seats", "seat-table");
      if (i >= 2) {
        live.push(l);
        seats.push(s);
      }
    }
    const liveMs = median(live);
    const seatsMs = median(seats);
    process.stdout.write(`desktop_board_1000 live board ${liveMs.toFixed(1)} ms, seat list ${seatsMs.toFixed(1)} ms (median of ${kRounds})\n`);
    process.stdout.write(`ratio desktop_board_1000_vs_frame ${(Math.max(liveMs, seatsMs) / kFrameMs).toFixed(3)}\n`);
  } finally {
    await browser.close();
    await new Promise((r) => server.close(r));
  }
}, 120_000);
