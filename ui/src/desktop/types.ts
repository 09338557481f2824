// JSON shapes of the desktop commands' results that only the desktop page sees; the exam,
// result and seat shapes are the learner app's (shared/types).
import type { Competition, ExamKind, LeaderboardRow, SeatView, SessionView } from "../shared/types";

export interface Me {
  id: string;
  username: string;
  firstName: string;
  lastName: string;
  email: string | null;
}

export interface CentreInfo {
  id: string;
  name: string;
  state: string;
  phone: string;
  ownerUsername: string;
  address: string;
  hostname: string | null;
  port: number;
  wifi: string;
  firewallOk: boolean;
  firewallHint: string | null;
  multipleNetworks: boolean;
  computer: string;
}

export interface DeviceStatus {
  deviceId: string;
  machineLabel: string;
  platform: string;
  appVersion: string;
}

export type Mode = "none" | "personal" | "centre" | string;

export interface AppStatus {
  mode: Mode;
  me: Me | null;
  centre: CentreInfo | null;
  online: boolean;
  device: DeviceStatus;
  adminLockOn: boolean;
  locked: boolean;
  examInProgress: SessionView | null;
  setupDone: boolean;
  apiEndpoint: string;
  /** Set while the store refuses writes. */
  storeRefuses: StoreRefusal | null;
}

export interface StoreRefusal {
  reason: "disk_full" | "read_only" | "io_error";
  /** Bytes still free on the store's disk; null when it cannot be read. */
  freeBytes: number | null;
}

export interface OnlineProbe {
  online: boolean;
  synced: boolean;
}

export interface CheckInReport {
  resultsSent: number;
  theoryMarked: number;
  seatsUpdated: number;
  packsWithUpdates: number;
}

export interface ActivityLine {
  at: string;
  text: string;
}

export interface SyncInfo {
  lastOnlineAt: string | null;
  resultsWaiting: number;
  usageWaiting: number;
  activity: ActivityLine[];
}

export type PackStatus = "ready" | "update" | "download";

export interface PackEntry {
  id: string;
  exam: ExamKind;
  subject: string;
  years: string;
  questions: number;
  sizeMb: number;
  status: PackStatus | string;
}

export interface AvailableUpdate {
  version: string;
  notes: string | null;
}

export interface NewOwner {
  seatId: string;
  fullName: string;
  username: string;
  className?: string | null;
  seatCode?: string | null;
}

export interface SeatSlip {
  seat: SeatView;
  pin: string;
  websitePassword: string | null;
  note: string | null;
}

export interface UsernameCheck {
  available: boolean;
  exists: boolean;
  fullName: string | null;
  hasActiveSeat: boolean;
  problem: string | null;
}

export interface LiveBoardRow {
  seatId: string;
  fullName: string;
  username: string;
  machine: string;
  since: string;
  lastSeen: string;
  exam: string | null;
  answered: number | null;
  total: number | null;
  remainingSec: number | null;
  /** The open exam's subjects, null like the four before. */
  subjects: string[] | null;
}

export interface NewCompetition {
  name: string;
  exam: ExamKind;
  subjects: string[];
  year: string | null;
  classes: string[];
}

export interface Leaderboard {
  competition: Competition;
  rows: LeaderboardRow[];
  done: number;
  writing: number;
  eligible: number;
}

/** The `config` argument of `exam_start`; the command sets the surface itself. */
export interface ExamStartConfig {
  surface: string;
  exam: ExamKind;
  subjects: string[];
  year: string | null;
  withTheory: boolean;
}
