// The centre's results as a CSV file for a spreadsheet: one header row, one row per result.
import { examName } from "../../shared/format";
import type { PastResult } from "../../shared/types";

export const kResultColumns = [
  "Date",
  "Learner",
  "Username",
  "Exam",
  "Year",
  "Subjects",
  "Score",
  "Out of",
  "Minutes",
  "Competition",
  "Sent to Zelto",
] as const;

/** One field as CSV requires: quoted when it holds a comma, a quote or a line break. */
export function csvField(value: string): string {
  return /[",\r\n]/.test(value) ? `"${value.replace(/"/g, '""')}"` : value;
}

/**
 * A learner's own text (a name, a subject): a spreadsheet would run one that starts like a
 * formula, so such a text is kept as text with a leading apostrophe.
 */
export function csvText(value: string): string {
  return csvField(/^[=+\-@\t\r]/.test(value) ? `'${value}` : value);
}

export function subjectsText(result: PastResult): string {
  return result.subjects.map((s) => `${s.name}: ${s.score}`).join("; ");
}

export function resultsCsv(results: readonly PastResult[]): string {
  const lines = [kResultColumns.join(",")];
  for (const r of results) {
    lines.push(
      [
        csvField(r.at),
        csvText(r.displayName),
        csvText(r.username),
        csvField(examName(r.exam)),
        csvText(r.year ?? ""),
        csvText(subjectsText(r)),
        String(r.total),
        String(r.outOf),
        String(r.minutes),
        csvText(r.competition ?? ""),
        r.uploaded ? "yes" : "no",
      ].join(","),
    );
  }
  return `${lines.join("\r\n")}\r\n`;
}
