// The learners' results, newest first, and their export as a CSV file for a spreadsheet.
import { Fragment } from "preact";
import { useState } from "preact/hooks";
import { examName, formatDate, formatTime } from "../../shared/format";
import type { PastResult } from "../../shared/types";
import { ErrorText } from "../../shared/ui";
import { useAction } from "../action";
import { invoke } from "../bridge";
import { usePoll } from "../poller";
import { resultsCsv } from "./csv";
import { PollNote } from "./parts";
import { VirtualRows } from "./VirtualRows";

export const kResultsEveryMs = 30_000;

export function resultsFileName(at: Date): string {
  const two = (n: number) => String(n).padStart(2, "0");
  return `centre-results-${at.getFullYear()}-${two(at.getMonth() + 1)}-${two(at.getDate())}.csv`;
}

export function CentreResultsPage() {
  const [state, poller] = usePoll(() => invoke("centre_results"), kResultsEveryMs);
  const exportCsv = useAction();
  const [saved, setSaved] = useState("");
  const results = state.value ?? [];
  return (
    <main class="page wide" data-testid="centre-results">
      <div class="card-head">
        <h1>Results</h1>
        <div class="actions">
          <button type="button" class="button" onClick={() => void poller.refresh()}>
            Refresh
          </button>
          <button
            type="button"
            class="button primary"
            disabled={exportCsv.busy || results.length === 0}
            onClick={() =>
              void exportCsv.run(async () => {
                setSaved("");
                const ok = await invoke("save_text_file", { suggestedName: resultsFileName(new Date()), contents: resultsCsv(results) });
                if (ok) setSaved(`${results.length} result${results.length === 1 ? "" : "s"} saved as CSV.`);
              })
            }
          >
            {exportCsv.busy ? "Saving…" : "Export CSV"}
          </button>
        </div>
      </div>
      <ErrorText text={exportCsv.error} />
      {saved && (
        <p class="notice" role="status">
          {saved}
        </p>
      )}
      <PollNote state={state} waiting="Reading the results…" />
      {state.value && results.length === 0 && <p class="card muted">No learner has finished an exam yet.</p>}
      {results.length > 0 && (
        <div class="card">
          <table class="table fixed-rows results-table" data-testid="results-table">
            <colgroup>
              {/* Wide enough for a date of another year, "Dec 26, 2026", in any of the table's fonts. */}
              <col style={{ width: "7.5em" }} />
              <col />
              <col style={{ width: "17%" }} />
              <col style={{ width: "22%" }} />
              <col style={{ width: "88px" }} />
              <col style={{ width: "52px" }} />
            </colgroup>
            <thead>
              <tr>
                <th>When</th>
                <th>Learner</th>
                <th>Exam</th>
                <th>Subjects</th>
                <th>Score</th>
                <th>Sent</th>
              </tr>
            </thead>
            <VirtualRows rows={results} rowHeight={kResultRowPx} columns={6} render={(r) => <ResultRow key={r.id} result={r} />} />
          </table>
        </div>
      )}
    </main>
  );
}

/** Tall enough for four lines, so that long names, exams and subjects wrap instead of being cut. */
export const kResultRowPx = 84;

function ResultRow(props: { result: PastResult }) {
  const r = props.result;
  const exam = r.competition ? `Competition: ${r.competition}` : [examName(r.exam), r.year].filter(Boolean).join(" · ");
  const subjects = r.subjects.map((s) => `${s.name} ${s.score}`).join(" · ");
  return (
    <tr data-testid="result-row">
      <td>
        <span class="line nowrap">{formatDate(r.at)}</span>
        <span class="line nowrap muted">{formatTime(r.at)}</span>
      </td>
      <td title={`${r.displayName}\n${r.username}`}>
        <span class="line wrap">{r.displayName}</span>
        <span class="line wrap muted">{r.username}</span>
      </td>
      <td title={exam}>
        <span class="wrap">{exam}</span>
      </td>
      <td title={subjects}>
        <span class="wrap">
          {r.subjects.map((s, i) => (
            <Fragment key={s.name}>
              {i > 0 && " · "}
              <span class="nowrap">{`${s.name} ${s.score}`}</span>
            </Fragment>
          ))}
        </span>
      </td>
      <td>
        <span class="line">
          <strong>{r.total}</strong>/{r.outOf}
        </span>
        <span class="line wrap muted">{r.theoryPending > 0 ? `${r.theoryPending} theory to mark` : `${r.minutes} min`}</span>
      </td>
      <td>{r.uploaded ? "Yes" : "No"}</td>
    </tr>
  );
}
