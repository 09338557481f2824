// The learner app's state and everything it does with the learner API. Pages
// read the state and call the actions; nothing else talks to the server.
import { useEffect, useState } from "preact/hooks";
import { ApiFailure, kUnreachableText, messageOf, type LearnerApi } from "../shared/api";
import { ExamRunner, type ExamRunnerState, type FailedStep, type FailureKind } from "../shared/exam-runner";
import { LearnerStorage, normaliseUsername } from "../shared/storage";
import type { OpenExam } from "../shared/exam";
import type {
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
export { kTypedDelayMs } from "../shared/exam-runner";
const kNotACentre = "NOT_A_CENTRE";

/**
 * A refusal is a 4xx; a sign-in the centre forgot (it restarted) keeps the answers waiting, and so
 * do 408 and 429: a request the centre could not read in time (Wi-Fi that dropped mid-request) or
 * had no room for is not done, not refused. A 500 "ERROR" is the centre's own failure that sending
 * again does not mend (one that passes comes as 503): it is final too.
 */
export function failureKind(err: unknown): FailureKind {
  if (!(err instanceof ApiFailure)) return "not-done";
  if (err.signedOut) return "signed-out";
  if (err.status === 408 || err.status === 429) return "not-done";
  if (err.status === 500 && err.code === "ERROR") return "refused";
  return err.status >= 400 && err.status <= 499 ? "refused" : "not-done";
}

/** Why the centre cannot be used: its own words when it says it runs no centre. */
function downText(err: unknown): string {
  return err instanceof ApiFailure && err.code === kNotACentre ? err.message : kUnreachableText;
}

export interface LearnerState {
  /** The start of the app has finished. */
  ready: boolean;
  /** The centre answers: the computer is reached and runs the centre. */
  reachable: boolean;
  /** Why the centre cannot be used now (its reply or the unreachable text); empty while it can. */
  unreachableText: string;
  /** Why the last sign-in ended, when the centre ended it (its reply's text); empty otherwise. */
  signedOutText: string;
  /** An exam was open when the centre ended the sign-in: signing in again tells what became of it. */
  examLeftOpen: boolean;
  /** The exam left open at the last sign-in, found finished after signing in again. */
  finishedWhileAway: SessionView | null;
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
  unsaved: string[];
  failedQuestion: string | null;
}

export class LearnerController {
  state: LearnerState;
  private readonly listeners = new Set<() => void>();
  private readonly runner: ExamRunner;
  private heartbeatTimer: ReturnType<typeof setInterval> | undefined;

  constructor(
    private readonly api: LearnerApi,
    private readonly storage: LearnerStorage,
  ) {
    this.runner = new ExamRunner(
      api,
      {
        changed: (exam: ExamRunnerState) => {
          this.remember(exam.exam);
          this.set(exam);
        },
        failed: (message, step) => this.set({ message, failedStep: step }),
      },
      (err) => {
        this.watch(err);
        return messageOf(err);
      },
      { store: storage.local, kindOf: failureKind },
    );
    this.state = {
      ready: false,
      reachable: true,
      unreachableText: "",
      signedOutText: "",
      examLeftOpen: false,
      finishedWhileAway: null,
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
      unsaved: [],
      failedQuestion: null,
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

  /** Keeps the open exam's id in the tab until it is seen finished here. */
  private remember(exam: OpenExam | null): void {
    if (exam === null) return;
    const kept = this.storage.openExam();
    if (exam.status === "in_progress" && kept !== exam.id) this.storage.setOpenExam(exam.id);
    else if (exam.status !== "in_progress" && kept === exam.id) this.storage.setOpenExam(null);
  }

  /**
   * After a new sign-in: the exam open when the last one ended either goes on (it is the open
   * exam again) or was finished meanwhile, which the learner is told with its result.
   */
  private async lookForExamLeftOpen(): Promise<void> {
    const id = this.storage.openExam();
    if (id === null || this.state.exam?.id === id) return;
    this.storage.setOpenExam(null);
    try {
      const view = await this.api.result(id);
      if (view.status !== "in_progress") this.set({ finishedWhileAway: view });
    } catch {
      // Not this learner's exam, or gone: nothing to tell.
    }
  }

  /** Shows the exam found finished after signing in again as the exam just finished. */
  showFinishedWhileAway(): void {
    const view = this.state.finishedWhileAway;
    if (view === null) return;
    this.set({ finishedWhileAway: null });
    this.setExam(view);
    navigate(kRoutes.result);
  }

  storedUsername(): string {
    return this.storage.username();
  }

  clearMessage(): void {
    if (this.state.message) this.set({ message: "", failedStep: null });
  }

  /** What a failed request tells of the centre: it stopped, or this sign-in was ended. */
  private watch(err: unknown): void {
    if (!(err instanceof ApiFailure)) return;
    if (err.status === 0 || err.code === kNotACentre) this.set({ reachable: false, unreachableText: downText(err) });
    else if (err.signedOut && this.state.signedIn) void this.checkSignIn();
  }

  private reached(): void {
    if (!this.state.reachable) this.set({ reachable: true, unreachableText: "" });
  }

  async start(): Promise<void> {
    try {
      const health = await this.api.health();
      this.set({ centreName: health.centreName ?? "" });
      this.reached();
    } catch (err) {
      this.set({ reachable: false, unreachableText: downText(err) });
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
      if (err instanceof ApiFailure && err.signedOut) this.dropSignIn(err.message);
      else this.watch(err);
      return;
    }
    try {
      const view = await this.api.openSession();
      this.setExam(view);
    } catch (err) {
      if (err instanceof ApiFailure && err.signedOut) this.dropSignIn(err.message);
    }
  }

  /** Sends the sign-in; failures are thrown for the sign-in page to show. */
  async signIn(username: string, pin: string, force: boolean): Promise<void> {
    const name = normaliseUsername(username);
    const reply: SignInReply = await this.api.signIn(name, pin, force);
    this.storage.setToken(reply.token);
    // Answers kept on this phone for another learner are never sent for this one.
    this.runner.keepOnlyFor(reply.seat.id);
    this.set({
      signedIn: true,
      seat: reply.seat,
      centreName: reply.centreName,
      message: "",
      failedStep: null,
      signedOutText: "",
      examLeftOpen: false,
    });
    await this.refreshProfile();
    await this.lookForExamLeftOpen();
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
    this.storage.setOpenExam(null);
    navigate(kRoutes.signIn);
  }

  /** Drops the sign-in; `reason` is the centre's text when the centre ended it. */
  private dropSignIn(reason = ""): void {
    const examLeftOpen = reason !== "" && this.storage.openExam() !== null;
    this.storage.clearToken();
    this.stopHeartbeat();
    this.runner.setExam(null);
    this.set({
      signedIn: false,
      seat: null,
      recent: [],
      exam: null,
      questions: {},
      competitions: [],
      competitionsError: "",
      submitting: false,
      signedOutText: reason,
      examLeftOpen,
      finishedWhileAway: null,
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
      this.reached();
    } catch (err) {
      this.watch(err);
    }
  }

  /** A refused request: the sign-in is asked about again and dropped if it has ended. */
  private async checkSignIn(): Promise<void> {
    await this.refreshProfile();
    if (!this.state.signedIn) navigate(kRoutes.signIn);
  }

  /** The open exam becomes this view (or none); cached question bodies go. */
  private setExam(view: SessionView | null): void {
    this.runner.setExam(view);
  }

  async loadCompetitions(): Promise<void> {
    try {
      const cards = await this.api.competitions();
      this.set({ competitions: cards, competitionsError: "" });
      this.reached();
    } catch (err) {
      this.watch(err);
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

  ensureQuestion(questionId: string): void {
    this.runner.ensureQuestion(questionId);
  }

  chooseOption(questionId: string, option: number): void {
    this.runner.chooseOption(questionId, option);
  }

  typeAnswer(questionId: string, text: string): void {
    this.runner.typeAnswer(questionId, text);
  }

  moveTo(index: number): void {
    this.runner.moveTo(index);
  }

  /**
   * Sends every saved change, then the submit, and shows the result; with answers still not
   * saved it submits only `withoutUnsaved`.
   */
  async submit(withoutUnsaved = false): Promise<boolean> {
    if (this.state.submitting) return false;
    const view = await this.runner.submit(withoutUnsaved);
    if (!view) return false;
    navigate(kRoutes.result);
    return true;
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
