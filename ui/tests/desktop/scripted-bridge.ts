// A stand-in for the program behind the window's bridge: it keeps a small state and answers the
// student's commands as the program does (results and error texts of the same shapes). A test
// changes the state, replaces a command's answer with `on`, and reads the calls it got.
import type { ArgsOf, CommandName, ResultOf } from "../../src/desktop/commands";
import type { AppStatus, Me, PackEntry, SyncInfo } from "../../src/desktop/types";
import type { Catalogue, Correction, PastResult, QuestionView, SessionView } from "../../src/shared/types";

export type Handler<N extends CommandName> = (args: ArgsOf<N>) => ResultOf<N> | Promise<ResultOf<N>>;
type AnyHandler = (args: Record<string, unknown>) => unknown;

export interface Call {
  name: string;
  args: Record<string, unknown>;
}

export const kStillStarting = "The app is still starting.";
export const kMe: Me = { id: "st-1", username: "ada", firstName: "Ada", lastName: "Obi", email: "ada@example.ng" };
export const kPassword = "correct horse";
export const kPicturePath = "/assets/fixture-triangle.svg";

export interface FakeQuestion extends QuestionView {
  answer: number | null;
  explanation: string | null;
}

export const kQuestions: FakeQuestion[] = [
  {
    id: "q1",
    subject: "Mathematics",
    kind: "obj",
    text: "Solve for $x$: $x^2 - 5x + 6 = 0$",
    options: ["$x = 2$ or $x = 3$", "$x = 1$ or $x = 6$", "$x = -2$ or $x = -3$", "$x = 5$"],
    imageUrl: null,
    answer: 0,
    explanation: "It factors as $(x-2)(x-3)$.",
  },
  {
    id: "q2",
    subject: "Mathematics",
    kind: "obj",
    text: "What is the area of the triangle in the picture?",
    options: ["6 cm²", "12 cm²", "24 cm²", "7 cm²"],
    imageUrl: kPicturePath,
    answer: 0,
    explanation: "Half of base times height: ½ × 4 × 3.",
  },
  {
    id: "q3",
    subject: "Mathematics",
    kind: "obj",
    text: "Evaluate $\\frac{3}{4} + \\frac{1}{8}$.",
    options: ["$\\frac{7}{8}$", "$\\frac{4}{12}$", "$1$", "$\\frac{1}{2}$"],
    imageUrl: null,
    answer: 0,
    explanation: null,
  },
];

/** A JAMB paper as the program draws one: Use of English's 60 questions, then 40 of each other subject. */
export function jambPaper(subjects = ["Use of English", "Mathematics", "Physics", "Chemistry"]): FakeQuestion[] {
  return subjects.flatMap((subject, s) =>
    Array.from({ length: s === 0 ? 60 : 40 }, (_, i): FakeQuestion => ({
      ...kQuestions[i % kQuestions.length]!,
      id: `${subject}-${i + 1}`,
      subject,
      text: `${subject}, question ${i + 1}: ${kQuestions[i % kQuestions.length]!.text}`,
    })),
  );
}

export class ScriptedBridge {
  readonly calls: Call[] = [];
  /** The questions every exam_start draws, in paper order. */
  paper: FakeQuestion[] = kQuestions;
  /** The picture addresses' origin ("http://127.0.0.1:{port}"), set by the harness. */
  pictureOrigin = "";
  status: AppStatus = {
    mode: "none",
    me: null,
    centre: null,
    online: true,
    device: { deviceId: "dev-1", machineLabel: "STUDY-PC", platform: "linux", appVersion: "0.3.0" },
    adminLockOn: false,
    locked: false,
    examInProgress: null,
    setupDone: false,
    apiEndpoint: "https://api.zelto.example",
    storeRefuses: null,
  };
  /** How many more `app_status` calls answer "The app is still starting.". */
  startingFor = 0;
  tokenValid = true;
  adminPin: string | null = null;
  pinFails = 0;
  /** Not downloaded packs carry the catalogue's figures, as the program lists them. */
  packs: PackEntry[] = [
    { id: "jamb:Mathematics", exam: "jamb", subject: "Mathematics", years: "2019–2024", questions: 1240, sizeMb: 2.3, status: "download" },
    { id: "jamb:Use of English", exam: "jamb", subject: "Use of English", years: "2019–2024", questions: 1500, sizeMb: 1.1, status: "download" },
  ];
  sessions = new Map<string, SessionView>();
  results: PastResult[] = [];
  sync: SyncInfo = { lastOnlineAt: null, resultsWaiting: 0, usageWaiting: 0, activity: [] };
  durationSec = 1800;
  private readonly overrides = new Map<string, AnyHandler>();
  private nextId = 1;

