// One open exam as both front-ends run it: question bodies fetched once (the next one ahead),
// answers and moves sent one after another in the order made, typed answers sent after a pause,
// and a submit that first sends everything still waiting. An answer stays in the outbox until the
// other side acknowledges it or refuses it: one that met no reply or a failure of the other side
// is sent again after a pause that grows up to a few seconds. The transport is the learner API or
// the desktop commands; `refused` tells a refusal from a failure to save.
import { clampIndex, examNow, inProgress, openExamFrom, withRemaining, type OpenExam } from "./exam";
import { Outbox, type Waiting } from "./outbox";
import { SerialQueue } from "./queue";
import type { KeyValueStore } from "./storage";
import type { AnswerRequest, QuestionView, SessionView } from "./types";

export const kTypedDelayMs = 600;
/** Pauses before an answer is sent again: growing, and never longer than the last. */
export const kResendPausesMs = [500, 1000, 2000, 4000];

/** The exam step whose request failed, so that its message is shown beside it. */
export type FailedStep = "question" | "answer" | "submit";

export interface ExamTransport {
  question(examId: string, questionId: string): Promise<QuestionView>;
  answer(examId: string, req: AnswerRequest): Promise<{ remainingSec: number; timeUp?: boolean }>;
  /** `seq`: the move's choice number, after every answer and move made before it. */
  move(examId: string, index: number, seq: number): Promise<unknown>;
  submit(examId: string): Promise<SessionView>;
}

export interface ExamRunnerState {
  exam: OpenExam | null;
  questions: Record<string, QuestionView>;
  submitting: boolean;
  /** Questions whose answer waits in the outbox. */
  unsaved: string[];
  /** The question a failed answer was about, so that its message is shown there only. */
  failedQuestion: string | null;
}

/** How a failed request ended: refused (a 4xx), ended by a sign-in the other side forgot, or not
 * done at all (no reply, a time-out, a failure of the other side). */
export type FailureKind = "refused" | "signed-out" | "not-done";

export interface ExamRunnerOptions {
  /** Where the outbox is kept (the browser's local storage). */
  store: KeyValueStore;
  kindOf(error: unknown): FailureKind;
  /** Timers, injected so that tests need not wait. */
  setTimeout?: (run: () => void, ms: number) => unknown;
  clearTimeout?: (handle: unknown) => void;
}

export interface ExamRunnerEvents {
  changed(state: ExamRunnerState): void;
  /** The request of `step` failed with this text (an answer's: about `questionId`). */
  failed(text: string, step: FailedStep, questionId?: string): void;
  /** An answer's reply says the time is up. */
  timeUp?(): void;
}

export class ExamRunner {
  state: ExamRunnerState = { exam: null, questions: {}, submitting: false, unsaved: [], failedQuestion: null };
  private readonly queue = new SerialQueue();
  private readonly typedTimers = new Map<string, ReturnType<typeof setTimeout>>();
  private readonly loading = new Set<string>();
  private readonly outbox: Outbox;
  /** What the other side acknowledged last, to go back to when it refuses an answer. */
  private saved: { answers: Record<string, number>; typed: Record<string, string> } = { answers: {}, typed: {} };
  private sending = false;
  private resendTimer: unknown = null;
  private resends = 0;
  /** Sending waits for a sign-in again: the other side forgot the last one. */
  private held = false;
  private readonly setTimer: (run: () => void, ms: number) => unknown;
  private readonly clearTimer: (handle: unknown) => void;

  constructor(
    private readonly transport: ExamTransport,
    private readonly events: ExamRunnerEvents,
    private readonly messageOf: (error: unknown) => string,
    private readonly options: ExamRunnerOptions,
  ) {
    this.outbox = new Outbox(options.store);
    this.setTimer = options.setTimeout ?? ((run, ms) => setTimeout(run, ms));
    this.clearTimer = options.clearTimeout ?? ((handle) => clearTimeout(handle as ReturnType<typeof setTimeout>));
  }

  private set(patch: Partial<ExamRunnerState>): void {
    this.state = { ...this.state, ...patch };
    this.events.changed(this.state);
  }

