// The shared exam runner's outbox over a scripted transport: what is kept, sent again, dropped or
// taken off the question, with the resend pauses on fake timers; the numbers it gives answers and
// moves, and what it keeps when the browser's storage is full.
import { describe, expect, it } from "vitest";
import { ExamRunner, kResendPausesMs, type ExamTransport, type FailureKind } from "../../src/shared/exam-runner";
import { kOutboxKey } from "../../src/shared/outbox";
import { MemoryStore } from "../../src/shared/storage";
import type { AnswerRequest, SessionView } from "../../src/shared/types";

const view = (seatId: string, id = "s1", answers: Record<string, number> = {}, seq?: number) =>
  ({
    id,
    seatId,
    username: "ada",
    questions: [
      { id: "q1", subject: "English", kind: "obj" },
      { id: "q2", subject: "English", kind: "obj" },
    ],
    answers,
    typed: {},
    current: 0,
    durationSec: 100,
    remainingSec: 100,
    status: "in_progress",
    seq,
  }) as unknown as SessionView;

/** A failure the scripted transport throws, of the kind it names. */
class Scripted extends Error {
  constructor(readonly kind: FailureKind) {
    super(`failed: ${kind}`);
  }
}

/** Local storage that refuses every write once full, as a browser's does past its quota. */
class FillingStore extends MemoryStore {
  full = false;
  override setItem(key: string, value: string): void {
    if (this.full) throw new Error("QuotaExceededError");
    super.setItem(key, value);
  }
}

function setUp(store: MemoryStore = new MemoryStore()) {
  const sent: AnswerRequest[] = [];
  const moves: [number, number][] = [];
  const outcomes: (FailureKind | "ok")[] = [];
  const timers: (() => void)[] = [];
  const pauses: number[] = [];
  const failures: string[] = [];
  const transport: ExamTransport = {
    question: () => Promise.reject(new Error("unused")),
    answer: async (_id, req) => {
      sent.push(req);
      const outcome = outcomes.shift() ?? "ok";
      if (outcome !== "ok") throw new Scripted(outcome);
      return { remainingSec: 90 };
    },
    move: async (_id, index, seq) => {
      moves.push([index, seq]);
    },
    submit: async (id) => ({ ...view("seat-7", id), status: "submitted" }),
  };
  const runner = new ExamRunner(
    transport,
    { changed: () => undefined, failed: (text) => failures.push(text) },
    (err) => (err instanceof Error ? err.message : String(err)),
    {
      store,
      kindOf: (err) => (err instanceof Scripted ? err.kind : "not-done"),
      setTimeout: (run, ms) => {
        timers.push(run);
        pauses.push(ms);
        return timers.length;
      },
      clearTimeout: () => undefined,
    },
  );
  const settle = () => runner.flush();
  return { runner, store, sent, moves, outcomes, timers, pauses, failures, settle };
}

