// Every finished exam of this student, newest first, here and from the online account.
import { useEffect, useState } from "preact/hooks";
import { examName, formatDateTime } from "../../shared/format";
import type { PastResult } from "../../shared/types";
import { ErrorText } from "../../shared/ui";
import { invoke } from "../bridge";
import { failureText } from "../failure";
import { navigate, pathFor } from "../router";

export function ResultsPage(props: { resultPath: string }) {
  const [list, setList] = useState<PastResult[] | null>(null);
  const [error, setError] = useState("");
  useEffect(() => {
    invoke("past_results").then(setList, (err) => setError(failureText(err)));
  }, []);

  return (
    <main class="page" data-testid="results">
      <h1>Past results</h1>
      <ErrorText text={error} />
      {list && list.length === 0 && <p class="muted">No finished exams yet.</p>}
      {list && list.length > 0 && (
        <section class="card">
          <table class="table">
            <thead>
              <tr>
                <th>Finished</th>
                <th>Exam</th>
                <th>Subjects</th>
                <th>Score</th>
                <th>Time</th>
                <th>Sent</th>
              </tr>
            </thead>
            <tbody>
              {list.map((r) => (
                <tr class="clickable" onClick={() => navigate(pathFor(props.resultPath, { id: r.id }))}>
                  <td>
                    <a href={`#${pathFor(props.resultPath, { id: r.id })}`}>{formatDateTime(r.at)}</a>
                  </td>
                  <td>
                    {r.competition ?? examName(r.exam)}
                    {r.year ? ` ${r.year}` : ""}
                  </td>
                  <td>{r.subjects.map((s) => `${s.name} ${s.score}`).join(", ")}</td>
                  <td>
                    <strong>
                      {r.total} of {r.outOf}
                    </strong>
                    {r.theoryPending > 0 && <span class="muted block">{r.theoryPending} theory waiting</span>}
                  </td>
                  <td>{r.minutes} min</td>
                  <td>{r.uploaded ? (r.origin === "here" ? "Sent" : "From your account") : "Waiting"}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </section>
      )}
    </main>
  );
}
