// A stand-in centre computer for browser tests: serves learner-dist/ as the
// centre does and answers the learner API with replies of the centre's shapes,
// recording every API request it gets.
import { readFile } from "node:fs/promises";
import { createServer, type IncomingMessage, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";
import { extname, join, normalize } from "node:path";
import type {
  Catalogue,
  CompetitionCard,
  Correction,
  PastResult,
  QuestionView,
  SeatView,
  SessionView,
  StartRequest,
} from "../../src/shared/types";

export const kDistDir = join(import.meta.dirname, "..", "..", "learner-dist");

export interface RecordedRequest {
  method: string;
  path: string;
  authorization: string | undefined;
  body: unknown;
}

export interface CannedReply {
  status: number;
  body: unknown;
}

export interface FakeCentreOptions {
  /** Replies of POST /api/sign-in, used in turn before the seat's own rules. */
  signInReplies?: CannedReply[];
  /** Seconds of every new exam. */
  durationSec?: number;
  competitions?: CompetitionCard[];
  health?: CannedReply;
  /** Holds every submit reply this long, so that the page's wait can be seen. */
  submitDelayMs?: number;
  /** Objective questions of every new paper, made up to this count with reading passages. */
  paperLength?: number;
  /** Replies of answer requests, used in turn before the session's own rules. */
  answerReplies?: CannedReply[];
  /** Replies of submit requests, used in turn before the session's own rules. */
  submitReplies?: CannedReply[];
  /** Exams the learner finished before the test, for a long list of past exams. */
  finishedExams?: number;
  /** The subject whose questions open every new paper. */
  firstSubject?: string;
  /** The seat's username, "ada" unless given. */
  username?: string;
}

export const kUsername = "ada";
export const kPin = "2468";

const kTypes: Record<string, string> = {
  ".html": "text/html",
  ".js": "text/javascript",
  ".css": "text/css",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".woff2": "font/woff2",
  ".woff": "application/font-woff",
  ".ttf": "font/ttf",
};

export const seat: SeatView = {
  id: "seat-7",
  number: 7,
  owner: {
    fullName: "Ada Chioma Obi",
    username: kUsername,
    className: "SS3A",
    assignedAt: "2025-01-06T08:00:00+00:00",
    assignedBy: "admin",
    studentId: "ST-0007",
  },
  leftAt: null,
  lastPracticeAt: null,
  practices: 0,
  spellingRequest: null,
  pinSet: true,
  pinLockedUntil: null,
};

interface Question extends QuestionView {
  answer: number | null;
}

const kQuestions: Question[] = [
  {
    id: "eng-1",
    subject: "English Language",
    kind: "obj",
    text: "Choose the word nearest in meaning to *rapid*.",
    options: ["slow", "quick", "late", "heavy"],
    imageUrl: null,
    answer: 1,
  },
  {
    id: "eng-2",
    subject: "English Language",
    kind: "obj",
    text: "Pick the correctly spelt word.",
    options: ["accomodate", "acommodate", "accommodate", "acomodate"],
    imageUrl: "/assets/5d41402abc4b2a76b9719d91.png",
    answer: 2,
  },
  {
    id: "mth-1",
    subject: "Mathematics",
    kind: "obj",
    text: "Solve $x^2 = 49$ for $x > 0$.",
    options: ["5", "6", "7", "8", "9"],
    imageUrl: "/assets/triangle.svg",
    answer: 2,
  },
  {
    id: "mth-t1",
    subject: "Mathematics",
    kind: "theory",
    text: "Prove that the sum of two even numbers is even.",
    options: [],
    imageUrl: null,
    answer: null,
  },
];

/** Pictures cached on the stand-in centre; every other picture is missing. */
const kPictures: Record<string, string> = {
  "triangle.svg":
    '<svg xmlns="http://www.w3.org/2000/svg" width="240" height="120"><path d="M20 110 L120 10 L220 110 Z" fill="#e8eefc" stroke="#1c4fd8" stroke-width="3"/></svg>',
};

const kPassage =
  "Read the passage. The harmattan came early that year, and the dust settled on every roof in the town. " +
  "Farmers hurried to bring in the last of the millet before the wind dried it on the stalk. ";

/** The built-in questions, then made-up reading questions up to `length` objective ones. */
function questionBank(length = 0): Question[] {
  const extra = Math.max(0, length - kQuestions.filter((q) => q.kind === "obj").length);
  const made = Array.from({ length: extra }, (_, i): Question => ({
    id: `read-${i + 1}`,
    subject: "English Language",
    kind: "obj",
    text: `${kPassage.repeat(5)}Question ${i + 1}: what did the farmers hurry to do?`,
    options: ["Sell the millet", "Bring in the millet", "Water the millet", "Sow the millet"],
    imageUrl: null,
    answer: 1,
  }));
  return [...kQuestions, ...made];
}

export const catalogue: Catalogue = {
  aiExamYear: "2027",
  subjects: { jamb: ["Biology", "English Language", "Mathematics", "Physics", "Chemistry"], waec: ["Mathematics"] },
  years: { jamb: ["2023", "2022", "2021"], waec: ["2022"] },
};

interface Session {
  view: SessionView;
  started: number;
}

/** A competition of one English Language paper, as the centre lists it. */
export const competition = (id: string, name: string, status: string) => ({
  id,
  name,
  exam: "jamb" as const,
  subjects: ["English Language"],
  year: null,
  classes: [],
  questions: 2,
  durationSec: 1800,
  status,
  createdAt: "2025-03-01T08:00:00.000Z",
  startedAt: "2025-03-01T09:00:00.000Z",
  endedAt: status === "ended" ? "2025-03-01T10:00:00.000Z" : null,
});

/** A competition card the learner may start. */
export const startableCompetition = (id: string, name: string): CompetitionCard => ({
  competition: competition(id, name, "open"),
  state: "start",
  sessionId: null,
  mine: null,
  done: 0,
  top: [],
});

export class FakeCentre {
  readonly requests: RecordedRequest[] = [];
  readonly tokens = new Set<string>();
  readonly sessions = new Map<string, Session>();
  /** The computer has stopped running the centre: every API request is refused as it refuses. */
  stopped = false;
  private nextId = 1;
  /** Tokens given out, so that a new sign-in never gets an ended one's token. */
  private issued = 0;
  private readonly seat: SeatView;
  private readonly questions: Question[];
  private readonly server = createServer((req, res) => void this.handle(req, res));

  constructor(private readonly options: FakeCentreOptions) {
    this.seat = { ...seat, owner: { ...seat.owner!, username: options.username ?? kUsername } };
    this.questions = questionBank(options.paperLength);
    const past: StartRequest = { exam: "jamb", subjects: ["English Language"], year: "2021", withTheory: false };
    for (let i = 0; i < (options.finishedExams ?? 0); i++) this.submit(this.startSession(past));
  }

  get url(): string {
    return `http://127.0.0.1:${(this.server.address() as AddressInfo).port}`;
  }

  listen(): Promise<void> {
    return new Promise((resolve) => this.server.listen(0, "127.0.0.1", resolve));
  }

  close(): Promise<void> {
    this.server.closeAllConnections();
    return new Promise((resolve) => this.server.close(() => resolve()));
  }

  /** API requests to one path, in arrival order. */
  calls(method: string, path: string | RegExp): RecordedRequest[] {
    return this.requests.filter(
      (r) => r.method === method && (typeof path === "string" ? r.path === path : path.test(r.path)),
    );
  }

  private async handle(req: IncomingMessage, res: ServerResponse): Promise<void> {
    const url = new URL(req.url ?? "/", "http://centre");
    const chunks: Buffer[] = [];
    for await (const chunk of req) chunks.push(chunk as Buffer);
    const text = Buffer.concat(chunks).toString("utf8");
    if (url.pathname.startsWith("/assets/")) return servePicture(url.pathname.slice("/assets/".length), res);
    if (!url.pathname.startsWith("/api/")) return this.serveAsset(url.pathname, res);
    let body: unknown = null;
    if (text) {
      try {
        body = JSON.parse(text);
      } catch {
        return send(res, 400, "text/plain", "Failed to parse the request body as JSON");
      }
    }
    this.requests.push({ method: req.method ?? "", path: url.pathname, authorization: req.headers.authorization, body });
    if (url.pathname.endsWith("/submit") && this.options.submitDelayMs)
      await new Promise((r) => setTimeout(r, this.options.submitDelayMs));
    const reply = this.route(req.method ?? "", url.pathname, req.headers.authorization, body);
    if (!reply) return this.serveAsset(url.pathname, res);
    send(res, reply.status, "application/json", JSON.stringify(reply.body));
  }

  private async serveAsset(path: string, res: ServerResponse): Promise<void> {
    const rest = path.replace(/^\/+/, "");
    const file = normalize(rest);
    if (rest && !file.startsWith("..")) {
      try {
        const data = await readFile(join(kDistDir, file));
        const cache = rest.startsWith("app/") ? "public, max-age=31536000, immutable" : "no-cache";
        return send(res, 200, kTypes[extname(file)] ?? "application/octet-stream", data, cache);
      } catch {
        // Any path that names no file gets the entry page.
      }
    }
    const page = await readFile(join(kDistDir, "learner.html"));
    send(res, 200, "text/html; charset=utf-8", page, "no-cache");
  }

  private route(method: string, path: string, auth: string | undefined, body: unknown): CannedReply | null {
    if (this.stopped) return apiError(503, "NOT_A_CENTRE", "This computer is not running a CBT centre.");
    if (method === "GET" && path === "/api/health")
      return (
        this.options.health ?? {
          status: 200,
          body: { centreName: "Unity College", mode: "centre", ok: true, serverTime: now(), version: "0.3.0" },
        }
      );
    if (method === "POST" && path === "/api/sign-in") return this.signIn(body as SignIn);
    if (method === "POST" && path === "/api/sign-out") {
      this.tokens.delete(bearer(auth));
      return { status: 200, body: { ok: true } };
    }
    if (!this.tokens.has(bearer(auth)))
      return apiError(401, "SIGNED_OUT", bearer(auth) ? "Your sign-in has ended. Sign in again." : "Sign in again.");

    if (method === "GET" && path === "/api/me") return ok({ centreName: "Unity College", recent: this.finished().slice(0, 10), seat: this.seat });
    if (method === "GET" && path === "/api/catalogue") return ok(catalogue);
    if (method === "GET" && path === "/api/session") {
      const open = [...this.sessions.values()].reverse().find((s) => s.view.status === "in_progress");
      return ok(open ? this.view(open) : null);
    }
    if (method === "POST" && path === "/api/sessions") return ok(this.view(this.startSession(body as StartRequest)));
    if (method === "GET" && path === "/api/results") return ok(this.finished());
    if (method === "POST" && path === "/api/heartbeat") {
      const open = [...this.sessions.values()].find((s) => s.view.status === "in_progress");
      return ok({ ok: true, remainingSec: open ? this.remaining(open) : null, serverTime: now(), sessionId: open?.view.id ?? null });
    }
    if (method === "GET" && path === "/api/competitions") return ok(this.options.competitions ?? []);
    const competition = path.match(/^\/api\/competitions\/([^/]+)\/start$/);
    if (method === "POST" && competition) {
      const card = this.options.competitions?.find((c) => c.competition.id === decodeURIComponent(competition[1]));
      if (!card) return apiError(400, "BAD_REQUEST", "That competition is not on this computer.");
      return ok(this.view(this.startSession({ exam: card.competition.exam, subjects: card.competition.subjects, year: null, withTheory: false }, card.competition)));
    }

    const m = path.match(/^\/api\/(sessions|results)\/([^/]+)(?:\/(q\/[^/]+|answer|goto|submit))?$/);
    if (!m) return null;
    const session = this.sessions.get(decodeURIComponent(m[2]));
    if (!session) return apiError(404, "NOT_FOUND", "Exam not found.");
    const action = m[3] ?? "";
    if (m[1] === "results" && !action && method === "GET") return ok(this.view(session));
    if (m[1] !== "sessions") return null;
    if (!action && method === "GET") return ok(this.view(session));
    if (action.startsWith("q/") && method === "GET") {
      const q = this.questions.find((x) => x.id === decodeURIComponent(action.slice(2)));
      if (!q || !session.view.questions.some((s) => s.id === q.id))
        return apiError(400, "BAD_REQUEST", "That question is not in this exam.");
      const { answer: _hidden, ...view } = q;
      return ok(view);
    }
    if (action === "answer" && method === "POST")
      return this.options.answerReplies?.shift() ?? this.answer(session, body as Answer);
    if (action === "goto" && method === "POST") {
      if (session.view.status === "in_progress") session.view.current = (body as { index: number }).index;
      return ok({ ok: true });
    }
    if (action === "submit" && method === "POST")
      return this.options.submitReplies?.shift() ?? ok(this.view(this.submit(session)));
    return null;
  }

  private signIn(req: SignIn): CannedReply {
    const canned = this.options.signInReplies?.shift();
    if (canned) return canned;
    if (req.username !== this.seat.owner!.username) {
      const message = "This username has no seat at this centre. Check the spelling, or ask your centre.";
      return { status: 403, body: { code: "NO_SEAT", error: message, message } };
    }
    if (req.pin !== kPin) {
      const message = "Wrong PIN. 4 tries left.";
      return { status: 401, body: { code: "WRONG_PIN", error: message, message, triesLeft: 4 } };
    }
    this.issued += 1;
    const token = `00000000-0000-4000-8000-${String(this.issued).padStart(12, "0")}`;
    this.tokens.add(token);
    return { status: 200, body: { token, seat: this.seat, centreName: "Unity College" } };
  }

  private startSession(req: StartRequest, competition?: CompetitionCard["competition"]): Session {
    for (const s of this.sessions.values()) if (s.view.status === "in_progress") this.submit(s, true);
    const first = this.options.firstSubject;
    const questions = this.questions
      .filter((q) => req.withTheory || q.kind === "obj")
      .sort((a, b) => Number(b.subject === first) - Number(a.subject === first))
      .map(({ id, subject, kind }) => ({ id, subject, kind }));
    const durationSec = this.options.durationSec ?? 1800 * req.subjects.length;
    const id = `sess-${this.nextId++}`;
    const view: SessionView = {
      id,
      config: {
        surface: "learn",
        exam: req.exam,
        subjects: req.subjects,
        year: req.year,
        withTheory: req.exam === "waec" && req.withTheory,
        competitionId: competition?.id ?? null,
        competitionName: competition?.name ?? null,
      },
      questions,
      answers: {},
      typed: {},
      current: 0,
      startedAt: now(),
      durationSec,
      remainingSec: durationSec,
      status: "in_progress",
      submittedAt: null,
      result: null,
      displayName: seat.owner!.fullName,
      username: this.seat.owner!.username,
      seatId: seat.id,
      correctionsNeedInternet: false,
    };
    const session = { view, started: Date.now() };
    this.sessions.set(id, session);
    return session;
  }

  private remaining(s: Session): number {
    if (s.view.status !== "in_progress") return 0;
    return Math.max(0, s.view.durationSec - (Date.now() - s.started) / 1000);
  }

  private view(s: Session): SessionView {
    return { ...s.view, remainingSec: this.remaining(s) };
  }

  private answer(s: Session, req: Answer): CannedReply {
    if (s.view.status !== "in_progress") return apiError(400, "BAD_REQUEST", "This exam has already been submitted.");
    if (!s.view.questions.some((q) => q.id === req.questionId))
      return apiError(400, "BAD_REQUEST", "That question is not in this exam.");
    if (req.option !== null && req.option !== undefined) {
      if (req.option < 0 || req.option > 4) return apiError(400, "BAD_REQUEST", "Not an option.");
      s.view.answers[req.questionId] = req.option;
    }
    if (req.typed !== null && req.typed !== undefined) s.view.typed[req.questionId] = req.typed;
    if (req.current !== null && req.current !== undefined) s.view.current = req.current;
    const remainingSec = this.remaining(s);
    return ok({ ok: true, remainingSec, timeUp: remainingSec <= 0 });
  }

  /** Time passes on the centre alone, as while a phone sleeps: each open exam has `sec` less left. */
  passTime(sec: number): void {
    for (const s of this.sessions.values()) s.started -= sec * 1000;
  }

  /** The teacher ends the learner's exam from the live board: it is submitted, the sign-in ends. */
  endLearner(): void {
    for (const s of this.sessions.values()) this.submit(s, true);
    this.tokens.clear();
  }

  private submit(s: Session, auto = false): Session {
    if (s.view.status !== "in_progress") return s;
    const corrections: Correction[] = s.view.questions.map((stub) => {
      const q = this.questions.find((x) => x.id === stub.id)!;
      const chosen = s.view.answers[q.id];
      const typed = s.view.typed[q.id]?.trim() ? s.view.typed[q.id] : null;
      const status =
        q.kind === "theory"
          ? typed ? "waiting" : "unanswered"
          : chosen === undefined ? "unanswered" : chosen === q.answer ? "correct" : "incorrect";
      return {
        questionId: q.id,
        subject: q.subject,
        kind: q.kind,
        text: q.text,
        options: q.options,
        imageUrl: q.imageUrl,
        answer: q.answer,
        explanation: q.kind === "obj" ? `The answer is ${q.options[q.answer ?? 0]}.` : null,
        userAnswer: chosen ?? null,
        typed: q.kind === "theory" ? typed : null,
        status,
        score: null,
        reason: null,
      };
    });
    const subjects = [...new Set(s.view.questions.map((q) => q.subject))];
    const bySubject = subjects.map((name) => {
      const objective = corrections.filter((c) => c.subject === name && c.kind === "obj");
      const right = objective.filter((c) => c.status === "correct").length;
      return { name, right, total: objective.length, score: objective.length ? Math.round((right / objective.length) * 100) : 0 };
    });
    const objective = corrections.filter((c) => c.kind === "obj");
    s.view = {
      ...s.view,
      status: auto ? "auto_submitted" : "submitted",
      submittedAt: now(),
      remainingSec: 0,
      result: {
        bySubject,
        total: bySubject.reduce((sum, b) => sum + b.score, 0),
        outOf: 100 * bySubject.length,
        correct: objective.filter((c) => c.status === "correct").length,
        wrong: objective.filter((c) => c.status === "incorrect").length,
        unanswered: objective.filter((c) => c.status === "unanswered").length,
        theoryPending: corrections.filter((c) => c.status === "waiting").length,
        corrections,
      },
    };
    return s;
  }

  private finished(): PastResult[] {
    return [...this.sessions.values()]
      .filter((s) => s.view.status !== "in_progress" && s.view.result)
      .reverse()
      .map(({ view }) => ({
        id: view.id,
        at: view.submittedAt ?? view.startedAt,
        exam: view.config.exam,
        year: view.config.year,
        subjects: view.result!.bySubject.map(({ name, score, right, total }) => ({ name, score, right, total })),
        total: view.result!.total,
        outOf: view.result!.outOf,
        minutes: 1,
        username: view.username,
        displayName: view.displayName,
        seatId: view.seatId,
        uploaded: false,
        theoryPending: view.result!.theoryPending,
        origin: "centre",
        competition: view.config.competitionName,
      }));
  }
}

interface SignIn {
  username: string;
  pin: string;
  force: boolean;
}

interface Answer {
  questionId: string;
  option: number | null;
  typed: string | null;
  current: number | null;
}

export async function startFakeCentre(options: FakeCentreOptions = {}): Promise<FakeCentre> {
  const centre = new FakeCentre(options);
  await centre.listen();
  return centre;
}

function bearer(header: string | undefined): string {
  return header?.startsWith("Bearer ") ? header.slice(7).trim() : "";
}

function ok(body: unknown): CannedReply {
  return { status: 200, body };
}

function apiError(status: number, code: string, error: string): CannedReply {
  return { status, body: { code, error } };
}

function now(): string {
  return new Date().toISOString().replace("Z", "+00:00");
}

function servePicture(name: string, res: ServerResponse): void {
  const svg = kPictures[decodeURIComponent(name)];
  if (svg === undefined) send(res, 404, "text/plain", "Not Found");
  else send(res, 200, "image/svg+xml", svg);
}

function send(res: ServerResponse, status: number, type: string, data: string | Buffer, cache?: string): void {
  res.statusCode = status;
  res.setHeader("content-type", type);
  if (cache) res.setHeader("cache-control", cache);
  res.end(data);
}