  /**
   * The open exam becomes this view (or none); cached question bodies go. An exam in progress
   * takes back the answers kept for it and sends them before anything newer; without a view the
   * kept answers stay for the same owner's return.
   */
  setExam(view: SessionView | null): void {
    this.typedTimers.forEach((t) => clearTimeout(t));
    this.typedTimers.clear();
    this.loading.clear();
    this.stopResending();
    const before = this.state.exam;
    const same = view !== null && before !== null && before.id === view.id && inProgress(before);
    // The same exam again after the other side refused an answer for its sign-in, which it still
    // knows: the answer is sent again after a pause, and its failure stays on its question.
    const refusedHere = same && this.held;
    this.held = false;
    let exam = view ? openExamFrom(view, examNow()) : null;
    if (same && exam) {
      const timed = withRemaining(before, exam.remainingSec, exam.loadedAt);
      exam = { ...exam, remainingSec: timed.remainingSec, loadedAt: timed.loadedAt };
    }
    if (view && exam && inProgress(exam)) {
      this.saved = { answers: { ...exam.answers }, typed: { ...exam.typed } };
      this.outbox.open(view.seatId ?? view.username, view.id, view.seq ?? 0);
      exam = this.withWaiting(exam);
    } else if (view) {
      this.outbox.open(view.seatId ?? view.username, "");
    } else {
      this.outbox.close();
    }
    const unsaved = this.outbox.questionIds();
    const failed = refusedHere && unsaved.includes(this.state.failedQuestion ?? "") ? this.state.failedQuestion : null;
    this.set({ exam, questions: {}, submitting: false, unsaved, failedQuestion: failed });
    if (refusedHere) this.resendLater();
    else this.send();
  }

  /** The other side's seconds left in `examId` (a heartbeat's), taken as an answer's reply is. */
  timeLeft(examId: string, remainingSec: number): void {
    const exam = this.state.exam;
    if (exam?.id === examId && inProgress(exam)) this.updateExam((e) => withRemaining(e, remainingSec, examNow()));
  }

  /** Drops the answers kept here unless they are `owner`'s: another learner signed in. */
  keepOnlyFor(owner: string): void {
    this.outbox.keepOnlyFor(owner);
  }

  /** The waiting answers shown on the exam, as the learner last chose them. */
  private withWaiting(exam: OpenExam): OpenExam {
    const answers = { ...exam.answers };
    const typed = { ...exam.typed };
    for (const req of this.outbox.requests()) {
      if (req.option !== null) answers[req.questionId] = req.option;
      if (req.typed !== null) typed[req.questionId] = req.typed;
    }
    return { ...exam, answers, typed };
  }

  /** Fetches a question body unless it is cached or on its way. */
  ensureQuestion(questionId: string): void {
    const exam = this.state.exam;
    if (!exam || this.state.questions[questionId] || this.loading.has(questionId)) return;
    this.loading.add(questionId);
    const examId = exam.id;
    this.transport.question(examId, questionId).then(
      (q) => {
        this.loading.delete(questionId);
        if (this.state.exam?.id === examId) this.set({ questions: { ...this.state.questions, [questionId]: q } });
      },
      (err) => {
        this.loading.delete(questionId);
        if (this.state.exam?.id === examId) this.events.failed(this.messageOf(err), "question");
      },
    );
  }

  private updateExam(change: (exam: OpenExam) => OpenExam): void {
    if (this.state.exam) this.set({ exam: change(this.state.exam) });
  }

  chooseOption(questionId: string, option: number): void {
    const exam = this.state.exam;
    if (!exam || !inProgress(exam)) return;
    this.updateExam((e) => ({ ...e, answers: { ...e.answers, [questionId]: option } }));
    this.queueAnswer({ questionId, option, typed: null, current: exam.current });
  }

  typeAnswer(questionId: string, text: string): void {
    const exam = this.state.exam;
    if (!exam || !inProgress(exam)) return;
    this.updateExam((e) => ({ ...e, typed: { ...e.typed, [questionId]: text } }));
    const pending = this.typedTimers.get(questionId);
    if (pending !== undefined) clearTimeout(pending);
    this.typedTimers.set(
      questionId,
      setTimeout(() => this.flushTyped(questionId), kTypedDelayMs),
    );
  }

  private flushTyped(questionId: string): void {
    const pending = this.typedTimers.get(questionId);
    if (pending !== undefined) clearTimeout(pending);
    this.typedTimers.delete(questionId);
    const exam = this.state.exam;
    if (!exam || !inProgress(exam)) return;
    const typed = exam.typed[questionId] ?? "";
    this.queueAnswer({ questionId, option: null, typed, current: exam.current });
  }

  private queueAnswer(req: AnswerRequest): void {
    this.outbox.put(req);
    this.set({ unsaved: this.outbox.questionIds() });
    // A new answer goes out now, not after the pause of one that failed.
    this.stopResending();
    this.send();
  }

  /** Sends the outbox, oldest first, one request at a time behind the moves already queued. */
  private send(): void {
    if (this.sending || this.held || this.outbox.size === 0) return;
    this.sending = true;
    void this.queue.push(() => this.sendWaiting());
  }

