// One open exam as both front-ends run it: question bodies fetched once (the next one ahead),
// answers and moves sent one after another in the order made, typed answers sent after a pause,
// and a submit that first sends everything still waiting. The transport is the learner API or
// the desktop commands.
import { clampIndex, inProgress, openExamFrom, withRemaining, type OpenExam } from "./exam";
import { SerialQueue } from "./queue";
import type { AnswerRequest, QuestionView, SessionView } from "./types";

export const kTypedDelayMs = 600;

/** The exam step whose request failed, so that its message is shown beside it. */
export type FailedStep = "question" | "answer" | "submit";

export interface ExamTransport {
  question(examId: string, questionId: string): Promise<QuestionView>;
  answer(examId: string, req: AnswerRequest): Promise<{ remainingSec: number; timeUp?: boolean }>;
  move(examId: string, index: number): Promise<unknown>;
  submit(examId: string): Promise<SessionView>;
}

export interface ExamRunnerState {
  exam: OpenExam | null;
  questions: Record<string, QuestionView>;
  submitting: boolean;
}

export interface ExamRunnerEvents {
  changed(state: ExamRunnerState): void;
  /** The request of `step` failed with this text. */
  failed(text: string, step: FailedStep): void;
  /** An answer's reply says the time is up. */
  timeUp?(): void;
}

export class ExamRunner {
  state: ExamRunnerState = { exam: null, questions: {}, submitting: false };
  private readonly queue = new SerialQueue();
  private readonly typedTimers = new Map<string, ReturnType<typeof setTimeout>>();
  private readonly loading = new Set<string>();

  constructor(
    private readonly transport: ExamTransport,
    private readonly events: ExamRunnerEvents,
    private readonly messageOf: (error: unknown) => string,
  ) {}

  private set(patch: Partial<ExamRunnerState>): void {
    this.state = { ...this.state, ...patch };
    this.events.changed(this.state);
  }

  /** The open exam becomes this view (or none); cached question bodies go. */
  setExam(view: SessionView | null): void {
    this.typedTimers.forEach((t) => clearTimeout(t));
    this.typedTimers.clear();
    this.loading.clear();
    this.set({ exam: view ? openExamFrom(view, Date.now()) : null, questions: {}, submitting: false });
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
    this.queueAnswer(exam.id, { questionId, option, typed: null, current: exam.current });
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
    this.queueAnswer(exam.id, { questionId, option: null, typed, current: exam.current });
  }

  private queueAnswer(examId: string, req: AnswerRequest): void {
    void this.queue.push(async () => {
      try {
        const reply = await this.transport.answer(examId, req);
        if (this.state.exam?.id !== examId) return;
        this.updateExam((e) => withRemaining(e, reply.remainingSec, Date.now()));
        if (reply.timeUp) this.events.timeUp?.();
      } catch (err) {
        this.events.failed(this.messageOf(err), "answer");
      }
    });
  }

  moveTo(index: number): void {
    const exam = this.state.exam;
    if (!exam) return;
    const target = clampIndex(index, exam.questions.length);
    if (target === exam.current) return;
    this.updateExam((e) => ({ ...e, current: target }));
    if (!inProgress(exam)) return;
    const examId = exam.id;
    void this.queue.push(async () => {
      try {
        await this.transport.move(examId, target);
      } catch {
        // A lost move only costs the resume position.
      }
    });
  }

  /** Sends every change still waiting (typed answers before their pause included). */
  async flush(): Promise<void> {
    [...this.typedTimers.keys()].forEach((qid) => this.flushTyped(qid));
    await this.queue.drained();
  }

  /**
   * Sends every saved change, then the submit; the submitted view becomes the exam. Nothing
   * typed is lost: typed answers still waiting for their pause are sent first.
   */
  async submit(): Promise<SessionView | null> {
    const exam = this.state.exam;
    if (!exam || this.state.submitting) return null;
    this.set({ submitting: true });
    await this.flush();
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
