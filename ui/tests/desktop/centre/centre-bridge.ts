// The scripted bridge with a centre: the owner's account, seats, signed-in learners,
// competitions and results, answering the centre's commands as the program does (results and
// error texts of the same shapes).
import type { CentreInfo, LiveBoardRow, Leaderboard, Me, SeatSlip } from "../../../src/desktop/types";
import type { Competition, LeaderboardRow, PastResult, SeatView } from "../../../src/shared/types";
import { ScriptedBridge } from "../scripted-bridge";

export const kOwner: Me = { id: "st-9", username: "boss", firstName: "Bola", lastName: "Ade", email: null };
export const kOwnerPassword = "centre pass";
export const kLanAddress = "http://192.168.1.20:8080";
export const kQrSvg =
  '<?xml version="1.0" standalone="yes"?><svg xmlns="http://www.w3.org/2000/svg" version="1.1" width="232" height="232" viewBox="0 0 232 232" shape-rendering="crispEdges"><rect x="0" y="0" width="232" height="232" fill="#ffffff"/><path fill="#222D3F" d="M32 32h8v8H32V32M48 32h8v8H48V32"/><script>window.parent.__qrRan = true</script></svg>';

export function seat(number: number, owner?: { fullName: string; username: string; className?: string }): SeatView {
  return {
    id: `seat-${number}`,
    number,
    owner: owner
      ? { fullName: owner.fullName, username: owner.username, className: owner.className ?? null, assignedAt: "2026-12-20T08:00:00+00:00", assignedBy: "boss", studentId: `st-${owner.username}` }
      : null,
    leftAt: null,
    lastPracticeAt: owner ? "2026-12-24T09:30:00+00:00" : null,
    practices: owner ? 3 : 0,
    spellingRequest: null,
    pinSet: Boolean(owner),
    pinLockedUntil: null,
  };
}

export function liveRow(n: number, name: string, exam: string | null): LiveBoardRow {
  return {
    seatId: `seat-${n}`,
    fullName: name,
    username: name.toLowerCase().replace(/\s+/g, "."),
    machine: `Android phone at 192.168.1.${40 + (n % 200)}`,
    since: "2026-12-26T09:00:00+00:00",
    lastSeen: new Date().toISOString(),
    exam,
    answered: exam ? 12 : null,
    total: exam ? 40 : null,
    remainingSec: exam ? 1500.5 : null,
    subjects: exam ? ["Mathematics", "Use of English"] : null,
  };
}

export class CentreBridge extends ScriptedBridge {
  centre: CentreInfo = {
    id: "c-1",
    name: "Unity School",
    state: "Lagos",
    phone: "08012345678",
    ownerUsername: kOwner.username,
    address: kLanAddress,
    hostname: "zelto.local.",
    port: 8080,
    wifi: "UNITY-STAFF",
    firewallOk: true,
    firewallHint: null,
    multipleNetworks: false,
    computer: "LAB-PC-01",
  };
  /** The account owns a centre on the online service (so set-up finds it). */
  hasCentre = true;
  seatList: SeatView[] = [seat(1, { fullName: "Chiamaka Eze", username: "chiamaka.eze", className: "SS3A" }), seat(2), seat(3), seat(4)];
  liveRows: LiveBoardRow[] = [];
  boards: Leaderboard[] = [];
  centreResults: PastResult[] = [];
  unsent = 0;
  private pins = 4820;
  private made = 0;

