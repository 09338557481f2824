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
/** While the centre does not answer, its health is asked again after this pause. */
export const kRecheckMs = 5_000;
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

/** What the exam says while the centre does not answer, after why. */
export const kSentWhenBackText = "Your answers are sent when it answers again.";

/** Whether a failed request says the centre cannot be used: no reply, or a reply that it runs no centre. */
function centreDown(err: unknown): boolean {
  return !(err instanceof ApiFailure) || err.status === 0 || err.code === kNotACentre;
}

/** The API with every outcome told to `seen` first: null for a reply, else the failure. */
function watched(api: LearnerApi, seen: (call: keyof LearnerApi, failure: unknown) => void): LearnerApi {
  const out: Record<string, unknown> = {};
  for (const [name, method] of Object.entries(api) as [keyof LearnerApi, (...args: unknown[]) => Promise<unknown>][]) {
    out[name] = (...args: unknown[]) =>
      method(...args).then(
        (reply) => {
          seen(name, null);
          return reply;
        },
        (err: unknown) => {
          seen(name, err);
          throw err;
        },
      );
  }
  return out as unknown as LearnerApi;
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
  /** An exam was open when the centre ended the sign-in: signing in again shows what became of it. */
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
  private recheckTimer: ReturnType<typeof setTimeout> | undefined;
  private readonly api: LearnerApi;
  /** Counts sign-ins made and dropped: a reply that comes after either changes nothing. */
  private signIns = 0;

  constructor(
    api: LearnerApi,
    private readonly storage: LearnerStorage,
  ) {
    this.api = watched(api, (call, failure) => this.seen(call, failure));
    this.runner = new ExamRunner(
      this.api,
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
    const signIn = this.signIns;
    try {
      const view = await this.api.result(id);
      if (signIn === this.signIns && view.status !== "in_progress") this.set({ finishedWhileAway: view });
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

  /** A refused request may mean that this sign-in was ended: it is asked about. */
  private watch(err: unknown): void {
    if (err instanceof ApiFailure && err.signedOut && this.state.signedIn) void this.checkSignIn();
  }

  /**
   * What any request's outcome tells of the centre: a reply means it is there (a failed health
   * check excepted), no reply or "not a centre" that it cannot be used now.
   */
  private seen(call: keyof LearnerApi, failure: unknown): void {
    if (failure === null) this.reached();
    else if (call === "health" || centreDown(failure)) this.unreachable(downText(failure));
    else this.reached();
  }

  private reached(): void {
    if (!this.state.reachable) this.set({ reachable: true, unreachableText: "" });
  }

  /** Marks the centre as not answering until a request gets a reply; its health is asked again. */
  private unreachable(text: string): void {
    if (this.state.reachable || this.state.unreachableText !== text) this.set({ reachable: false, unreachableText: text });
    if (this.recheckTimer !== undefined) return;
    this.recheckTimer = setTimeout(() => {
      this.recheckTimer = undefined;
      if (!this.state.reachable) void this.api.health().catch(() => undefined);
    }, kRecheckMs);
  }

  async start(): Promise<void> {
    try {
      const health = await this.api.health();
      this.set({ centreName: health.centreName ?? "" });
    } catch {
      // `seen` marked the centre as not answering.
    }
    if (this.storage.token() !== null) {
      await this.refreshProfile();
      if (this.state.signedIn) this.startHeartbeat();
    }
    this.set({ ready: true });
  }

  /**
   * Reloads the learner and the open exam; a refused token signs the app out. Replies that come
   * after another sign-in began or ended belong to the old one: they change nothing.
   */
  async refreshProfile(): Promise<void> {
    const signIn = this.signIns;
    try {
      const me = await this.api.me();
      if (signIn !== this.signIns) return;
      this.set({ signedIn: true, seat: me.seat, centreName: me.centreName, recent: me.recent });
    } catch (err) {
      if (signIn === this.signIns && err instanceof ApiFailure && err.signedOut) this.dropSignIn(err.message);
      return;
    }
    try {
      const view = await this.api.openSession();
      if (signIn === this.signIns) this.setExam(view);
    } catch (err) {
      if (signIn === this.signIns && err instanceof ApiFailure && err.signedOut) this.dropSignIn(err.message);
    }
  }

  /** Sends the sign-in; failures are thrown for the sign-in page to show. */
  async signIn(username: string, pin: string, force: boolean): Promise<void> {
    const name = normaliseUsername(username);
    const reply: SignInReply = await this.api.signIn(name, pin, force);
    this.signIns += 1;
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
    this.signIns += 1;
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

  /**
   * Keeps the sign-in alive and takes the centre's seconds left: the page's clock may have
   * stood still while the phone slept.
   */
  private async heartbeat(): Promise<void> {
    if (this.storage.token() === null) return;
    const signIn = this.signIns;
    try {
      const reply = await this.api.heartbeat();
      if (signIn === this.signIns && reply.sessionId !== null && reply.remainingSec !== null)
        this.runner.timeLeft(reply.sessionId, reply.remainingSec);
    } catch (err) {
      this.watch(err);
    }
  }

  /** The page is shown again (the phone woke, or the tab came back): the time left is asked for. */
  pageShown(): void {
    if (this.state.signedIn) void this.heartbeat();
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
