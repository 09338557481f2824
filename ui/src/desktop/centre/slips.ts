// Seat slips: what each learner needs to sign in (username, PIN, website password). They exist
// only in the answer of the command that made them, so the page keeps them in memory (never in
// browser storage) until they are saved or printed.
import type { SeatSlip } from "../types";

export const kWebsitePasswordHint =
  "The website password is only for the Zelto student website. The centre's address asks for the PIN.";

/** "At the centre, open http://10.77.0.1:8080 and sign in with your username and PIN." */
export function joinText(address: string): string {
  return `At the centre, open ${address} and sign in with your username and PIN.`;
}

export function slipLines(slip: SeatSlip): string[] {
  const owner = slip.seat.owner;
  const lines = [`Seat ${slip.seat.number}: ${owner?.fullName ?? "(empty seat)"}${owner?.className ? ` (${owner.className})` : ""}`];
  if (owner) lines.push(`  Username: ${owner.username}`);
  lines.push(`  PIN: ${slip.pin}`);
  if (slip.websitePassword) lines.push(`  Website password: ${slip.websitePassword}`, `  ${kWebsitePasswordHint}`);
  if (slip.note) lines.push(`  Note: ${slip.note}`);
  return lines;
}

export function slipsText(slips: readonly SeatSlip[], centre: { name: string; address: string } | null, at: Date): string {
  const head = [
    `Zelto seat slips${centre ? ` for ${centre.name}` : ""}`,
    `Made ${at.toLocaleString()}`,
    ...(centre ? [`Learners open ${centre.address} and sign in with their username and PIN.`] : []),
    "",
  ];
  const body = slips.flatMap((slip) => [...slipLines(slip), ""]);
  return [...head, ...body].join("\n");
}

/** "seat-slips-2026-12-26-1430.txt" */
export function slipsFileName(at: Date): string {
  const two = (n: number) => String(n).padStart(2, "0");
  return `seat-slips-${at.getFullYear()}-${two(at.getMonth() + 1)}-${two(at.getDate())}-${two(at.getHours())}${two(at.getMinutes())}.txt`;
}

/** The slips waiting to be saved or printed; they outlive the seat page if the teacher leaves it. */
class PendingSlips {
  private slips: SeatSlip[] = [];
  private readonly listeners = new Set<() => void>();

  get(): readonly SeatSlip[] {
    return this.slips;
  }

  add(more: readonly SeatSlip[]): void {
    const ids = new Set(more.map((s) => s.seat.id));
    this.slips = [...this.slips.filter((s) => !ids.has(s.seat.id)), ...more].sort((a, b) => a.seat.number - b.seat.number);
    this.changed();
  }

  clear(): void {
    this.slips = [];
    this.changed();
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private changed(): void {
    this.listeners.forEach((l) => l());
  }
}

export const kPendingSlips = new PendingSlips();