  private async sendWaiting(): Promise<void> {
    try {
      for (let w = this.outbox.first(); w && !this.held; w = this.outbox.first()) {
        if (!(await this.sendOne(w))) break;
      }
    } finally {
      this.sending = false;
    }
    // Unless it waits for a pause or a sign-in, what came meanwhile (another exam's outbox) goes.
    if (this.resendTimer === null) this.send();
  }

  /** Sends one waiting answer; false when sending stops for now (it waits to be sent again). */
  private async sendOne(w: Waiting): Promise<boolean> {
    const exam = this.state.exam;
    if (!exam) return false;
    const examId = exam.id;
    try {
      const reply = await this.transport.answer(examId, w.req);
      if (this.state.exam?.id !== examId) return false;
      this.resends = 0;
      this.outbox.done(w);
      this.acknowledged(w.req);
      this.updateExam((e) => withRemaining(e, reply.remainingSec, examNow()));
      if (reply.timeUp) this.events.timeUp?.();
      return true;
    } catch (err) {
      const text = this.messageOf(err);
      if (this.state.exam?.id !== examId) return false;
      const kind = this.options.kindOf(err);
      if (kind === "refused") {
        this.outbox.done(w);
        this.refused(w.req);
        this.set({ unsaved: this.outbox.questionIds(), failedQuestion: w.req.questionId });
        this.events.failed(text, "answer", w.req.questionId);
        return true;
      }
      if (kind === "signed-out") {
        // It waits for the sign-in to be asked about; the other side's words go on its question.
        this.held = true;
        this.set({ failedQuestion: w.req.questionId });
        this.events.failed(text, "answer", w.req.questionId);
      } else {
        this.resendLater();
      }
      return false;
    }
  }

  private acknowledged(req: AnswerRequest): void {
    if (req.option !== null) this.saved.answers = { ...this.saved.answers, [req.questionId]: req.option };
    if (req.typed !== null) this.saved.typed = { ...this.saved.typed, [req.questionId]: req.typed };
    const failedHere = this.state.failedQuestion === req.questionId;
    this.set({ unsaved: this.outbox.questionIds(), failedQuestion: failedHere ? null : this.state.failedQuestion });
  }

  /** A refused answer comes off the question: it shows what was saved before it. */
  private refused(req: AnswerRequest): void {
    if (this.outbox.questionIds().includes(req.questionId)) return;
    const { answers, typed } = this.saved;
    this.updateExam((e) => {
      const nextAnswers = { ...e.answers };
      const nextTyped = { ...e.typed };
      if (answers[req.questionId] === undefined) delete nextAnswers[req.questionId];
      else nextAnswers[req.questionId] = answers[req.questionId]!;
      if (typed[req.questionId] === undefined) delete nextTyped[req.questionId];
      else nextTyped[req.questionId] = typed[req.questionId]!;
      return { ...e, answers: nextAnswers, typed: nextTyped };
    });
  }

  private resendLater(): void {
    const pause = kResendPausesMs[Math.min(this.resends, kResendPausesMs.length - 1)]!;
    this.resends += 1;
    this.resendTimer = this.setTimer(() => {
      this.resendTimer = null;
      this.send();
    }, pause);
  }

  private stopResending(): void {
    if (this.resendTimer !== null) this.clearTimer(this.resendTimer);
    this.resendTimer = null;
  }

  moveTo(index: number): void {
    const exam = this.state.exam;
    if (!exam) return;
    const target = clampIndex(index, exam.questions.length);
    if (target === exam.current) return;
    this.updateExam((e) => ({ ...e, current: target }));
    if (!inProgress(exam)) return;
    const examId = exam.id;
    const seq = this.outbox.nextSeq();
    void this.queue.push(async () => {
      try {
        await this.transport.move(examId, target, seq);
      } catch {
        // A lost move only costs the resume position.
      }
    });
  }

  /** Sends every change still waiting (typed answers before their pause included) once. */
  async flush(): Promise<void> {
    [...this.typedTimers.keys()].forEach((qid) => this.flushTyped(qid));
    this.stopResending();
    this.send();
    await this.queue.drained();
  }

  /**
   * Sends every saved change, then the submit; the submitted view becomes the exam. Nothing
   * typed is lost: typed answers still waiting for their pause are sent first. While answers
   * are still not saved the submit waits (null) unless `withoutUnsaved`.
   */
  async submit(withoutUnsaved = false): Promise<SessionView | null> {
    const exam = this.state.exam;
    if (!exam || this.state.submitting) return null;
    this.set({ submitting: true });
    await this.flush();
    if (this.outbox.size > 0 && !withoutUnsaved) {
      this.set({ submitting: false });
      return null;
    }
    try {
      const view = await this.transport.submit(exam.id);
      this.setExam(view);
      return view;
    } catch (err) {
      this.set({ submitting: false });
      this.events.failed(this.messageOf(err), "submit");
      return null;
    }
  }
}