  /** Replaces the answer of one command (throw a string to fail it with that text). */
  on<N extends CommandName>(name: N, handler: Handler<N>): this {
    this.overrides.set(name, handler as AnyHandler);
    return this;
  }

  callsOf(name: CommandName): Record<string, unknown>[] {
    return this.calls.filter((c) => c.name === name).map((c) => c.args);
  }

  signIn(): this {
    this.status = { ...this.status, mode: "personal", me: kMe };
    return this;
  }

  downloaded(packId = "jamb:Mathematics"): this {
    this.packs = this.packs.map((p) =>
      p.id === packId ? { ...p, questions: kQuestions.length, sizeMb: 0.4, status: "ready" } : p,
    );
    return this;
  }

  /** What the bridge's page side gets: {ok} or {error} with the command's error text. */
  async answer(name: string, argsJson: string): Promise<{ ok: unknown } | { error: string }> {
    const args = JSON.parse(argsJson) as Record<string, unknown>;
    this.calls.push({ name, args });
    const handler = this.overrides.get(name) ?? this.handlers[name];
    try {
      if (!handler) throw `Command ${name} not found`;
      const ok = await handler(args);
      return { ok: ok === undefined ? null : JSON.parse(JSON.stringify(ok)) };
    } catch (error) {
      return { error: typeof error === "string" ? error : String(error) };
    }
  }

  private booted(): void {
    if (this.startingFor > 0) {
      this.startingFor--;
      throw kStillStarting;
    }
  }

  private currentStatus(): AppStatus {
    const open = [...this.sessions.values()].find((s) => s.status === "in_progress") ?? null;
    return {
      ...this.status,
      locked: this.status.adminLockOn && this.status.locked,
      examInProgress: this.status.mode === "personal" && open ? this.view(open) : null,
    };
  }

  private session(id: unknown): SessionView {
    const s = this.sessions.get(String(id));
    if (!s) throw "Exam not found.";
    return s;
  }

  private view(s: SessionView): SessionView {
    return structuredClone(s);
  }

  private question(id: unknown): FakeQuestion {
    const q = this.paper.find((x) => x.id === id);
    if (!q) throw "That question is not in this exam.";
    return q;
  }

  private picture(url: string | null): string | null {
    return url && url.startsWith("/assets/") ? this.pictureOrigin + url : url;
  }

  private finish(s: SessionView, status: string): SessionView {
    if (s.status !== "in_progress") return s;
    const corrections: Correction[] = s.questions.map((stub) => {
      const q = this.question(stub.id);
      const chosen = s.answers[q.id] ?? null;
      return {
        questionId: q.id,
        subject: q.subject,
        kind: q.kind,
        text: q.text,
        options: q.options,
        imageUrl: this.picture(q.imageUrl),
        answer: q.answer,
        explanation: q.explanation,
        userAnswer: chosen,
        typed: null,
        status: chosen === null ? "unanswered" : chosen === q.answer ? "correct" : "incorrect",
        score: null,
        reason: null,
      };
    });
    const correct = corrections.filter((c) => c.status === "correct").length;
    const wrong = corrections.filter((c) => c.status === "incorrect").length;
    const total = Math.round((correct / corrections.length) * 100);
    const done: SessionView = {
      ...s,
      status,
      submittedAt: "2026-12-26T10:30:00+00:00",
      remainingSec: 0,
      result: {
        bySubject: [{ name: "Mathematics", right: correct, total: corrections.length, score: total }],
        total,
        outOf: 100,
        correct,
        wrong,
        unanswered: corrections.length - correct - wrong,
        theoryPending: 0,
        corrections,
      },
    };
    this.sessions.set(s.id, done);
    this.results.unshift({
      id: s.id,
      at: done.submittedAt!,
      exam: s.config.exam,
      year: s.config.year,
      subjects: [{ name: "Mathematics", score: total, right: correct, total: corrections.length }],
      total,
      outOf: 100,
      minutes: 3,
      username: kMe.username,
      displayName: `${kMe.firstName} ${kMe.lastName}`,
      seatId: null,
      uploaded: false,
      theoryPending: 0,
      origin: "here",
      competition: null,
    });
    this.sync = { ...this.sync, resultsWaiting: this.sync.resultsWaiting + 1 };
    return done;
  }

