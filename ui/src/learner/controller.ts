// The learner app's state and everything it does with the learner API. Pages
// read the state and call the actions; nothing else talks to the server.
import { useEffect, useState } from "preact/hooks";
import { ApiFailure, messageOf, type LearnerApi } from "../shared/api";
import { SerialQueue } from "../shared/queue";
import { LearnerStorage, normaliseUsername } from "../shared/storage";
import { clampIndex, inProgress, openExamFrom, type OpenExam } from "../shared/exam";
import type {
  AnswerRequest,
  CompetitionCard,
  PastResult,
  QuestionView,
  SeatView,
  SessionView,
  SignInReply,
  StartRequest,
} from "../shared/types";
import { kRoutes, navigate } from "./router";

export const kHeartbeatMs = 20_000;
export const kCompetitionsMs = 15_000;
export const kTypedDelayMs = 600;

/** The exam step whose request failed, so that its message is shown beside it. */
export type FailedStep = "question" | "answer" | "submit";

export interface LearnerState {
  /** The start of the app has finished. */
  ready: boolean;
  reachable: boolean;
  centreName: string;
  signedIn: boolean;
  seat: SeatView | null;
  recent: PastResult[];
  exam: OpenExam | null;
  questions: Record<string, QuestionView>;
  competitions: CompetitionCard[];
  competitionsError: string;
  /** A short message about the last failed request. */
  message: string;
  failedStep: FailedStep | null;
  submitting: boolean;
}

export class LearnerController {
  state: LearnerState;
  private readonly listeners = new Set<() => void>();
  private readonly queue = new SerialQueue();
  private readonly typedTimers = new Map<string, ReturnType<typeof setTimeout>>();
  private readonly loading = new Set<string>();
  private heartbeatTimer: ReturnType<typeof setInterval> | undefined;

