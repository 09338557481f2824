// The open exam as the app holds it, and the rules it is shown by.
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
  /** Browser clock (ms) when remainingSec arrived. */
  loadedAt: number;
  status: string;
  submittedAt: string | null;
  result: ResultView | null;
  displayName: string;
  username: string;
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

/** Seconds left by the browser's clock since the server's figure arrived. */
export function remainingSeconds(exam: OpenExam, now: number): number {
  if (!inProgress(exam)) return 0;
  return Math.max(0, exam.remainingSec - (now - exam.loadedAt) / 1000);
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
