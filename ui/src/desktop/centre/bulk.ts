// Giving seats in bulk: the pasted or typed list of learners, a username for each (suggested
// from the name when none is given), the free seats they go to, and what the username check
// says of each row before anything is sent.
import type { SeatView } from "../../shared/types";
import type { NewOwner, UsernameCheck } from "../types";

export interface LearnerRow {
  fullName: string;
  username: string;
  className: string;
}

/** One learner a line: "Full name", "Full name, username" or "Full name, username, class"
 * (commas or the tabs of a pasted spreadsheet). A missing username is suggested from the name. */
export function parseLearners(text: string): LearnerRow[] {
  const rows: LearnerRow[] = [];
  const used = new Set<string>();
  for (const line of text.split(/\r?\n/)) {
    if (line.trim() === "") continue;
    const [name = "", username = "", className = ""] = line.split(line.includes("\t") ? "\t" : ",").map((f) => f.trim());
    if (name === "") continue;
    const chosen = username || suggestUsername(name, used);
    used.add(chosen.toLowerCase());
    rows.push({ fullName: name.replace(/\s+/g, " "), username: chosen, className });
  }
  return rows;
}

/** "Adaeze Okafor-Bello" → "adaeze.okaforbello"; a number is added when the batch has it already. */
export function suggestUsername(fullName: string, used: ReadonlySet<string>): string {
  const parts = fullName
    .normalize("NFKD")
    .toLowerCase()
    .split(/\s+/)
    .map((p) => p.replace(/[^a-z0-9]/g, ""))
    .filter(Boolean);
  let base = (parts.length > 1 ? `${parts[0]}.${parts[parts.length - 1]}` : (parts[0] ?? "")).slice(0, 26);
  if (base.length < 3) base = `${base}learner`.slice(0, 26);
  let candidate = base;
  for (let n = 2; used.has(candidate); n++) candidate = `${base}${n}`;
  return candidate;
}

/** Seats that can be given: no holder, and not spent by a holder who left. */
export function freeSeats(seats: readonly SeatView[]): SeatView[] {
  return seats.filter((s) => !s.owner && !s.leftAt).sort((a, b) => a.number - b.number);
}

export type Verdict = { ok: true; text: string } | { ok: false; text: string };

export function verdictOf(check: UsernameCheck): Verdict {
  if (check.problem) return { ok: false, text: check.problem };
  if (check.hasActiveSeat) return { ok: false, text: "This username already holds a seat." };
  if (check.exists) return { ok: true, text: `Existing Zelto account${check.fullName ? `: ${check.fullName}` : ""}` };
  if (check.available) return { ok: true, text: "New account" };
  return { ok: false, text: "This username cannot be used." };
}

/** Usernames that stand twice in the list (compared as the service stores them, lower case). */
export function repeatedUsernames(rows: readonly LearnerRow[]): Set<string> {
  const seen = new Set<string>();
  const twice = new Set<string>();
  for (const r of rows) {
    const key = r.username.trim().toLowerCase();
    if (seen.has(key)) twice.add(key);
    seen.add(key);
  }
  return twice;
}

/** The rows of `assign_seats`: the i-th learner gets the i-th free seat. */
export function ownersFor(rows: readonly LearnerRow[], seats: readonly SeatView[]): NewOwner[] {
  return rows.map((r, i) => ({
    seatId: seats[i]!.id,
    fullName: r.fullName,
    username: r.username,
    className: r.className.trim() === "" ? null : r.className,
  }));
}
