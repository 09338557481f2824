import { describe, expect, it } from "vitest";
import { ApiFailure, createLearnerApi, failureFromReply, kUnreachableText } from "../../src/shared/api";
import { failureKind } from "../../src/learner/controller";
import { ExamRunner } from "../../src/shared/exam-runner";
import { MemoryStore } from "../../src/shared/storage";
import type { SessionView } from "../../src/shared/types";

describe("failureFromReply", () => {
  it.each([
    ["an ApiError body", 401, "Unauthorized", '{"code":"SIGNED_OUT","error":"Sign in again."}', "Sign in again.", "SIGNED_OUT"],
    ["a JSON body without error", 500, "Internal Server Error", '{"code":"X"}', "HTTP 500", "X"],
    ["a plain-text body", 422, "Unprocessable Entity", "missing field `questionId`", "422 Unprocessable Entity", undefined],
    ["an empty body", 413, "Payload Too Large", "", "413 Payload Too Large", undefined],
    ["a JSON body that is not an object", 400, "Bad Request", '"oops"', "HTTP 400", undefined],
  ])("reads %s", (_name, status, statusText, text, message, code) => {
    const failure = failureFromReply(status, statusText, text);
    expect(failure.status).toBe(status);
    expect(failure.message).toBe(message);
    expect(failure.code).toBe(code);
  });

  it("keeps the sign-in error members and marks 401 and 403 as signed out", () => {
    const body = '{"code":"WRONG_PIN","error":"Wrong PIN. 1 try left.","message":"Wrong PIN. 1 try left.","triesLeft":1}';
    const failure = failureFromReply(401, "Unauthorized", body);
    expect(failure.body.triesLeft).toBe(1);
    expect(failure.signedOut).toBe(true);
    expect(failureFromReply(403, "Forbidden", "{}").signedOut).toBe(true);
    expect(failureFromReply(409, "Conflict", "{}").signedOut).toBe(false);
  });
});

describe("createLearnerApi", () => {
  function recordingApi(token: string | null, reply: () => Promise<Response>) {
    const calls: { url: string; init: RequestInit }[] = [];
    const api = createLearnerApi({
      baseUrl: "http://centre",
      token: () => token,
      fetch: async (url, init) => {
        calls.push({ url: String(url), init: init ?? {} });
        return reply();
      },
    });
    return { api, calls };
  }

  it("sends JSON with the bearer token and reads JSON back", async () => {
    const { api, calls } = recordingApi("tok-1", async () => new Response('{"ok":true,"remainingSec":12.5,"timeUp":false}'));
    const reply = await api.answer("s/1", { questionId: "q1", option: 2, typed: null, current: 3 });
    expect(reply.remainingSec).toBe(12.5);
    expect(calls[0].url).toBe("http://centre/api/sessions/s%2F1/answer");
    expect(calls[0].init.method).toBe("POST");
    expect(calls[0].init.headers).toEqual({ "content-type": "application/json", authorization: "Bearer tok-1" });
    expect(JSON.parse(String(calls[0].init.body))).toEqual({ questionId: "q1", option: 2, typed: null, current: 3 });
  });

  it("sends no authorization without a token and no body without one", async () => {
    const { api, calls } = recordingApi(null, async () => new Response("null"));
    expect(await api.openSession()).toBeNull();
    expect(calls[0].init.headers).toEqual({ "content-type": "application/json" });
    expect(calls[0].init.body).toBeUndefined();
  });

  it("turns error statuses and network failures into ApiFailure", async () => {
    const locked = recordingApi(null, async () =>
      new Response('{"code":"LOCKED","error":"Too many wrong PINs. Try again in 5 minutes."}', { status: 423 }),
    );
    await expect(locked.api.signIn("ada", "0000", false)).rejects.toMatchObject({
      status: 423,
      code: "LOCKED",
      message: "Too many wrong PINs. Try again in 5 minutes.",
    });
    const down = recordingApi(null, () => Promise.reject(new TypeError("Failed to fetch")));
    const failure = await down.api.health().catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(ApiFailure);
    expect((failure as ApiFailure).message).toBe(kUnreachableText);
  });
});

describe("how a failed answer ends", () => {
  it.each([
    [new ApiFailure(400, { error: "Question not in this exam." }), "refused"],
    [new ApiFailure(404, {}), "refused"],
    [new ApiFailure(401, {}), "signed-out"],
    [new ApiFailure(403, {}), "signed-out"],
    // The centre could not read the request in time, or had no room for it: it is sent again.
    [new ApiFailure(408, {}), "not-done"],
    [new ApiFailure(429, {}), "not-done"],
    [new ApiFailure(503, { code: "STORE_UNAVAILABLE" }), "not-done"],
    // The centre's own failure that does not pass (a store constraint): sending again never mends it.
    [new ApiFailure(500, { code: "ERROR", error: "CHECK constraint failed" }), "refused"],
    [new ApiFailure(500, {}), "not-done"],
    [new ApiFailure(502, { code: "ERROR" }), "not-done"],
    [new TypeError("Failed to fetch"), "not-done"],
  ])("%s is %s", (err, kind) => {
    expect(failureKind(err)).toBe(kind);
  });
});

describe("the learner's outbox on the centre's failures", () => {
  const exam = {
    id: "s1",
    seatId: "seat-7",
    username: "ada",
    questions: [{ id: "q1", subject: "English", kind: "obj" }],
    answers: {},
    typed: {},
    current: 0,
    durationSec: 100,
    remainingSec: 100,
    status: "in_progress",
  } as unknown as SessionView;

  function runnerFailingWith(failure: ApiFailure) {
    let sends = 0;
    const pauses: number[] = [];
    const failures: string[] = [];
    const runner = new ExamRunner(
      {
        question: () => Promise.reject(new Error("unused")),
        answer: () => {
          sends += 1;
          return Promise.reject(failure);
        },
        move: async () => undefined,
        submit: () => Promise.reject(new Error("unused")),
      },
      { changed: () => undefined, failed: (text) => failures.push(text) },
      (err) => (err instanceof Error ? err.message : String(err)),
      { store: new MemoryStore(), kindOf: failureKind, setTimeout: (_run, ms) => pauses.push(ms), clearTimeout: () => undefined },
    );
    runner.setExam(exam);
    return { runner, pauses, failures, sends: () => sends };
  }

  it("stops on a 500 \"ERROR\" and shows its message", async () => {
    const t = runnerFailingWith(new ApiFailure(500, { code: "ERROR", error: "CHECK constraint failed: option" }));
    t.runner.chooseOption("q1", 1);
    await t.runner.flush();
    expect(t.sends()).toBe(1);
    expect(t.pauses).toEqual([]);
    expect(t.runner.state.unsaved).toEqual([]);
    expect(t.failures).toEqual(["CHECK constraint failed: option"]);
  });

  it("keeps an answer the centre could not save and sends it again", async () => {
    const t = runnerFailingWith(
      new ApiFailure(503, { code: "STORE_UNAVAILABLE", error: "The centre computer can't save right now. Your answer will be sent again." }),
    );
    t.runner.chooseOption("q1", 1);
    await t.runner.flush();
    expect(t.pauses.length).toBe(1);
    expect(t.runner.state.unsaved).toEqual(["q1"]);
    expect(t.failures).toEqual([]);
  });
});
