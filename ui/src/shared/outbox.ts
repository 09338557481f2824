// Answers the centre has not acknowledged yet, oldest first, kept in the browser's local storage
// under the exam and its owner (the seat, or the desktop's account), so that a reload, a closed
// tab or a restarted centre loses none of them. One answer a question: a newer one replaces the
// one waiting and goes to the back. Every answer and move takes the exam's next choice number,
// kept with what waits and continued from the centre's, so that the centre can tell a late copy of
// an older request from the learner's latest choice.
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
  /** The last choice number given (absent from pages before numbers). */
  seq?: number;
}

export class Outbox {
  private owner = "";
  private examId = "";
  private items: Waiting[] = [];
  private lastSeq = 0;

  constructor(private readonly store: KeyValueStore) {}

  /**
   * Opens the outbox of this exam and owner with what was kept for it ("" for an owner with no
   * exam open). What was kept for another owner, or for an exam no longer open, goes. Numbers go
   * on from the highest of those given here, those kept, and `centreSeq`, the centre's.
   */
  open(owner: string, examId: string, centreSeq = 0): void {
    const kept = this.read();
    const same = kept && kept.owner === owner && kept.examId === examId ? kept : null;
    const given = this.examId === examId && this.owner === owner ? this.lastSeq : 0;
    this.owner = owner;
    this.examId = examId;
    this.lastSeq = Math.max(given, centreSeq, same?.seq ?? 0, ...(same?.answers ?? []).map((req) => req.seq ?? 0));
    this.items = (same?.answers ?? []).map((req) => (req.seq === undefined ? this.number(req) : { seq: req.seq, req }));
    this.save();
  }

  /** The number of a move made now. */
  nextSeq(): number {
    this.lastSeq += 1;
    if (this.items.length > 0) this.save();
    return this.lastSeq;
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
    const seq = ++this.lastSeq;
    return { seq, req: { ...req, seq } };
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
    if (!this.examId || this.items.length === 0) {
      remove(this.store);
      return;
    }
    const stored: Stored = {
      owner: this.owner,
      examId: this.examId,
      answers: this.items.map((w) => w.req),
      seq: this.lastSeq,
    };
    try {
      this.store.setItem(kOutboxKey, JSON.stringify(stored));
    } catch {
      // Storage that refuses (private mode, full): the answers still wait in memory, and an older
      // copy must not stay to be sent again over them after a reload.
      remove(this.store);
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
