// One finished exam: the score, the score band, each subject and every correction; printable.
import { useEffect, useState } from "preact/hooks";
import { ResultDetails } from "../../shared/result";
import type { SessionView } from "../../shared/types";
import { ErrorText } from "../../shared/ui";
import { useAction } from "../action";
import { invoke } from "../bridge";
import { failureText } from "../failure";
import { navigate } from "../router";

export function ResultPage(props: { id: string }) {
  const [view, setView] = useState<SessionView | null>(null);
  const [error, setError] = useState("");
  const print = useAction();

  useEffect(() => {
    setView(null);
    setError("");
    invoke("exam_result", { sessionId: props.id }).then(setView, (err) => setError(failureText(err)));
  }, [props.id]);

  return (
    <main class="page" data-testid="result">
      <div class="actions left no-print">
        <button type="button" class="button" onClick={() => navigate("/results")}>
          Past results
        </button>
        <button type="button" class="button" onClick={() => navigate("/exam/new")}>
          Practise again
        </button>
        <button type="button" class="button primary" disabled={!view || print.busy} onClick={() => void print.run(() => invoke("print_window"))}>
          Print
        </button>
      </div>
      <ErrorText text={error || print.error} />
      {view && <ResultDetails exam={view} />}
    </main>
  );
}
