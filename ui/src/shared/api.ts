// HTTP client of the learner API. Every failure becomes an ApiFailure whose
// message is what the learner is shown.
import type {
  AnswerReply,
  AnswerRequest,
  Catalogue,
  CompetitionCard,
  HealthReply,
  HeartbeatReply,
  MeReply,
  PastResult,
  QuestionView,
  SessionView,
  SignInReply,
  StartRequest,
} from "./types";
import { waitedOn } from "./waits";

export const kUnreachableText = "Can't reach the centre computer. Check you're on the centre's Wi-Fi/LAN.";

export type FailureBody = Record<string, unknown>;

export class ApiFailure extends Error {
  readonly status: number;
  readonly body: FailureBody;

  constructor(status: number, body: FailureBody) {
    super(failureMessage(status, body));
    this.name = "ApiFailure";
    this.status = status;
    this.body = body;
  }

  get code(): string | undefined {
    return typeof this.body.code === "string" ? this.body.code : undefined;
  }

  /** The server no longer knows this sign-in. */
  get signedOut(): boolean {
    return this.status === 401 || this.status === 403;
  }
}

function failureMessage(status: number, body: FailureBody): string {
  return typeof body.error === "string" ? body.error : `HTTP ${status}`;
}

/** The failure of a reply whose status is outside 200 to 299. */
export function failureFromReply(status: number, statusText: string, text: string): ApiFailure {
  let body: FailureBody;
  try {
    const parsed: unknown = JSON.parse(text);
    body = parsed !== null && typeof parsed === "object" && !Array.isArray(parsed) ? (parsed as FailureBody) : {};
  } catch {
    body = { error: `${status} ${statusText}` };
  }
  return new ApiFailure(status, body);
}

/** An answer or a move with no reply by then is taken as not sent, and is sent again. */
export const kSaveTimeoutMs = 10_000;

export function messageOf(err: unknown): string {
  return err instanceof Error ? err.message : String(err);
}

export interface ApiOptions {
  /** Origin of the centre computer; empty for the page's own. */
  baseUrl?: string;
  token: () => string | null;
  fetch?: typeof fetch;
}

export interface LearnerApi {
  health(): Promise<HealthReply>;
  signIn(username: string, pin: string, force: boolean): Promise<SignInReply>;
  signOut(): Promise<unknown>;
  me(): Promise<MeReply>;
  catalogue(): Promise<Catalogue>;
  openSession(): Promise<SessionView | null>;
  startSession(req: StartRequest): Promise<SessionView>;
  session(id: string): Promise<SessionView>;
  question(id: string, qid: string): Promise<QuestionView>;
  answer(id: string, req: AnswerRequest): Promise<AnswerReply>;
  move(id: string, index: number, seq?: number): Promise<unknown>;
  submit(id: string): Promise<SessionView>;
  results(): Promise<PastResult[]>;
  result(id: string): Promise<SessionView>;
  competitions(): Promise<CompetitionCard[]>;
  startCompetition(id: string): Promise<SessionView>;
  heartbeat(): Promise<HeartbeatReply>;
}

export function createLearnerApi(options: ApiOptions): LearnerApi {
  const base = options.baseUrl ?? "";
  const doFetch = options.fetch ?? ((input, init) => fetch(input, init));
  const seg = encodeURIComponent;

  // A request the learner waits on; polls and answers saved in the background are only sent.
  const call = <T>(method: "GET" | "POST", path: string, body?: unknown): Promise<T> =>
    waitedOn(() => send<T>(method, path, body));

  async function send<T>(method: "GET" | "POST", path: string, body?: unknown, timeoutMs?: number): Promise<T> {
    const headers: Record<string, string> = { "content-type": "application/json" };
    const token = options.token();
    if (token) headers.authorization = `Bearer ${token}`;
    const abort = timeoutMs === undefined ? null : new AbortController();
    const timer = abort ? setTimeout(() => abort.abort(), timeoutMs) : undefined;
    let reply: Response;
    let text: string;
    try {
      reply = await doFetch(base + path, {
        method,
        headers,
        body: body === undefined ? undefined : JSON.stringify(body),
        signal: abort?.signal,
      });
      text = await reply.text();
    } catch {
      throw new ApiFailure(0, { error: kUnreachableText });
    } finally {
      clearTimeout(timer);
    }
    if (reply.status < 200 || reply.status > 299) throw failureFromReply(reply.status, reply.statusText, text);
    try {
      return JSON.parse(text) as T;
    } catch {
      throw new ApiFailure(reply.status, { error: `HTTP ${reply.status}: the reply is not JSON` });
    }
  }

  return {
    health: () => call("GET", "/api/health"),
    signIn: (username, pin, force) => call("POST", "/api/sign-in", { username, pin, force }),
    signOut: () => call("POST", "/api/sign-out"),
    me: () => call("GET", "/api/me"),
    catalogue: () => call("GET", "/api/catalogue"),
    openSession: () => call("GET", "/api/session"),
    startSession: (req) => call("POST", "/api/sessions", req),
    session: (id) => call("GET", `/api/sessions/${seg(id)}`),
    question: (id, qid) => call("GET", `/api/sessions/${seg(id)}/q/${seg(qid)}`),
    answer: (id, req) => send("POST", `/api/sessions/${seg(id)}/answer`, req, kSaveTimeoutMs),
    move: (id, index, seq) => send("POST", `/api/sessions/${seg(id)}/goto`, { index, seq }, kSaveTimeoutMs),
    submit: (id) => call("POST", `/api/sessions/${seg(id)}/submit`),
    results: () => call("GET", "/api/results"),
    result: (id) => call("GET", `/api/results/${seg(id)}`),
    competitions: () => send("GET", "/api/competitions"),
    startCompetition: (id) => call("POST", `/api/competitions/${seg(id)}/start`),
    heartbeat: () => send("POST", "/api/heartbeat"),
  };
}
