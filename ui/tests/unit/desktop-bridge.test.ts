import { describe, expect, it, vi } from "vitest";
import { createInvoker, type RawBridge } from "../../src/desktop/bridge";
import { CommandFailure, readFailure } from "../../src/desktop/failure";

describe("reading a command's error text", () => {
  it.each([
    ["UNAUTHENTICATED: Your session has ended", "UNAUTHENTICATED", "Your session has ended", true],
    ["NEEDS_PASSWORD", "NEEDS_PASSWORD", "NEEDS_PASSWORD", true],
    ["BAD_USER_INPUT: Wrong password", "BAD_USER_INPUT", "Wrong password", false],
    ["ERROR: something broke: twice", "ERROR", "something broke: twice", false],
    ["AB: too short a code", null, "AB: too short a code", false],
    ["Sign in first.", null, "Sign in first.", false],
    ["Error: not a code", null, "Error: not a code", false],
    ["NOSPACE:after colon", null, "NOSPACE:after colon", false],
    ["The app is still starting.", null, "The app is still starting.", false],
  ])("%s", (text, code, message, needsPassword) => {
    const failure = readFailure(text);
    expect([failure.code, failure.message, failure.needsPassword, failure.text]).toEqual([
      code,
      message,
      needsPassword,
      text,
    ]);
  });
});

/** A bridge that answers each call from a list of scripted replies, in turn. */
function scripted(replies: Record<string, (string | { ok: unknown })[]>) {
  const calls: [string, Record<string, unknown>][] = [];
  const bridge: RawBridge = {
    invoke: async (name, args) => {
      calls.push([name, args]);
      const reply = replies[name]?.shift();
      if (reply === undefined) throw `no reply scripted for ${name}`;
      if (typeof reply === "string") throw reply;
      return reply.ok;
    },
  };
  return { bridge, calls };
}

describe("invoke", () => {
  it("sends the arguments as given (an empty object when none) and gives the result", async () => {
    const { bridge, calls } = scripted({ app_status: [{ ok: { mode: "none" } }], list_packs: [{ ok: [] }] });
    const { invoke } = createInvoker(() => bridge);
    expect(await invoke("app_status")).toEqual({ mode: "none" });
    expect(await invoke("list_packs", { refresh: true })).toEqual([]);
    expect(calls).toEqual([
      ["app_status", {}],
      ["list_packs", { refresh: true }],
    ]);
  });

  it("rejects with a CommandFailure read from the error text", async () => {
    const { bridge } = scripted({ exam_start: ["Pick at least one subject."] });
    const { invoke } = createInvoker(() => bridge);
    const failure = await invoke("exam_start", {
      config: { surface: "me", exam: "jamb", subjects: [], year: null, withTheory: false },
    }).catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(CommandFailure);
    expect((failure as CommandFailure).message).toBe("Pick at least one subject.");
  });

  it("asks for the password once for calls refused together, then tries each again", async () => {
    const { bridge, calls } = scripted({
      download_pack: ["NEEDS_PASSWORD", { ok: { id: "p1" } }],
      check_in: ["UNAUTHENTICATED: expired", { ok: { resultsSent: 1 } }],
    });
    const { invoke, setReauthPrompt } = createInvoker(() => bridge);
    const prompt = vi.fn(async () => true);
    setReauthPrompt(prompt);
    const [pack, report] = await Promise.all([invoke("download_pack", { packId: "p1" }), invoke("check_in")]);
    expect(pack).toEqual({ id: "p1" });
    expect(report).toEqual({ resultsSent: 1 });
    expect(prompt).toHaveBeenCalledTimes(1);
    expect(calls.map((c) => c[0])).toEqual(["download_pack", "check_in", "download_pack", "check_in"]);
  });

  it("keeps the refusal when the password dialog is cancelled, and never asks for the sign-ins themselves", async () => {
    const { bridge, calls } = scripted({
      check_in: ["NEEDS_PASSWORD"],
      reauth: ["UNAUTHENTICATED: Wrong password"],
      personal_sign_in: ["UNAUTHENTICATED: Invalid username or password"],
      centre_sign_in: ["UNAUTHENTICATED: Invalid username or password"],
    });
    const { invoke, setReauthPrompt } = createInvoker(() => bridge);
    const prompt = vi.fn(async () => false);
    setReauthPrompt(prompt);
    await expect(invoke("check_in")).rejects.toMatchObject({ code: "NEEDS_PASSWORD" });
    await expect(invoke("reauth", { password: "x" })).rejects.toMatchObject({ message: "Wrong password" });
    const signIn = { username: "ada", password: "x" };
    await expect(invoke("personal_sign_in", signIn)).rejects.toMatchObject({ code: "UNAUTHENTICATED" });
    await expect(invoke("centre_sign_in", signIn)).rejects.toMatchObject({ code: "UNAUTHENTICATED" });
    expect(prompt).toHaveBeenCalledTimes(1);
    expect(calls).toHaveLength(4);
  });
});
