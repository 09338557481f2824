// The open exam as the app holds it, and the rules it is shown by.
import { examName, formatCountdown } from "./format";
import type { ExamConfig, QuestionStub, ResultView, SessionView } from "./types";

export interface OpenExam {
  id: string;
  config: ExamConfig;
  questions: QuestionStub[];
  answers: Record<string, number>;
  typed: Record<string, string>;
  current: number;
  startedAt: string;
  durationSec: number;
  remainingSec: number;
  /** The exam clock (examNow) when remainingSec arrived. */
  loadedAt: number;
  status: string;
  submittedAt: string | null;
  result: ResultView | null;
  displayName: string;
  username: string;
}

/**
 * The clock the countdown runs on (ms): one that a change of the device's time does not move, so
 * a phone whose clock jumps ahead does not end its exam early.
 */
export function examNow(): number {
  return performance.now();
}

export function openExamFrom(view: SessionView, now: number): OpenExam {
  return {
    id: view.id,
    config: view.config,
    questions: view.questions,
    answers: { ...view.answers },
    typed: { ...view.typed },
    current: clampIndex(view.current, view.questions.length),
    startedAt: view.startedAt,
    durationSec: view.durationSec,
    remainingSec: view.remainingSec,
    loadedAt: now,
    status: view.status,
    submittedAt: view.submittedAt,
    result: view.result,
    displayName: view.displayName,
    username: view.username,
  };
}

export function inProgress(exam: OpenExam): boolean {
  return exam.status === "in_progress";
}

/**
 * Seconds left by the browser's clock since the server's figure arrived. A `now` read before
 * that figure arrived counts as its arrival, so the countdown never shows more than the figure
 * (nor than the paper's time).
 */
export function remainingSeconds(exam: OpenExam, now: number): number {
  if (!inProgress(exam)) return 0;
  const left = exam.remainingSec - Math.max(0, now - exam.loadedAt) / 1000;
  return Math.max(0, Math.min(left, exam.durationSec));
}

/** A rise of the server's figure at most this big is not shown, so the countdown stays steady. */
export const kSteadyRiseSec = 2;

/**
 * The exam with the server's new figure of seconds left, taken at `now`: the server's figure
 * stands (a browser clock that jumped ahead does not end the exam early), except a small rise
 * over what the countdown shows.
 */
export function withRemaining(exam: OpenExam, remainingSec: number, now: number): OpenExam {
  const shown = remainingSeconds(exam, now);
  const rise = remainingSec - shown;
  return { ...exam, remainingSec: rise > 0 && rise <= kSteadyRiseSec ? shown : remainingSec, loadedAt: now };
}

export function isAnswered(exam: OpenExam, questionId: string): boolean {
  if (exam.answers[questionId] !== undefined) return true;
  const typed = exam.typed[questionId];
  return typed !== undefined && typed.trim() !== "";
}

export function answeredCount(exam: OpenExam): number {
  return exam.questions.filter((q) => isAnswered(exam, q.id)).length;
}

export function clampIndex(index: number, count: number): number {
  if (count <= 0) return 0;
  return Math.min(Math.max(0, Math.trunc(index)), count - 1);
}

export const kOpenExamTitle = "An exam is still open";
export const kGoBackText = "Go back to it";
export const kSubmitAndStartText = "Submit it and start";

/** "JAMB, 12 of 180 answered, 1:21:05 left: it will be submitted and marked now" */
export function openExamWarning(exam: OpenExam, now: number): string {
  const name = exam.config.competitionName ?? examName(exam.config.exam);
  const left = formatCountdown(remainingSeconds(exam, now));
  return `${name}, ${answeredCount(exam)} of ${exam.questions.length} answered, ${left} left: it will be submitted and marked now`;
}
