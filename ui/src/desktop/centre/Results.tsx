// The learners' results, newest first, and their export as a CSV file for a spreadsheet.
import { useState } from "preact/hooks";
import { examName, formatDateTime } from "../../shared/format";
import { ErrorText } from "../../shared/ui";
import { useAction } from "../action";
import { invoke } from "../bridge";
import { usePoll } from "../poller";
import { resultsCsv } from "./csv";
import { PollNote } from "./parts";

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
        <div class="table-scroll card">
          <table class="table" data-testid="results-table">
            <thead>
              <tr>
                <th>When</th>
                <th>Learner</th>
                <th>Exam</th>
                <th>Subjects</th>
                <th>Score</th>
                <th>Minutes</th>
                <th>Sent</th>
              </tr>
            </thead>
            <tbody>
              {results.map((r) => (
                <tr key={r.id} data-testid="result-row">
                  <td>{formatDateTime(r.at)}</td>
                  <td>
                    {r.displayName}
                    <span class="muted block">{r.username}</span>
                  </td>
                  <td>
                    {r.competition ? `Competition: ${r.competition}` : [examName(r.exam), r.year].filter(Boolean).join(" · ")}
                  </td>
                  <td>{r.subjects.map((s) => `${s.name} ${s.score}`).join(", ")}</td>
                  <td>
                    <strong>{r.total}</strong>/{r.outOf}
                    {r.theoryPending > 0 && <span class="muted block">{r.theoryPending} theory to mark</span>}
                  </td>
                  <td>{r.minutes}</td>
                  <td>{r.uploaded ? "Yes" : "Not yet"}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}
    </main>
  );
}
