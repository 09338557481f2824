import { describe, expect, it } from "vitest";
import { pageProblems, useWindows } from "../harness";
import { CentreBridge, kLanAddress, kQrSvg } from "./centre-bridge";

const { open } = useWindows("centre-");

describe("the network page", () => {
  it("shows the join address and the program's QR code as an image, large on the projector", async () => {
    const bridge = new CentreBridge().setUp();
    bridge.centre = { ...bridge.centre, wifi: '<img src=x onerror="window.__wifiRan=1">UNITY' };
    const page = await open(bridge, "network", "/centre/network");
    await expect.poll(() => page.getByTestId("join-address").innerText()).toBe(kLanAddress);
    await page.getByText("http://zelto.local:8080").waitFor();
    const qr = page.getByTestId("join-qr");
    await qr.waitFor();
    const src = await qr.getAttribute("src");
    expect(decodeURIComponent(src!.replace(/^data:image\/svg\+xml;charset=utf-8,/, ""))).toBe(kQrSvg);
    expect(await qr.evaluate((img: HTMLImageElement) => img.complete && img.naturalWidth)).toBe(232);
    // A network name is text, never markup; the picture's script never runs.
    expect(await page.getByTestId("wifi").innerText()).toBe('<img src=x onerror="window.__wifiRan=1">UNITY');
    expect(await page.evaluate(() => [(window as any).__wifiRan, (window as any).__qrRan])).toEqual([undefined, undefined]);

    await page.getByRole("button", { name: "Show on the projector" }).click();
    const big = await page.locator(".projector-qr").boundingBox();
    expect(big!.height).toBeGreaterThan(450);
    expect(await page.getByTestId("projector-address").innerText()).toBe(kLanAddress);
    await page.keyboard.press("Escape");
    await page.getByTestId("join-address").waitFor();
    expect(pageProblems(page)).toEqual([]);
    await page.context().close();
  });

  it("shows a firewall that keeps learners out with the command to run, and what the fix answered", async () => {
    const bridge = new CentreBridge().setUp();
    const hint = 'netsh advfirewall firewall add rule name="Zelto centre (tcp 8080)" dir=in action=allow protocol=TCP localport=8080';
    bridge.centre = { ...bridge.centre, firewallOk: false, firewallHint: hint, multipleNetworks: true };
    const page = await open(bridge, "firewall", "/centre/network");
    await expect.poll(() => page.getByTestId("firewall-hint").innerText()).toBe(hint);
    await page.getByText("This computer is on more than one network.", { exact: false }).waitFor();
    await page.getByRole("button", { name: "Try to fix the firewall" }).click();
    await page.getByText("The rules could still not all be added.").waitFor();
    bridge.on("fix_firewall", () => {
      bridge.centre = { ...bridge.centre, firewallOk: true, firewallHint: null };
      return true;
    });
    await page.getByRole("button", { name: "Try to fix the firewall" }).click();
    await page.getByText("The firewall lets learners in.").waitFor();
    expect(bridge.callsOf("fix_firewall")).toHaveLength(2);
    await page.context().close();
  });

  it("shows a failed network look-up as the command words it", async () => {
    const bridge = new CentreBridge().setUp();
    bridge.on("network_refresh", () => {
      throw "The app is still starting.";
    });
    const page = await open(bridge, "network-refused", "/centre/network");
    await page.getByText("The app is still starting.").waitFor();
    await page.context().close();
  });
});
