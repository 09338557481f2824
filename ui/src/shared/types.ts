// JSON shapes of the learner API replies, as the centre server sends them.

export type ExamKind = "jamb" | "waec" | "ai";
export type SessionStatus = "in_progress" | "submitted" | "auto_submitted";

export interface SeatOwner {
  fullName: string;
  username: string;
  className: string | null;
  assignedAt: string;
  assignedBy: string;
  studentId: string;
}

export interface SpellingRequest {
  newName: string;
  status: string;
}

export interface SeatView {
  id: string;
  number: number;
  owner: SeatOwner | null;
  leftAt: string | null;
  lastPracticeAt: string | null;
  practices: number;
  spellingRequest: SpellingRequest | null;
  pinSet: boolean;
  pinLockedUntil: string | null;
}

export interface HealthReply {
  centreName: string | null;
  mode: string;
  ok: boolean;
  serverTime: string;
  version: string;
}

export interface PastSubject {
  name: string;
  score: number;
  right: number;
  total: number;
}

export interface PastResult {
  id: string;
  at: string;
  exam: ExamKind;
  year: string | null;
  subjects: PastSubject[];
  total: number;
  outOf: number;
  minutes: number;
  username: string;
  displayName: string;
  seatId: string | null;
  uploaded: boolean;
  theoryPending: number;
  origin: string;
  competition: string | null;
}

export interface MeReply {
  centreName: string;
  recent: PastResult[];
  seat: SeatView;
}

export interface SignInReply {
  token: string;
  seat: SeatView;
  centreName: string;
}

export interface Catalogue {
  aiExamYear: string;
  subjects: Record<string, string[]>;
  years: Record<string, string[]>;
}

export interface ExamConfig {
  surface: string;
  exam: ExamKind;
  subjects: string[];
  year: string | null;
  withTheory: boolean;
  competitionId: string | null;
  competitionName: string | null;
}

export interface QuestionStub {
  id: string;
  subject: string;
  kind: "obj" | "theory" | string;
}

export interface QuestionView {
  id: string;
  subject: string;
  kind: string;
  text: string;
  options: string[];
  imageUrl: string | null;
}

export interface SubjectScore {
  name: string;
  right: number;
  total: number;
  score: number;
}

export type CorrectionStatus = "correct" | "incorrect" | "unanswered" | "waiting" | "marked";

export interface Correction {
  questionId: string;
  subject: string;
  kind: string;
  text: string;
  options: string[];
  imageUrl: string | null;
  answer: number | null;
  explanation: string | null;
  userAnswer: number | null;
  typed: string | null;
  status: CorrectionStatus | string;
  score: number | null;
  reason: string | null;
}

export interface ResultView {
  bySubject: SubjectScore[];
  total: number;
  outOf: number;
  correct: number;
  wrong: number;
  unanswered: number;
  theoryPending: number;
  corrections: Correction[];
}

export interface SessionView {
  id: string;
  config: ExamConfig;
  questions: QuestionStub[];
  answers: Record<string, number>;
  typed: Record<string, string>;
  current: number;
  startedAt: string;
  durationSec: number;
  remainingSec: number;
  status: SessionStatus | string;
  submittedAt: string | null;
  result: ResultView | null;
  displayName: string;
  username: string;
  seatId: string | null;
  correctionsNeedInternet: boolean;
  /** The highest choice number the centre keeps for this exam; a page numbers on from it. */
  seq?: number;
}

export interface AnswerReply {
  ok: boolean;
  remainingSec: number;
  timeUp: boolean;
}

export interface HeartbeatReply {
  ok: boolean;
  remainingSec: number | null;
  serverTime: string;
  sessionId: string | null;
}

export interface Competition {
  id: string;
  name: string;
  exam: ExamKind;
  subjects: string[];
  year: string | null;
  classes: string[];
  questions: number;
  durationSec: number;
  status: "ready" | "open" | "ended" | string;
  createdAt: string;
  startedAt: string | null;
  endedAt: string | null;
}

export interface LeaderboardRow {
  rank: number | null;
  sessionId: string;
  seatId: string | null;
  fullName: string;
  className: string | null;
  writing: boolean;
  total: number;
  outOf: number;
  percent: number | null;
  timeUsedSec: number | null;
  answered: number;
  questions: number;
  submittedAt: string | null;
}

export interface CompetitionCard {
  competition: Competition;
  state: "start" | "writing" | "done";
  sessionId: string | null;
  mine: LeaderboardRow | null;
  done: number;
  top: LeaderboardRow[];
}

export interface StartRequest {
  exam: ExamKind;
  subjects: string[];
  year: string | null;
  withTheory: boolean;
}

export interface AnswerRequest {
  questionId: string;
  option: number | null;
  typed: string | null;
  current: number;
  /** Grows with each choice in the exam: the centre keeps a question's highest. */
  seq?: number;
}
