import { describe, expect, it } from "vitest";
import { pageProblems, screenshot, useWindows } from "../harness";
import { CentreBridge, kLanAddress, kOwnerPassword } from "./centre-bridge";

const { open } = useWindows("centre-");

describe("the centre's account and set-up pages", () => {
  it("signs in to a centre account: a wrong password is shown as the service words it, the right one opens the centre", async () => {
    const bridge = new CentreBridge();
    const page = await open(bridge, "sign-in", "/welcome");
    await page.getByRole("button", { name: /School centre/ }).click();
    await page.getByTestId("centre-account").waitFor();
    await page.getByLabel("Username").fill("  boss ");
    await page.getByLabel("Password").fill("wrong");
    await page.getByRole("button", { name: "Sign in", exact: true }).click();
    await page.getByText("Wrong username or password.").waitFor();
    await page.getByLabel("Password").fill(kOwnerPassword);
    // What the failure was about has changed: it goes.
    expect(await page.getByText("Wrong username or password.").count()).toBe(0);
    await page.getByRole("button", { name: "Sign in", exact: true }).click();
    await page.getByTestId("home").waitFor();
    expect(bridge.callsOf("centre_sign_in")).toEqual([
      { username: "boss", password: "wrong" },
      { username: "boss", password: kOwnerPassword },
    ]);
    expect(await page.getByRole("navigation").innerText()).toContain("Live board");
    expect(pageProblems(page)).toEqual([]);
    await page.context().close();
  });

  it("creates a centre account with the service's RegisterInput, then sets the centre up and shows the network after the advertisement", async () => {
    const bridge = new CentreBridge();
    const page = await open(bridge, "create", "/centre/sign-in");
    await page.getByRole("tab", { name: "Create a centre account" }).click();
    const form = page.getByTestId("centre-create");
    await form.getByLabel("First name").fill(" Ngozi ");
    await form.getByLabel("Last name").fill("Okafor");
    await form.getByLabel("Username").fill("boss");
    await form.getByLabel("E-mail (optional)").fill("ngozi@unity.sch.ng");
    await form.getByLabel("Password", { exact: true }).fill("s3cret pass ");
    await form.getByLabel("Password again").fill("s3cret pass");
    await page.getByText("The two passwords differ.").waitFor();
    expect(await form.getByRole("button", { name: "Create the account" }).isDisabled()).toBe(true);
    await form.getByLabel("Password again").fill("s3cret pass ");
    await form.getByRole("button", { name: "Create the account" }).click();
    await page.getByText("This username is taken.").waitFor();
    await form.getByLabel("Username").fill("ngozi.okafor");
    expect(await page.getByText("This username is taken.").count()).toBe(0);
    await form.getByRole("button", { name: "Create the account" }).click();

    await page.getByTestId("centre-setup").waitFor();
    expect(bridge.callsOf("centre_create_account").at(-1)).toEqual({
      input: { userName: "ngozi.okafor", password: "s3cret pass ", firstName: "Ngozi", lastName: "Okafor", email: "ngozi@unity.sch.ng" },
    });
    // The greyed-out button's reason stands by each field still empty (a blank is empty too).
    const setUp = page.getByRole("button", { name: "Set up the centre" });
    const saysNeeded = () =>
      page.getByTestId("centre-form").evaluate((form) =>
        [...form.querySelectorAll("input")]
          .filter((input) => document.getElementById(input.getAttribute("aria-describedby") ?? "")?.textContent === "Needed")
          .map((input) => input.name),
      );
    expect(await saysNeeded()).toEqual(["name", "state", "phone"]);
    await screenshot(page, "centre-setup-needed");
    for (const [label, value, left] of [
      ["Centre name", "  Unity School ", ["state", "phone"]],
      ["State", " ", ["state", "phone"]],
      ["State", "Lagos", ["phone"]],
      ["Phone", "08012345678", []],
    ] as const) {
      expect(await setUp.isDisabled()).toBe(true);
      await page.getByLabel(label).fill(value);
      await expect.poll(saysNeeded).toEqual(left);
    }
    await setUp.click();
    await page.getByTestId("network").waitFor();
    expect(bridge.callsOf("centre_setup")).toEqual([{ name: "Unity School", state: "Lagos", phone: "08012345678" }]);
    // The set-up's answer still holds the local address; the page asks for the network again.
    await expect.poll(() => page.getByTestId("join-address").innerText()).toBe(kLanAddress);
    expect(bridge.callsOf("network_refresh").length).toBeGreaterThanOrEqual(1);
    await page.context().close();
  });

  it("changes the centre's details, shows a refusal, and stops the centre only after a confirmation", async () => {
    const bridge = new CentreBridge().setUp();
    const page = await open(bridge, "details", "/centre/details");
    await page.getByTestId("centre-details").waitFor();
    await page.getByLabel("Phone").fill("   ");
    expect(await page.getByRole("button", { name: "Save details" }).isDisabled()).toBe(true);
    await page.getByLabel("Centre name").fill("Unity College");
    await page.getByLabel("Phone").fill("08099999999");
    await page.getByRole("button", { name: "Save details" }).click();
    await page.getByText("The centre's details are saved.").waitFor();
    expect(bridge.callsOf("centre_update")).toEqual([{ name: "Unity College", state: "Lagos", phone: "08099999999" }]);

    bridge.unsent = 2;
    await page.getByRole("button", { name: "Stop the centre" }).click();
    await page.getByRole("dialog").getByRole("button", { name: "Cancel" }).click();
    expect(bridge.callsOf("centre_stop")).toEqual([]);
    await page.getByRole("button", { name: "Stop the centre" }).click();
    await page.getByRole("dialog").getByRole("button", { name: "Stop the centre" }).click();
    await page.getByText("2 result(s) have not been sent to Zelto yet, and sending failed: no internet connection").waitFor();
    bridge.unsent = 0;
    await page.getByRole("button", { name: "Stop the centre" }).click();
    await page.getByRole("dialog").getByRole("button", { name: "Stop the centre" }).click();
    await page.getByTestId("welcome").waitFor();
    await page.context().close();
  });

  it("switches a personal computer to centre mode after a confirmation", async () => {
    const bridge = new CentreBridge().signIn();
    bridge.hasCentre = false;
    const page = await open(bridge, "switch", "/centre/switch");
    await page.getByRole("button", { name: "Switch to centre" }).click();
    await page.getByRole("dialog").getByRole("button", { name: "Switch to centre" }).click();
    await page.getByTestId("centre-setup").waitFor();
    expect(bridge.callsOf("switch_to_centre")).toHaveLength(1);
    await page.context().close();
  });
});