  constructor() {
    super();
    this.packs = this.packs.map((p) => ({ ...p, questions: 300, sizeMb: 2, status: "ready" }));
    this.on("centre_sign_in", (a) => {
      if (a.username !== kOwner.username || a.password !== kOwnerPassword) throw "BAD_CREDENTIALS: Wrong username or password.";
      return this.enterCentre(kOwner);
    });
    this.on("centre_create_account", (a) => {
      const input = a.input as Record<string, string>;
      if (input.userName === kOwner.username) throw "USERNAME_TAKEN: This username is taken.";
      this.hasCentre = false;
      return this.enterCentre({ id: "st-new", username: input.userName!, firstName: input.firstName!, lastName: input.lastName!, email: input.email ?? null });
    });
    this.on("centre_setup", (a) => {
      if (!this.status.me) throw "Sign in first.";
      this.centre = { ...this.centre, name: a.name, state: a.state, phone: a.phone };
      this.hasCentre = true;
      // The answer is built before the advertisement: the address is still the local one.
      this.status = { ...this.status, setupDone: true, centre: { ...this.centre, address: "http://127.0.0.1:8080", hostname: null } };
      return this.status;
    });
    this.on("centre_update", (a) => {
      if (a.phone.trim() === "") throw "BAD_USER_INPUT: Give the centre's phone number.";
      this.centre = { ...this.centre, name: a.name, state: a.state, phone: a.phone };
      this.status = { ...this.status, centre: this.centre };
      return this.status;
    });
    this.on("switch_to_centre", () => {
      if (!this.status.me) throw "Sign in first.";
      return this.enterCentre(this.status.me);
    });
    this.on("centre_stop", () => {
      if (this.unsent > 0) throw `${this.unsent} result(s) have not been sent to Zelto yet, and sending failed: no internet connection`;
      this.status = { ...this.status, mode: "none", me: null, centre: null, setupDone: false };
      return this.status;
    });
    this.on("start_over", () => {
      this.status = { ...this.status, mode: "none", me: null, centre: null, setupDone: false };
      return this.status;
    });
    this.on("network_refresh", () => {
      if (!this.hasCentre) return null;
      this.status = { ...this.status, centre: this.centre };
      return this.centre;
    });
    this.on("fix_firewall", () => false);
    this.on("join_qr_svg", () => kQrSvg);
    this.on("check_in", () => ({ resultsSent: 0, theoryMarked: 0, seatsUpdated: this.seatList.length, packsWithUpdates: 0 }));
    this.on("seats", () => this.seatList);
    this.on("username_check", (a) => {
      const u = a.username.trim();
      if (!/^[A-Za-z0-9._]{3,30}$/.test(u))
        return { available: false, exists: false, fullName: null, hasActiveSeat: false, problem: "A username has 3 to 30 letters, digits, dots or underscores." };
      const holder = this.seatList.find((s) => s.owner?.username === u.toLowerCase());
      if (holder) return { available: false, exists: true, fullName: holder.owner!.fullName, hasActiveSeat: true, problem: null };
      return { available: true, exists: false, fullName: null, hasActiveSeat: false, problem: null };
    });
    this.on("assign_seats", (a) => {
      if (!this.tokenValid) throw "NEEDS_PASSWORD";
      return a.rows.map((row): SeatSlip => {
        const i = this.seatList.findIndex((s) => s.id === row.seatId);
        if (i < 0) throw `NOT_FOUND: Seat ${row.seatId} is not in this centre.`;
        const given = seat(this.seatList[i]!.number, { fullName: row.fullName.trim(), username: row.username.trim().toLowerCase(), className: row.className ?? undefined });
        this.seatList[i] = { ...given, practices: 0, lastPracticeAt: null };
        return { seat: this.seatList[i]!, pin: this.nextPin(), websitePassword: `pw-${row.username.trim().toLowerCase()}`, note: null };
      });
    });
    this.on("reset_pin", (a) => {
      const s = this.seatList.find((x) => x.id === a.seatId);
      if (!s) throw "Seat not found.";
      if (!s.owner) throw "This seat is empty.";
      return {
        seat: s,
        pin: this.nextPin(),
        websitePassword: null,
        note: a.website && !this.status.online ? "The PIN is reset. A new website password needs the internet; try again when this computer is online." : null,
      };
    });
    this.on("request_spelling", (a) => {
      const i = this.seatList.findIndex((x) => x.id === a.seatId);
      if (i < 0) throw "Seat not found.";
      this.seatList[i] = { ...this.seatList[i]!, spellingRequest: { newName: a.newName, status: "pending" } };
      return this.seatList[i]!;
    });
    this.on("live", () => this.liveRows);
    this.on("end_learner", (a) => {
      const before = this.liveRows.length;
      this.liveRows = this.liveRows.filter((r) => r.seatId !== a.seatId);
      return before - this.liveRows.length;
    });
    this.on("competitions", () => this.boards);
    this.on("competition_create", (a) => {
      const { input } = a;
      const name = input.name.trim().slice(0, 80);
      if (name === "") throw "Give the competition a name.";
      if (input.exam === "ai") throw "A competition is JAMB or WAEC.";
      if (input.subjects.length === 0) throw "Pick at least one subject.";
      if (input.exam === "waec" && input.subjects.length > 1) throw "WAEC practice is one subject at a time.";
      const made: Competition = {
        id: `comp-${++this.made}`,
        name,
        exam: input.exam,
        subjects: input.subjects,
        year: input.year,
        classes: input.classes.map((c) => c.trim()).filter(Boolean),
        questions: 40 * input.subjects.length,
        durationSec: 1800,
        status: "ready",
        createdAt: "2026-12-26T10:00:00+00:00",
        startedAt: null,
        endedAt: null,
      };
      this.boards.unshift({ competition: made, rows: [], done: 0, writing: 0, eligible: this.seatList.filter((s) => s.owner).length });
      return made;
    });
    this.on("competition_start", (a) => {
      const b = this.board(a.id);
      if (b.competition.status !== "ready") throw "This competition has already started.";
      b.competition = { ...b.competition, status: "open", startedAt: "2026-12-26T10:05:00+00:00" };
      return b.competition;
    });
    this.on("competition_end", (a) => {
      const b = this.board(a.id);
      if (b.competition.status !== "ended") b.competition = { ...b.competition, status: "ended", endedAt: "2026-12-26T11:00:00+00:00" };
      return b.competition;
    });
    this.on("competition_delete", (a) => {
      const i = this.boards.findIndex((b) => b.competition.id === a.id && b.competition.status === "ready");
      if (i < 0) throw "A competition that has started keeps its results, so it can't be deleted.";
      this.boards.splice(i, 1);
      return null;
    });
    this.on("competition_board", (a) => this.board(a.id));
    this.on("centre_results", () => this.centreResults);
  }