  constructor(
    private readonly api: LearnerApi,
    private readonly storage: LearnerStorage,
  ) {
    this.state = {
      ready: false,
      reachable: true,
      centreName: "",
      signedIn: storage.token() !== null,
      seat: null,
      recent: [],
      exam: null,
      questions: {},
      competitions: [],
      competitionsError: "",
      message: "",
      failedStep: null,
      submitting: false,
    };
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private set(patch: Partial<LearnerState>): void {
    this.state = { ...this.state, ...patch };
    this.listeners.forEach((l) => l());
  }

  storedUsername(): string {
    return this.storage.username();
  }

  clearMessage(): void {
    if (this.state.message) this.set({ message: "", failedStep: null });
  }

  async start(): Promise<void> {
    try {
      const health = await this.api.health();
      this.set({ reachable: true, centreName: health.centreName ?? "" });
    } catch {
      this.set({ reachable: false });
    }
    if (this.storage.token() !== null) {
      await this.refreshProfile();
      if (this.state.signedIn) this.startHeartbeat();
    }
    this.set({ ready: true });
  }

  /** Reloads the learner and the open exam; a refused token signs the app out. */
  async refreshProfile(): Promise<void> {
    try {
      const me = await this.api.me();
      this.set({ signedIn: true, seat: me.seat, centreName: me.centreName, recent: me.recent });
    } catch (err) {
      if (err instanceof ApiFailure && err.signedOut) this.dropSignIn();
      return;
    }
    try {
      const view = await this.api.openSession();
      this.setExam(view);
    } catch (err) {
      if (err instanceof ApiFailure && err.signedOut) this.dropSignIn();
    }
  }

  /** Sends the sign-in; failures are thrown for the sign-in page to show. */
  async signIn(username: string, pin: string, force: boolean): Promise<void> {
    const name = normaliseUsername(username);
    const reply: SignInReply = await this.api.signIn(name, pin, force);
    this.storage.setToken(reply.token);
    this.set({ signedIn: true, seat: reply.seat, centreName: reply.centreName, message: "", failedStep: null });
    await this.refreshProfile();
    this.storage.setUsername(name);
    this.startHeartbeat();
    navigate(kRoutes.home);
  }

  async signOut(): Promise<void> {
    try {
      await this.api.signOut();
    } catch {
      // The token is dropped here whatever the server says.
    }
    this.dropSignIn();
    navigate(kRoutes.signIn);
  }

  private dropSignIn(): void {
    this.storage.clearToken();
    this.stopHeartbeat();
    this.typedTimers.forEach((t) => clearTimeout(t));
    this.typedTimers.clear();
    this.set({
      signedIn: false,
      seat: null,
      recent: [],
      exam: null,
      questions: {},
      competitions: [],
      competitionsError: "",
      submitting: false,
    });
  }

  private startHeartbeat(): void {
    this.stopHeartbeat();
    this.heartbeatTimer = setInterval(() => void this.heartbeat(), kHeartbeatMs);
  }

  private stopHeartbeat(): void {
    if (this.heartbeatTimer !== undefined) clearInterval(this.heartbeatTimer);
    this.heartbeatTimer = undefined;
  }

  private async heartbeat(): Promise<void> {
    if (this.storage.token() === null) return;
    try {
      await this.api.heartbeat();
    } catch (err) {
      if (err instanceof ApiFailure && err.signedOut) {
        await this.refreshProfile();
        if (!this.state.signedIn) navigate(kRoutes.signIn);
      }
    }
  }

  /** The open exam becomes this view (or none); cached question bodies go. */
  private setExam(view: SessionView | null): void {
    this.typedTimers.forEach((t) => clearTimeout(t));
    this.typedTimers.clear();
    this.loading.clear();
    this.set({ exam: view ? openExamFrom(view, Date.now()) : null, questions: {} });
  }

  async loadCompetitions(): Promise<void> {
    try {
      const cards = await this.api.competitions();
      this.set({ competitions: cards, competitionsError: "" });
    } catch (err) {
      this.set({ competitionsError: messageOf(err) });
    }
  }

  async startCompetition(id: string): Promise<void> {
    try {
      this.setExam(await this.api.startCompetition(id));
      navigate(kRoutes.exam);
    } catch (err) {
      this.set({ competitionsError: messageOf(err) });
    }
  }

  /** Starts a practice exam; a refusal is thrown for the set-up page. */
  async startPractice(req: StartRequest): Promise<void> {
    this.setExam(await this.api.startSession(req));
    navigate(kRoutes.exam);
  }

  catalogue() {
    return this.api.catalogue();
  }

  results() {
    return this.api.results();
  }

  result(id: string) {
    return this.api.result(id);
  }

  /** Fetches a question body unless it is cached or on its way. */
  ensureQuestion(questionId: string): void {
    const exam = this.state.exam;
    if (!exam || this.state.questions[questionId] || this.loading.has(questionId)) return;
    this.loading.add(questionId);
    const examId = exam.id;
    this.api.question(examId, questionId).then(
      (q) => {
        this.loading.delete(questionId);
        if (this.state.exam?.id === examId) this.set({ questions: { ...this.state.questions, [questionId]: q } });
      },
      (err) => {
        this.loading.delete(questionId);
        if (this.state.exam?.id === examId) this.set({ message: messageOf(err), failedStep: "question" });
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
        const reply = await this.api.answer(examId, req);
        if (this.state.exam?.id === examId)
          this.updateExam((e) => ({ ...e, remainingSec: reply.remainingSec, loadedAt: Date.now() }));
      } catch (err) {
        this.set({ message: messageOf(err), failedStep: "answer" });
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
        await this.api.move(examId, target);
      } catch {
        // A lost move only costs the resume position.
      }
    });
  }

  /**
   * Sends every saved change, then the submit. Typed answers still waiting
   * for their pause are sent first so that nothing typed is lost.
   */
  async submit(): Promise<boolean> {
    const exam = this.state.exam;
    if (!exam || this.state.submitting) return false;
    this.set({ submitting: true });
    [...this.typedTimers.keys()].forEach((qid) => this.flushTyped(qid));
    await this.queue.drained();
    try {
      const view = await this.api.submit(exam.id);
      this.setExam(view);
      this.set({ submitting: false });
      navigate(kRoutes.result);
      return true;
    } catch (err) {
      this.set({ submitting: false, message: messageOf(err), failedStep: "submit" });
      return false;
    }
  }
}

export function useLearner(controller: LearnerController): LearnerState {
  const [state, setState] = useState(controller.state);
  useEffect(() => {
    setState(controller.state);
    return controller.subscribe(() => setState(controller.state));
  }, [controller]);
  return state;
}