describe("the answer outbox", () => {
  it("keeps an answer that was not done, sends it again after growing pauses, and drops it once saved", async () => {
    const t = setUp();
    t.runner.setExam(view("seat-7"));
    t.outcomes.push("not-done", "not-done", "not-done", "not-done", "not-done");
    t.runner.chooseOption("q1", 1);
    await t.settle();
    for (let i = 0; i < 5; i++) {
      expect(t.runner.state.unsaved).toEqual(["q1"]);
      t.timers.shift()!();
      await t.runner.flush();
    }
    expect(t.pauses.slice(0, 5)).toEqual([...kResendPausesMs, kResendPausesMs.at(-1)]);
    expect(t.runner.state.unsaved).toEqual([]);
    expect(t.runner.state.exam!.answers).toEqual({ q1: 1 });
    expect(t.store.getItem(kOutboxKey)).toBeNull();
    expect(t.failures).toEqual([]);
  });

  it("a refusal takes the choice off the question and says why", async () => {
    const t = setUp();
    t.runner.setExam(view("seat-7", "s1", { q1: 3 }));
    t.outcomes.push("refused");
    t.runner.chooseOption("q1", 1);
    await t.settle();
    expect(t.runner.state.exam!.answers).toEqual({ q1: 3 });
    expect(t.runner.state.failedQuestion).toBe("q1");
    expect(t.failures).toEqual(["failed: refused"]);
  });

  it("a forgotten sign-in keeps what waits until the same seat opens the exam again, oldest first, one answer a question", async () => {
    const store = new MemoryStore();
    const t = setUp(store);
    t.runner.setExam(view("seat-7"));
    t.outcomes.push("signed-out");
    t.runner.chooseOption("q2", 0);
    await t.settle();
    t.runner.chooseOption("q1", 1);
    t.runner.chooseOption("q2", 2);
    await t.settle();
    expect(t.sent.length).toBe(1);
    t.runner.setExam(null);

    // The page reloads: a new runner over the same storage.
    const again = setUp(store);
    again.runner.setExam(view("seat-7"));
    await again.settle();
    expect(again.sent.map((r) => [r.questionId, r.option])).toEqual([
      ["q1", 1],
      ["q2", 2],
    ]);
    expect(store.getItem(kOutboxKey)).toBeNull();
  });

  it("another learner signing in on this phone never sends what waited for the first", async () => {
    const store = new MemoryStore();
    const t = setUp(store);
    t.runner.setExam(view("seat-7"));
    t.outcomes.push("signed-out");
    t.runner.chooseOption("q1", 1);
    await t.settle();
    t.runner.setExam(null);
    t.runner.keepOnlyFor("seat-9");
    t.runner.setExam(view("seat-7"));
    await t.settle();
    expect(t.sent.length).toBe(1);
    expect(t.runner.state.unsaved).toEqual([]);
  });

  it("submit waits while answers are not saved, unless told to go without them", async () => {
    const t = setUp();
    t.runner.setExam(view("seat-7"));
    t.outcomes.push("not-done", "not-done");
    t.runner.chooseOption("q1", 1);
    expect(await t.runner.submit()).toBeNull();
    expect(t.runner.state.exam!.status).toBe("in_progress");
    expect((await t.runner.submit(true))?.status).toBe("submitted");
  });
});

const kept = (store: MemoryStore) => JSON.parse(store.getItem(kOutboxKey) ?? "null") as { answers: AnswerRequest[] } | null;

describe("choice numbers", () => {
  it("grow with each answer and move, from the number the centre keeps", async () => {
    const t = setUp();
    t.runner.setExam(view("seat-7", "s1", {}, 7));
    t.runner.chooseOption("q1", 1);
    t.runner.moveTo(1);
    t.runner.chooseOption("q2", 3);
    t.runner.chooseOption("q2", 4);
    await t.settle();
    expect(t.sent.map((r) => [r.questionId, r.option, r.seq])).toEqual([
      ["q1", 1, 8],
      ["q2", 4, 11],
    ]);
    expect(t.moves).toEqual([[1, 9]]);
  });

  it("a reload keeps the numbers of what waits and numbers on after them", async () => {
    const store = new MemoryStore();
    const t = setUp(store);
    t.runner.setExam(view("seat-7", "s1", {}, 2));
    t.outcomes.push("signed-out");
    t.runner.chooseOption("q1", 1);
    t.runner.moveTo(1);
    await t.settle();

    // The centre never saw them: its number is still the one it had.
    const again = setUp(store);
    again.runner.setExam(view("seat-7", "s1", {}, 2));
    again.runner.chooseOption("q2", 0);
    await again.settle();
    expect(again.sent.map((r) => [r.questionId, r.seq])).toEqual([
      ["q1", 3],
      ["q2", 5],
    ]);
  });
});

describe("a full local storage", () => {
  it("never leaves an outbox older than the one in memory to be sent again after a reload", async () => {
    const store = new FillingStore();
    const t = setUp(store);
    t.runner.setExam(view("seat-7"));
    // q1 = A gets no reply and is kept.
    t.outcomes.push("not-done");
    t.runner.chooseOption("q1", 0);
    await t.settle();
    expect(kept(store)?.answers.map((r) => r.option)).toEqual([0]);

    // The storage fills; q1 = B is saved while q2 waits.
    store.full = true;
    t.outcomes.push("ok", "signed-out");
    t.runner.chooseOption("q1", 1);
    t.runner.chooseOption("q2", 2);
    await t.settle();
    expect(t.sent.map((r) => [r.questionId, r.option])).toEqual([
      ["q1", 0],
      ["q1", 1],
      ["q2", 2],
    ]);
    expect(t.runner.state.unsaved).toEqual(["q2"]);
    expect(kept(store)).toBeNull();

    // The page reloads: the centre's B is what shows, and nothing older is sent over it.
    const again = setUp(store);
    again.runner.setExam(view("seat-7", "s1", { q1: 1 }, 2));
    await again.settle();
    expect(again.sent).toEqual([]);
    expect(again.runner.state.exam!.answers).toEqual({ q1: 1 });
  });
});
