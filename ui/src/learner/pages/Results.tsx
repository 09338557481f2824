import { useEffect, useState } from "preact/hooks";
import { messageOf } from "../../shared/api";
import { examName, formatDate } from "../../shared/format";
import type { PastResult, SessionView } from "../../shared/types";
import { ErrorText, useTopOnChange } from "../components";
import { useController } from "../context";
import { PageHeader } from "./PageHeader";
import { ResultDetails } from "../../shared/result";

export function ResultsPage() {
  const [controller] = useController();
  const [list, setList] = useState<PastResult[] | null>(null);
  const [open, setOpen] = useState<SessionView | null>(null);
  const [error, setError] = useState("");
  // One exam's details open at their top, like a page of their own.
  useTopOnChange(open?.id ?? null);

  useEffect(() => {
    controller.results().then(setList, (err) => setError(messageOf(err)));
  }, [controller]);

  async function show(id: string) {
    setError("");
    try {
      setOpen(await controller.result(id));
    } catch (err) {
      setError(messageOf(err));
    }
  }

  return (
    <main class="page">
      <PageHeader />
      <h1>Past exams</h1>
      <ErrorText text={error} />
      {open ? (
        <>
          <button type="button" class="button" onClick={() => setOpen(null)}>
            Back to the list
          </button>
          <ResultDetails exam={open} />
        </>
      ) : list === null ? (
        !error && <p class="muted">Loading…</p>
      ) : list.length === 0 ? (
        <p class="muted">No finished exams yet.</p>
      ) : (
        <ul class="list card" data-testid="results">
          {list.map((r) => (
            <li>
              <button type="button" class="row-button" onClick={() => void show(r.id)}>
                <span>
                  <strong>
                    {r.competition ?? examName(r.exam)}
                    {r.year ? ` ${r.year}` : ""}
                  </strong>
                  <span class="muted block">{r.subjects.map((s) => s.name).join(", ")}</span>
                </span>
                <span class="right">
                  <strong>
                    {r.total} of {r.outOf}
                  </strong>
                  <span class="muted block">{formatDate(r.at)}</span>
                </span>
              </button>
            </li>
          ))}
        </ul>
      )}
    </main>
  );
}