  private readonly handlers: Record<string, AnyHandler> = {
    app_status: () => {
      this.booted();
      return this.currentStatus();
    },
    probe_online: () => ({ online: this.status.online, synced: false }),
    set_api_endpoint: (a) => {
      const endpoint = String(a.endpoint).trim();
      if (!endpoint.startsWith("https://")) throw "The server address must start with https://";
      this.status = { ...this.status, apiEndpoint: endpoint };
      return null;
    },
    personal_sign_in: (a) => {
      if (String(a.username).trim() !== kMe.username || a.password !== kPassword)
        throw "UNAUTHENTICATED: Invalid username or password";
      this.tokenValid = true;
      this.status = { ...this.status, mode: "personal", me: kMe };
      return this.currentStatus();
    },
    forgot_password: () => null,
    start_over: () => {
      this.status = { ...this.status, mode: "none", me: null };
      return this.currentStatus();
    },
    sign_out: () => {
      this.status = { ...this.status, mode: "none", me: null, adminLockOn: false, locked: false };
      this.adminPin = null;
      this.sessions.clear();
      this.results = [];
      this.sync = { lastOnlineAt: null, resultsWaiting: 0, usageWaiting: 0, activity: [] };
      return this.currentStatus();
    },
    check_in: () => {
      if (!this.tokenValid) throw "NEEDS_PASSWORD";
      const sent = this.sync.resultsWaiting;
      this.results = this.results.map((r) => ({ ...r, uploaded: true }));
      this.sync = {
        lastOnlineAt: "2026-12-26T10:40:00+00:00",
        resultsWaiting: 0,
        usageWaiting: 0,
        activity: [{ at: "2026-12-26T10:40:00+00:00", text: `Sent ${sent} result(s) to Zelto.` }, ...this.sync.activity],
      };
      return { resultsSent: sent, theoryMarked: 0, seatsUpdated: 0, packsWithUpdates: 0 };
    },
    reauth: (a) => {
      if (!this.status.me) throw "Sign in first.";
      if (a.password !== kPassword) throw "UNAUTHENTICATED: Invalid username or password";
      this.tokenValid = true;
      return this.handlers.check_in!({});
    },
    sync_info: () => this.sync,
    set_admin_pin: (a) => {
      if (!/^[0-9]{4}$/.test(String(a.pin))) throw "The PIN is 4 digits.";
      this.adminPin = String(a.pin);
      this.pinFails = 0;
      this.status = { ...this.status, adminLockOn: true, locked: false };
      return null;
    },
    set_lock_on: (a) => {
      if (a.on && this.adminPin === null) throw "Set a PIN first.";
      this.status = { ...this.status, adminLockOn: Boolean(a.on) };
      return null;
    },
    lock_app: () => {
      this.status = { ...this.status, locked: true };
      return null;
    },
    unlock_app: (a) => {
      if (this.adminPin === null || a.pin === this.adminPin) {
        this.pinFails = 0;
        this.status = { ...this.status, locked: false };
        return true;
      }
      this.pinFails++;
      if (this.pinFails >= 5) {
        this.pinFails = 0;
        throw "Too many wrong PINs. Try again in 5 minutes.";
      }
      return false;
    },
    list_packs: () => this.packs,
    download_pack: (a) => {
      if (!this.tokenValid) throw "NEEDS_PASSWORD";
      const pack = this.packs.find((p) => p.id === a.packId);
      if (!pack) throw "pack vanished";
      this.downloaded(pack.id);
      return this.packs.find((p) => p.id === a.packId);
    },
    remove_pack: (a) => {
      this.packs = this.packs.map((p) => (p.id === a.packId ? { ...p, questions: kQuestions.length, sizeMb: 0.4, status: "download" } : p));
      return null;
    },
    exam_catalogue: (): Catalogue => {
      const ready = this.packs.filter((p) => p.status !== "download");
      const subjects: Record<string, string[]> = {};
      const years: Record<string, string[]> = {};
      for (const p of ready) {
        (subjects[p.exam] ??= []).push(p.subject);
        years[p.exam] = ["2022", "2023", "2024"];
      }
      return { aiExamYear: "2027", subjects, years };
    },
    exam_open: () => {
      const open = [...this.sessions.values()].find((s) => s.status === "in_progress");
      return open ? this.view(open) : null;
    },
    exam_start: (a) => {
      if (!this.status.me) throw "Sign in first.";
      const config = a.config as SessionView["config"];
      if (config.subjects.length === 0) throw "Pick at least one subject.";
      for (const subject of config.subjects) {
        if (!this.packs.some((p) => p.subject === subject && p.exam === config.exam && p.status !== "download"))
          throw `${subject} is not downloaded on this computer yet.`;
      }
      for (const open of this.sessions.values()) if (open.status === "in_progress") this.finish(open, "auto_submitted");
      const id = `s-${this.nextId++}`;
      const session: SessionView = {
        id,
        config: { ...config, surface: "me", competitionId: null, competitionName: null },
        questions: this.paper.map((q) => ({ id: q.id, subject: q.subject, kind: q.kind })),
        answers: {},
        typed: {},
        current: 0,
        startedAt: "2026-12-26T10:00:00+00:00",
        durationSec: this.durationSec,
        remainingSec: this.durationSec,
        status: "in_progress",
        submittedAt: null,
        result: null,
        displayName: `${kMe.firstName} ${kMe.lastName}`,
        username: kMe.username,
        seatId: null,
        correctionsNeedInternet: false,
      };
      this.sessions.set(id, session);
      return this.view(session);
    },
    exam_question: (a) => {
      this.session(a.sessionId);
      const q = this.question(a.questionId);
      return { id: q.id, subject: q.subject, kind: q.kind, text: q.text, options: q.options, imageUrl: this.picture(q.imageUrl) };
    },
    exam_answer: (a) => {
      const s = this.session(a.sessionId);
      if (s.status !== "in_progress") throw "This exam has already been submitted.";
      this.question(a.questionId);
      const option = a.option as number | null;
      if (option !== null && (option < 0 || option > 4)) throw "Not an option.";
      if (option !== null) s.answers[String(a.questionId)] = option;
      if (typeof a.typed === "string") s.typed[String(a.questionId)] = a.typed;
      if (typeof a.current === "number") s.current = a.current;
      return { remainingSec: s.remainingSec, timeUp: s.remainingSec <= 0 };
    },
    exam_goto: (a) => {
      const s = this.session(a.sessionId);
      if (s.status === "in_progress") s.current = Math.max(0, Math.min(Number(a.index), s.questions.length - 1));
      return null;
    },
    exam_submit: (a) => this.view(this.finish(this.session(a.sessionId), "submitted")),
    exam_result: (a) => this.view(this.session(a.sessionId)),
    past_results: () => this.results,
    check_update: () => null,
    install_update: () => {
      throw "Zelto is already up to date.";
    },
    open_external: (a) => {
      const url = String(a.url);
      if (!["https://", "http://", "mailto:", "tel:"].some((p) => url.startsWith(p))) throw "Not a web address.";
      return null;
    },
    save_text_file: () => true,
    print_window: () => true,
  };
}
