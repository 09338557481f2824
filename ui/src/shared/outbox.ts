// Answers the centre has not acknowledged yet, oldest first, kept in the browser's local storage
// under the exam and its owner (the seat, or the desktop's account), so that a reload, a closed
// tab or a restarted centre loses none of them. One answer a question: a newer one replaces the
// one waiting and goes to the back.
import type { KeyValueStore } from "./storage";
import type { AnswerRequest } from "./types";

export const kOutboxKey = "zelto.exam.outbox";

/** An answer waiting, numbered so that its acknowledgement cannot remove a newer one. */
export interface Waiting {
  seq: number;
  req: AnswerRequest;
}

interface Stored {
  owner: string;
  examId: string;
  answers: AnswerRequest[];
}

export class Outbox {
  private owner = "";
  private examId = "";
  private items: Waiting[] = [];
  private nextSeq = 1;

  constructor(private readonly store: KeyValueStore) {}

  /**
   * Opens the outbox of this exam and owner with what was kept for it ("" for an owner with no
   * exam open). What was kept for another owner, or for an exam no longer open, goes.
   */
  open(owner: string, examId: string): void {
    this.owner = owner;
    this.examId = examId;
    const kept = this.read();
    this.items = kept && kept.owner === owner && kept.examId === examId ? kept.answers.map((req) => this.number(req)) : [];
    this.save();
  }

  /** Forgets the open exam without touching what is kept: the same owner may come back to it. */
  close(): void {
    this.owner = "";
    this.examId = "";
    this.items = [];
  }

  /** Drops what is kept unless it belongs to `owner` (another learner signed in here). */
  keepOnlyFor(owner: string): void {
    const kept = this.read();
    if (kept && kept.owner !== owner) remove(this.store);
  }

  put(req: AnswerRequest): void {
    this.items = [...this.items.filter((w) => w.req.questionId !== req.questionId), this.number(req)];
    this.save();
  }

  first(): Waiting | undefined {
    return this.items[0];
  }

  /** Takes `waiting` out unless a newer answer replaced it meanwhile. */
  done(waiting: Waiting): void {
    const before = this.items.length;
    this.items = this.items.filter((w) => w.seq !== waiting.seq);
    if (this.items.length !== before) this.save();
  }

  requests(): AnswerRequest[] {
    return this.items.map((w) => w.req);
  }

  questionIds(): string[] {
    return this.items.map((w) => w.req.questionId);
  }

  get size(): number {
    return this.items.length;
  }

  private number(req: AnswerRequest): Waiting {
    return { seq: this.nextSeq++, req };
  }

  private read(): Stored | null {
    try {
      const text = this.store.getItem(kOutboxKey);
      if (text === null) return null;
      const parsed = JSON.parse(text) as Stored;
      return typeof parsed.owner === "string" && typeof parsed.examId === "string" && Array.isArray(parsed.answers)
        ? parsed
        : null;
    } catch {
      return null;
    }
  }

  private save(): void {
    try {
      if (!this.examId || this.items.length === 0) this.store.removeItem(kOutboxKey);
      else {
        const stored: Stored = { owner: this.owner, examId: this.examId, answers: this.items.map((w) => w.req) };
        this.store.setItem(kOutboxKey, JSON.stringify(stored));
      }
    } catch {
      // Storage that refuses (private mode, full): the answers still wait in memory.
    }
  }
}

function remove(store: KeyValueStore): void {
  try {
    store.removeItem(kOutboxKey);
  } catch {
    // Nothing kept to remove.
  }
}
