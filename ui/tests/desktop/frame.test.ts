import { describe, expect, it, onTestFailed } from "vitest";
import { openWindow, pageProblems, screenshot, useWindows } from "./harness";
import { ScriptedBridge } from "./scripted-bridge";

const { open, harness } = useWindows();

describe("the window's frame", () => {
  it("is the page the program embeds: titled, one module script and one style sheet, an empty root", async () => {
    const page = await open(new ScriptedBridge(), "page");
    await page.getByTestId("welcome").waitFor();
    expect(await page.title()).toBe("Zelto");
    const head = await page.evaluate(() => ({
      scripts: [...document.querySelectorAll("script")].map((s) => [s.type, s.hasAttribute("crossorigin"), s.src === ""]),
      styles: [...document.querySelectorAll('link[rel="stylesheet"]')].map((l) => l.hasAttribute("crossorigin")),
      icon: document.querySelector('link[rel="icon"]')?.getAttribute("href"),
    }));
    expect(head).toEqual({ scripts: [["module", true, false]], styles: [true], icon: "./zelto-mark.svg" });
    expect(pageProblems(page)).toEqual([]);
    await page.context().close();
  });

  it("shows the start-up screen while the app is still starting, then the first-run page", async () => {
    const bridge = new ScriptedBridge();
    bridge.startingFor = 3;
    const page = await open(bridge, "startup");
    await page.getByTestId("startup").waitFor();
    await page.getByTestId("welcome").waitFor();
    expect(bridge.callsOf("app_status").length).toBeGreaterThanOrEqual(4);
    await page.context().close();
  });

  it("follows a move made the moment the first page shows, before the page has settled", async () => {
    const bridge = new ScriptedBridge();
    const page = await harness().browser.newPage({ viewport: { width: 1280, height: 820 } });
    // The choice is clicked in the same task that puts it on screen, as a quick hand or a
    // script can: nothing has run after the first render yet.
    await page.addInitScript(() => {
      new MutationObserver((_, observer) => {
        const choice = [...document.querySelectorAll("button")].find((b) => b.innerText.includes("School centre"));
        if (!choice) return;
        observer.disconnect();
        choice.click();
      }).observe(document, { childList: true, subtree: true });
    });
    const opened = await openWindow(harness(), bridge, { page });
    onTestFailed(async () => {
      await screenshot(opened, "failed-early-move");
    });
    await opened.getByRole("tab", { name: "Create a centre account" }).waitFor();
    expect(opened.url()).toContain("#/centre/sign-in");
    await page.context().close();
  });

  it("runs no clock of its own while nothing is waited on: only the status poll wakes the page", async () => {
    const bridge = new ScriptedBridge().signIn();
    const page = await harness().browser.newPage({ viewport: { width: 1280, height: 820 } });
    // The repeating timers the page has running, by period.
    await page.addInitScript(() => {
      const running = new Map<unknown, number>();
      (window as unknown as { intervals: () => number[] }).intervals = () => [...running.values()];
      const set = window.setInterval.bind(window);
      const clear = window.clearInterval.bind(window);
      window.setInterval = ((run: TimerHandler, ms?: number, ...args: unknown[]) => {
        const id = set(run, ms, ...args);
        running.set(id, ms ?? 0);
        return id;
      }) as typeof window.setInterval;
      window.clearInterval = ((id?: number) => {
        running.delete(id);
        clear(id);
      }) as typeof window.clearInterval;
    });
    const opened = await openWindow(harness(), bridge, { page });
    onTestFailed(async () => {
      await screenshot(opened, "failed-no-clock");
    });
    await opened.getByTestId("home").waitFor();
    // Once Home's own asks have been answered.
    await expect.poll(() => opened.evaluate(() => (window as unknown as { intervals: () => number[] }).intervals())).toEqual([]);
    await page.context().close();
  });

  it("is a PIN pad while locked: a wrong PIN is refused, the lock-out is shown, the right PIN unlocks", async () => {
    const bridge = new ScriptedBridge().signIn();
    bridge.adminPin = "2580";
    bridge.status = { ...bridge.status, adminLockOn: true, locked: true };
    const page = await open(bridge, "lock");
    await page.getByTestId("lock-screen").waitFor();
    await page.keyboard.type("1111");
    await page.getByText("That PIN is not right.").waitFor();
    bridge.pinFails = 4;
    for (const d of "9999") await page.getByRole("button", { name: d, exact: true }).click();
    await page.getByText("Too many wrong PINs. Try again in 5 minutes.").waitFor();
    await page.getByText(/You can try again in 4:5\d|You can try again in 5:00/).waitFor();
    expect(await page.getByRole("button", { name: "2", exact: true }).isDisabled()).toBe(true);
    bridge.pinFails = 0;
    await page.evaluate(() => location.reload());
    await page.getByTestId("lock-screen").waitFor();
    await page.keyboard.type("2580");
    await page.getByTestId("home").waitFor();
    expect(bridge.callsOf("unlock_app")).toEqual([{ pin: "1111" }, { pin: "9999" }, { pin: "2580" }]);
    await page.context().close();
  });
});
