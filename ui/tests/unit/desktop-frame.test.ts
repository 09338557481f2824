import { describe, expect, it } from "vitest";
import type { PageDef } from "../../src/desktop/pages/page";
import { kCentrePaths } from "../../src/desktop/centre/parts";
import { kPages } from "../../src/desktop/pages/registry";
import { navFor, resolvePage } from "../../src/desktop/pages/resolve";
import { Poller, type Timers } from "../../src/desktop/poller";
import { matchPath, pathFor } from "../../src/desktop/router";
import { stageOf } from "../../src/desktop/stage";
import type { AppStatus } from "../../src/desktop/types";

/** Timers that fire only when the test says so. */
class ManualTimers implements Timers {
  pending: { run: () => void; ms: number }[] = [];
  fired = 0;
  setTimeout(run: () => void, ms: number) {
    const timer = { run, ms };
    this.pending.push(timer);
    return timer;
  }
  clearTimeout(handle: unknown) {
    this.pending = this.pending.filter((t) => t !== handle);
  }
  async fire() {
    const next = this.pending.shift();
    this.fired++;
    next?.run();
    await new Promise((r) => setTimeout(r, 0));
  }
}

describe("the status poller", () => {
  it("retries soon while the app is still starting, then polls at its pace", async () => {
    const answers: (() => Promise<string>)[] = [
      () => Promise.reject("The app is still starting."),
      () => Promise.reject("The app is still starting."),
      () => Promise.resolve("ready"),
      () => Promise.reject("disk I/O error"),
    ];
    const timers = new ManualTimers();
    const poller = new Poller(() => answers.shift()!(), { everyMs: 5000, startingMs: 500, timers });
    poller.start();
    await new Promise((r) => setTimeout(r, 0));
    expect([poller.state.starting, poller.state.value, timers.pending.map((t) => t.ms)]).toEqual([true, null, [500]]);
    await timers.fire();
    await timers.fire();
    expect([poller.state.starting, poller.state.value, timers.pending.map((t) => t.ms)]).toEqual([false, "ready", [5000]]);
    await timers.fire();
    // A failure keeps the last value and says what failed.
    expect([poller.state.value, poller.state.error]).toEqual(["ready", "disk I/O error"]);
    poller.stop();
    expect(timers.pending).toEqual([]);
  });

  it("wakes nobody for an answer equal to the one shown, when its words do not depend on the time", async () => {
    const answers = [{ online: true }, { online: true }, { online: false }, { online: false }];
    for (const keepEqual of [true, false]) {
      const timers = new ManualTimers();
      const poller = new Poller(async () => answers[timers.fired]!, { everyMs: 5000, timers, keepEqual });
      let woken = 0;
      poller.subscribe(() => woken++);
      poller.start();
      await new Promise((r) => setTimeout(r, 0));
      for (let i = 1; i < answers.length; i++) await timers.fire();
      expect([woken, poller.state.value, timers.pending.map((t) => t.ms)]).toEqual([keepEqual ? 2 : 4, { online: false }, [5000]]);
    }
  });

  it("drops an answer that a command's own fresh value overtook", async () => {
    let release: (v: string) => void = () => {};
    const timers = new ManualTimers();
    const poller = new Poller(() => new Promise<string>((r) => (release = r)), { everyMs: 5000, timers });
    poller.start();
    poller.put("fresh");
    release("stale");
    await new Promise((r) => setTimeout(r, 0));
    expect(poller.state.value).toBe("fresh");
    expect(timers.pending.map((t) => t.ms)).toEqual([5000]);
  });
});

const base: AppStatus = {
  mode: "none",
  me: null,
  centre: null,
  online: false,
  device: { deviceId: "d", machineLabel: "PC", platform: "linux", appVersion: "0.3.0" },
  adminLockOn: false,
  locked: false,
  examInProgress: null,
  setupDone: false,
  apiEndpoint: "https://api.example",
  storeRefuses: null,
};
const me = { id: "u1", username: "ada", firstName: "Ada", lastName: "Obi", email: null };

describe("stages and pages", () => {
  it.each([
    [{}, "first-run"],
    [{ mode: "personal" }, "first-run"],
    [{ mode: "personal", me }, "personal"],
    [{ mode: "centre", me }, "centre-setup"],
    [{ mode: "centre", me, setupDone: true }, "centre"],
  ] as [Partial<AppStatus>, string][])("%j is stage %s", (patch, stage) => {
    expect(stageOf({ ...base, ...patch })).toBe(stage);
  });

  const page = (path: string, more: Partial<PageDef>): PageDef => ({ path, stages: [], render: () => null!, ...more });
  const pages = [
    page("/welcome", { stages: ["first-run"], landing: ["first-run"] }),
    page("/home", { nav: "Home", stages: ["personal", "centre"], landing: ["personal", "centre"] }),
    page("/result/:id", { stages: ["personal"] }),
    page("/seats", { nav: "Seats", stages: ["centre"] }),
  ];

  it.each([
    ["/result/s%201", "personal", "/result/s%201", { id: "s 1" }],
    ["/seats", "personal", "/home", {}],
    ["/seats", "centre", "/seats", {}],
    ["/home", "first-run", "/welcome", {}],
    ["/", "centre", "/home", {}],
  ] as const)("%s in stage %s shows %s", (path, stage, shown, params) => {
    const resolved = resolvePage(pages, path, stage);
    expect([resolved?.path, resolved?.params]).toEqual([shown, params]);
  });

  // A teacher reopening the window before the centre is set up lands on the set-up, not on Home.
  it.each([
    ["personal", "/home"],
    ["centre-setup", kCentrePaths.setup],
    ["centre", "/home"],
  ] as const)("the window's own pages land stage %s on %s", (stage, shown) => {
    expect(resolvePage(kPages, "/", stage)?.path).toBe(shown);
  });

  it.each([
    ["personal", ["Home", "Start an exam", "Past results", "Packs", "Account", "Run a centre", "Admin lock", "Updates and help"]],
    ["centre-setup", ["Home", "Packs", "Set up the centre", "Admin lock", "Updates and help"]],
    [
      "centre",
      ["Home", "Live board", "Seats", "Competitions", "Results", "Join and network", "Packs", "Centre", "Admin lock", "Updates and help"],
    ],
  ] as const)("the window's navigation in stage %s runs in the day's order", (stage, labels) => {
    expect(navFor(kPages, stage).map((p) => p.nav)).toEqual(labels);
  });

  it("lists in the navigation only the stage's pages that have a label", () => {
    expect(navFor(pages, "centre").map((p) => p.path)).toEqual(["/home", "/seats"]);
    expect(matchPath("/result/:id", "/result/")).toBeNull();
    expect(pathFor("/result/:id", { id: "a/b" })).toBe("/result/a%2Fb");
  });
});
