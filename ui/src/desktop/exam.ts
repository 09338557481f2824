// The desktop's open exam: the shared exam runner over the exam commands. Time-up is learnt
// from the answers of `exam_answer` and from the countdown; the program's timekeeper submits,
// so the page then asks `exam_result` until the exam is no longer in progress.
import { useEffect, useState } from "preact/hooks";
import { ExamRunner, type ExamRunnerState, type ExamTransport, type FailedStep, type FailureKind } from "../shared/exam-runner";
import type { KeyValueStore } from "../shared/storage";
import type { PlayerActions } from "../shared/player";
import type { SessionView } from "../shared/types";
import type { Invoke } from "./bridge";
import { failureText, toFailure } from "./failure";
import type { ExamStartConfig } from "./types";

export const kTimeUpEveryMs = 1000;

export interface DesktopExamState extends ExamRunnerState {
  message: string;
  failedStep: FailedStep | null;
  /** The time is up and the page waits for the timekeeper's submission. */
  waiting: boolean;
}

/** The program's own code for a save its store failed, and the start-up answer, are not done;
 * every other failure of an answer is its refusal. */
export function commandFailureKind(err: unknown): FailureKind {
  const failure = toFailure(err);
  return failure.code === "STORE_UNAVAILABLE" || failure.stillStarting ? "not-done" : "refused";
}

export function examTransport(invoke: Invoke): ExamTransport {
  return {
    question: (sessionId, questionId) => invoke("exam_question", { sessionId, questionId }),
    answer: (sessionId, req) =>
      invoke("exam_answer", {
        sessionId,
        questionId: req.questionId,
        option: req.option,
        typed: req.typed,
        current: req.current,
      }),
    move: (sessionId, index) => invoke("exam_goto", { sessionId, index }),
    submit: (sessionId) => invoke("exam_submit", { sessionId }),
  };
}

export class DesktopExam {
  state: DesktopExamState = {
    exam: null,
    questions: {},
    submitting: false,
    unsaved: [],
    failedQuestion: null,
    message: "",
    failedStep: null,
    waiting: false,
  };
  private readonly listeners = new Set<() => void>();
  private readonly runner: ExamRunner;
  private waitTimer: ReturnType<typeof setTimeout> | undefined;
  /** What the shared player calls. */
  readonly actions: PlayerActions;

  constructor(
    private readonly invoke: Invoke,
    /** Called with the finished exam, once submitted by the page or by the timekeeper. */
    private readonly finished: (view: SessionView) => void,
    /** Where waiting answers are kept (the page's local storage). */
    store: KeyValueStore,
  ) {
    this.runner = new ExamRunner(
      examTransport(invoke),
      {
        changed: (s) => this.set(s),
        failed: (message, step) => this.set({ message, failedStep: step }),
        timeUp: () => this.timeUp(),
      },
      failureText,
      { store, kindOf: commandFailureKind },
    );
    const runner = this.runner;
    this.actions = {
      ensureQuestion: (id) => runner.ensureQuestion(id),
      chooseOption: (id, option) => runner.chooseOption(id, option),
      typeAnswer: (id, text) => runner.typeAnswer(id, text),
      moveTo: (index) => runner.moveTo(index),
      submit: async (withoutUnsaved: boolean) => {
        const view = await runner.submit(withoutUnsaved);
        if (view) this.finished(view);
      },
      clearMessage: () => this.set({ message: "", failedStep: null }),
      timeUp: () => this.timeUp(),
    };
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private set(patch: Partial<DesktopExamState>): void {
    this.state = { ...this.state, ...patch };
    this.listeners.forEach((l) => l());
  }

  /** Shows `view` unless it is the exam already shown (whose local changes are newer). */
  show(view: SessionView): void {
    if (this.state.exam?.id === view.id && this.state.exam.status === view.status) return;
    this.stopWaiting();
    this.set({ message: "", failedStep: null, waiting: false });
    this.runner.setExam(view);
  }

  /** Opens the exam left in progress, if any; true when there is one. */
  async resume(): Promise<boolean> {
    const view = await this.invoke("exam_open");
    if (view) this.show(view);
    return view !== null;
  }

  async start(config: ExamStartConfig): Promise<void> {
    const view = await this.invoke("exam_start", { config });
    this.show(view);
  }

  private timeUp(): void {
    if (this.state.waiting || !this.state.exam) return;
    this.set({ waiting: true });
    void this.runner.flush().then(() => this.askResult());
  }

  private async askResult(): Promise<void> {
    const exam = this.state.exam;
    if (!exam || !this.state.waiting) return;
    try {
      const view = await this.invoke("exam_result", { sessionId: exam.id });
      if (view.status !== "in_progress") {
        this.set({ waiting: false });
        this.runner.setExam(view);
        this.finished(view);
        return;
      }
    } catch (err) {
      // Shown in the time-up dialog: it is the submission that waits.
      this.set({ message: failureText(err), failedStep: "submit" });
    }
    this.waitTimer = setTimeout(() => void this.askResult(), kTimeUpEveryMs);
  }

  private stopWaiting(): void {
    if (this.waitTimer !== undefined) clearTimeout(this.waitTimer);
    this.waitTimer = undefined;
  }
}

export function useDesktopExam(exam: DesktopExam): DesktopExamState {
  const [state, setState] = useState(exam.state);
  useEffect(() => {
    setState(exam.state);
    return exam.subscribe(() => setState(exam.state));
  }, [exam]);
  return state;
}