  /** A centre that is set up, with its owner signed in. */
  setUp(): this {
    this.status = { ...this.status, mode: "centre", me: kOwner, setupDone: true, centre: this.centre };
    return this;
  }

  /** Signed in to a centre account whose centre is not set up on this computer yet. */
  withSetupPending(): this {
    this.status = { ...this.status, setupDone: false, centre: null };
    return this;
  }

  board(id: string): Leaderboard {
    const b = this.boards.find((x) => x.competition.id === id);
    if (!b) throw "That competition is not on this computer.";
    return b;
  }

  private enterCentre(me: Me) {
    this.status = { ...this.status, mode: "centre", me, setupDone: this.hasCentre, centre: this.hasCentre ? this.centre : null };
    return this.status;
  }

  private nextPin(): string {
    this.pins += 7;
    return String(this.pins % 10000).padStart(4, "0");
  }
}

export function boardRow(rank: number | null, name: string, total: number, writing = false): LeaderboardRow {
  return {
    rank,
    sessionId: `sess-${name}`,
    seatId: null,
    fullName: name,
    className: "SS3A",
    writing,
    total,
    outOf: 100,
    percent: writing ? null : total,
    timeUsedSec: writing ? null : 1260,
    answered: writing ? 17 : 40,
    questions: 40,
    submittedAt: writing ? null : "2026-12-26T10:40:00+00:00",
  };
}

export function centreResult(n: number, name: string, subjects: { name: string; score: number }[], competition: string | null = null): PastResult {
  const total = Math.round(subjects.reduce((s, x) => s + x.score, 0) / Math.max(1, subjects.length));
  return {
    id: `res-${n}`,
    at: `2026-12-26T1${n}:00:00+00:00`,
    exam: "jamb",
    year: "2023",
    subjects: subjects.map((s) => ({ ...s, right: Math.round(s.score / 2.5), total: 40 })),
    total,
    outOf: 100,
    minutes: 25,
    username: name.toLowerCase().replace(/\s+/g, "."),
    displayName: name,
    seatId: `seat-${n}`,
    uploaded: n % 2 === 0,
    theoryPending: 0,
    origin: "here",
    competition,
  };
}
