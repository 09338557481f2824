// Texts the learner screens show: countdowns, ordinals, dates, score bands.
import type { ExamKind } from "./types";

/** h:mm:ss, or m:ss under an hour; a part second counts as a whole one. */
export function formatCountdown(seconds: number): string {
  const total = Math.max(0, Math.ceil(seconds));
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = total % 60;
  const ss = String(s).padStart(2, "0");
  return h > 0 ? `${h}:${String(m).padStart(2, "0")}:${ss}` : `${m}:${ss}`;
}

export type TimerLevel = "normal" | "warning" | "urgent";

export function timerLevel(seconds: number): TimerLevel {
  if (seconds <= 300) return "urgent";
  if (seconds <= 600) return "warning";
  return "normal";
}

/** Whole minutes left, rounded to the nearest minute. */
export function minutesLeft(seconds: number): number {
  return Math.round(Math.max(0, seconds) / 60);
}

/** Minutes from start to submission, at least 1. */
export function minutesUsed(startedAt: string, submittedAt: string | null): number {
  const start = Date.parse(startedAt);
  const end = submittedAt ? Date.parse(submittedAt) : NaN;
  if (Number.isNaN(start) || Number.isNaN(end)) return 1;
  return wholeMinutes((end - start) / 1000);
}

/** Seconds as whole minutes, at least 1: the one form every screen gives an exam's time in. */
export function wholeMinutes(seconds: number): number {
  return Math.max(1, Math.round(seconds / 60));
}

/** "No results", "1 result", "2 results": a count with its noun as it reads in a sentence. */
export function counted(n: number, one: string, many = `${one}s`): string {
  return n === 0 ? `No ${many}` : `${n} ${n === 1 ? one : many}`;
}

/** 1st, 2nd, 3rd, 4th ... 11th, 12th, 13th ... 21st. */
export function ordinal(n: number): string {
  const tens = n % 100;
  if (tens >= 11 && tens <= 13) return `${n}th`;
  switch (n % 10) {
    case 1:
      return `${n}st`;
    case 2:
      return `${n}nd`;
    case 3:
      return `${n}rd`;
    default:
      return `${n}th`;
  }
}

export function bandMessage(total: number, outOf: number): string {
  const percent = outOf > 0 ? (total / outOf) * 100 : 0;
  if (percent >= 70) return "Excellent work!";
  if (percent >= 50) return "Good effort. Keep going.";
  return "Keep practising. You'll get there.";
}

export function percentText(value: number | null): string {
  return value === null ? "–" : `${Math.round(value * 10) / 10}%`;
}

const kExamNames: Record<ExamKind, string> = { jamb: "JAMB", waec: "WAEC", ai: "AI Predicted JAMB 2027" };

export function examName(exam: string): string {
  return kExamNames[exam as ExamKind] ?? exam.toUpperCase();
}

/** The year is left out only for a date of `now`'s own year, so no date from another year reads as this year's. */
function yearUnlessThisYear(t: Date, now: Date): "numeric" | undefined {
  return t.getFullYear() === now.getFullYear() ? undefined : "numeric";
}

function parsed(iso: string): Date | null {
  const t = new Date(iso);
  return Number.isNaN(t.getTime()) ? null : t;
}

/** "26 Dec", or "26 Dec 2026" when it is not this year (in the reader's own order). */
export function formatDate(iso: string | null, now = new Date()): string {
  if (!iso) return "";
  const t = parsed(iso);
  if (!t) return iso;
  return t.toLocaleDateString(undefined, { day: "numeric", month: "short", year: yearUnlessThisYear(t, now) });
}

/** The date and the time of day, with the year when it is not this year. */
export function formatDateTime(iso: string | null, now = new Date()): string {
  if (!iso) return "";
  const t = parsed(iso);
  if (!t) return iso;
  return t.toLocaleString(undefined, { day: "numeric", month: "short", year: yearUnlessThisYear(t, now), hour: "2-digit", minute: "2-digit" });
}

/** The time of day alone. */
export function formatTime(iso: string): string {
  const t = parsed(iso);
  return t ? t.toLocaleTimeString(undefined, { hour: "2-digit", minute: "2-digit" }) : "";
}

/** A time of day alone reads as today's: `formatTimeOrDate` gives other days their date. */
export function isToday(iso: string, now = new Date()): boolean {
  return parsed(iso)?.toDateString() === now.toDateString();
}

/** The time of day for an instant of today, else the date and time. */
export function formatTimeOrDate(iso: string, now = new Date()): string {
  if (!parsed(iso)) return iso;
  return isToday(iso, now) ? formatTime(iso) : formatDateTime(iso, now);
}

export function firstWord(text: string): string {
  return text.trim().split(/\s+/)[0] ?? "";
}

export const kOptionLetters = ["A", "B", "C", "D", "E"];
