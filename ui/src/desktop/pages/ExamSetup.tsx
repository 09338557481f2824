// Choosing an exam from what the packs on this computer hold: the paper, its subjects, a year,
// theory for WAEC. The subject rules are the program's: its refusal is shown as it words it.
import { useEffect, useState } from "preact/hooks";
import {
  inProgress,
  kGoBackText,
  kOpenExamTitle,
  kSubmitAndStartText,
  examNow,
  openExamFrom,
  openExamWarning,
} from "../../shared/exam";
import { examName } from "../../shared/format";
import type { Catalogue, ExamKind } from "../../shared/types";
import { ErrorText } from "../../shared/ui";
import { useAction } from "../action";
import { invoke } from "../bridge";
import { useDesktop, useStatus } from "../context";
import { failureText } from "../failure";
import { navigate } from "../router";

const kPapers: ExamKind[] = ["jamb", "waec", "ai"];

export function ExamSetupPage() {
  const { exam: desktopExam, dialogs } = useDesktop();
  const [status] = useStatus();
  const [catalogue, setCatalogue] = useState<Catalogue | null>(null);
  const [loadError, setLoadError] = useState("");
  const [exam, setExam] = useState<ExamKind>("jamb");
  const [subjects, setSubjects] = useState<string[]>([]);
  const [year, setYear] = useState("");
  const [withTheory, setWithTheory] = useState(false);
  const start = useAction();

  useEffect(() => {
    invoke("exam_catalogue").then(setCatalogue, (err) => setLoadError(failureText(err)));
  }, []);

  // A start submits the exam left open: the student says so first, or goes back to it.
  async function openExamMayGo(): Promise<boolean> {
    const local = desktopExam.state.exam;
    const open =
      local && inProgress(local) ? local : status.examInProgress ? openExamFrom(status.examInProgress, examNow()) : null;
    if (!open) return true;
    const ok = await dialogs.confirm({
      title: kOpenExamTitle,
      body: <p>{openExamWarning(open, examNow())}</p>,
      confirm: kSubmitAndStartText,
      cancel: kGoBackText,
      danger: true,
    });
    if (!ok) navigate("/exam");
    return ok;
  }

  async function begin() {
    if (!(await openExamMayGo())) return;
    await start.run(async () => {
      await desktopExam.start({
        surface: "me",
        exam,
        subjects,
        year: year || null,
        withTheory: exam === "waec" && withTheory,
      });
      navigate("/exam");
    });
  }

  const offered = catalogue?.subjects[exam] ?? [];
  const years = exam === "ai" ? [] : (catalogue?.years[exam] ?? []);

  const toggle = (subject: string) =>
    setSubjects(subjects.includes(subject) ? subjects.filter((s) => s !== subject) : [...subjects, subject]);

  return (
    <main class="page" data-testid="exam-setup">
      <h1>Start an exam</h1>
      <ErrorText text={loadError} />
      {catalogue && (
        <form
          class="card"
          onInput={start.clear}
          onSubmit={(e) => {
            e.preventDefault();
            void begin();
          }}
        >
          <fieldset>
            <legend>Paper</legend>
            <div class="choices">
              {kPapers.map((p) => (
                <label class={p === exam ? "choice chosen" : "choice"}>
                  <input
                    type="radio"
                    name="paper"
                    checked={p === exam}
                    onChange={() => {
                      setExam(p);
                      setSubjects([]);
                      setYear("");
                      start.clear();
                    }}
                  />
                  {p === "ai" ? `AI Predicted JAMB ${catalogue.aiExamYear}` : examName(p)}
                </label>
              ))}
            </div>
          </fieldset>
          <fieldset>
            <legend>Subjects</legend>
            {offered.length === 0 ? (
              <div data-testid="no-packs">
                <p class="muted">No {examName(exam)} subjects are on this computer yet: download their packs first.</p>
                <a class="button" href="#/packs">
                  Go to Packs
                </a>
              </div>
            ) : (
              <div class="choices">
                {offered.map((s) => (
                  <label class={subjects.includes(s) ? "choice chosen" : "choice"}>
                    <input type="checkbox" name="subject" checked={subjects.includes(s)} onChange={() => toggle(s)} />
                    {s}
                  </label>
                ))}
              </div>
            )}
          </fieldset>
          {years.length > 0 && (
            <label class="field">
              <span>Year</span>
              <select name="year" value={year} onChange={(e) => setYear(e.currentTarget.value)}>
                <option value="">All years</option>
                {years.map((y) => (
                  <option value={y}>{y}</option>
                ))}
              </select>
            </label>
          )}
          {exam === "waec" && (
            <label class="choice">
              <input type="checkbox" name="theory" checked={withTheory} onChange={() => setWithTheory(!withTheory)} />
              With theory questions
            </label>
          )}
          <ErrorText text={start.error} />
          <button type="submit" class="button primary wide" disabled={start.busy}>
            {start.busy ? "Starting…" : "Start exam"}
          </button>
        </form>
      )}
    </main>
  );
}
