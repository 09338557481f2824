import { useEffect, useState } from "preact/hooks";
import { messageOf } from "../../shared/api";
import { inProgress } from "../../shared/exam";
import { examName } from "../../shared/format";
import { loadFormulas } from "../../shared/formulas";
import type { Catalogue, ExamKind } from "../../shared/types";
import { ErrorText, OpenExamDialog } from "../components";
import { useController } from "../context";
import { PageHeader } from "./PageHeader";

const kPapers: ExamKind[] = ["jamb", "waec", "ai"];
const kMaxSubjects = 4;
const kEnglish = "English Language";
const kNeedEnglish = "With 4 subjects, English Language must be one of them, like in JAMB.";

/**
 * Whether `subject` can be ticked beside `picked`: up to 4 subjects, and the
 * 4th only when English Language is among the 4 (one subject for WAEC).
 */
function canTick(exam: ExamKind, picked: string[], subject: string): boolean {
  if (exam === "waec" || picked.includes(subject)) return true;
  if (picked.length === kMaxSubjects - 1) return subject === kEnglish || picked.includes(kEnglish);
  return picked.length < kMaxSubjects;
}

export function PracticePage() {
  const [controller, state] = useController();
  const [catalogue, setCatalogue] = useState<Catalogue | null>(null);
  const [error, setError] = useState("");
  const [exam, setExam] = useState<ExamKind>("jamb");
  const [subjects, setSubjects] = useState<string[]>([]);
  const [year, setYear] = useState<string | null>(null);
  const [withTheory, setWithTheory] = useState(false);
  const [busy, setBusy] = useState(false);
  // A start submits the exam left open: the learner says so first, or goes back to it.
  const [asking, setAsking] = useState(false);
  const open = state.exam && inProgress(state.exam) ? state.exam : null;

  // The exam comes next: its formulas should draw at once.
  useEffect(loadFormulas, []);

  useEffect(() => {
    controller.catalogue().then(
      (c) => {
        setCatalogue(c);
        setYear(c.years.jamb?.[0] ?? null);
      },
      (err) => setError(messageOf(err)),
    );
  }, [controller]);

  function pickPaper(next: ExamKind) {
    setExam(next);
    setSubjects([]);
    setYear(next === "ai" ? null : (catalogue?.years[next]?.[0] ?? null));
    setError("");
  }

  function toggle(subject: string) {
    setError("");
    if (exam === "waec") {
      setSubjects([subject]);
      return;
    }
    if (subjects.includes(subject)) setSubjects(subjects.filter((s) => s !== subject));
    else if (canTick(exam, subjects, subject)) setSubjects([...subjects, subject]);
  }

  async function start() {
    setAsking(false);
    setBusy(true);
    setError("");
    try {
      await controller.startPractice({
        exam,
        subjects,
        year: exam === "ai" ? null : year,
        withTheory: exam === "waec" && withTheory,
      });
    } catch (err) {
      setError(messageOf(err));
      setBusy(false);
    }
  }

  const available = catalogue?.subjects[exam] ?? [];
  const years = catalogue?.years[exam] ?? [];
  // The rule is shown while it is what keeps the other subjects untickable.
  const showRule = exam !== "waec" && subjects.length === kMaxSubjects - 1 && !subjects.includes(kEnglish);

  return (
    <main class="page">
      <PageHeader />
      <h1>Set up a practice exam</h1>
      {!catalogue ? (
        error ? <ErrorText text={error} /> : <p class="muted">Loading…</p>
      ) : (
        <section class="card" onInput={() => setError("")}>
          <fieldset>
            <legend>Paper</legend>
            <div class="choices">
              {kPapers.map((p) => (
                <label class={p === exam ? "choice chosen" : "choice"}>
                  <input type="radio" name="paper" value={p} checked={p === exam} onChange={() => pickPaper(p)} />
                  {examName(p)}
                </label>
              ))}
            </div>
          </fieldset>
          <fieldset>
            <legend>{exam === "waec" ? "Subject (one)" : `Subjects (up to ${kMaxSubjects})`}</legend>
            {available.length === 0 ? (
              <p class="muted">No {examName(exam)} subjects are on this computer yet. Ask your centre.</p>
            ) : (
              <div class="choices">
                {available.map((s) => {
                  const chosen = subjects.includes(s);
                  return (
                    <label class={chosen ? "choice chosen" : "choice"}>
                      <input
                        type="checkbox"
                        name="subject"
                        value={s}
                        checked={chosen}
                        disabled={!canTick(exam, subjects, s)}
                        onChange={() => toggle(s)}
                      />
                      {s}
                    </label>
                  );
                })}
              </div>
            )}
            {showRule && <p class="notice rule">{kNeedEnglish}</p>}
          </fieldset>
          {exam !== "ai" && years.length > 0 && (
            <label class="field">
              <span>Year</span>
              <select name="year" value={year ?? ""} onChange={(e) => setYear(e.currentTarget.value)}>
                {years.map((y) => (
                  <option value={y}>{y}</option>
                ))}
              </select>
            </label>
          )}
          {exam === "waec" && (
            <fieldset>
              <legend>Questions</legend>
              <div class="choices">
                <label class={!withTheory ? "choice chosen" : "choice"}>
                  <input type="radio" name="theory" checked={!withTheory} onChange={() => setWithTheory(false)} />
                  Objective only
                </label>
                <label class={withTheory ? "choice chosen" : "choice"}>
                  <input type="radio" name="theory" checked={withTheory} onChange={() => setWithTheory(true)} />
                  Objective and theory
                </label>
              </div>
            </fieldset>
          )}
          <ErrorText text={error} />
          <button
            type="button"
            class="button primary wide"
            disabled={busy}
            onClick={() => (open ? setAsking(true) : void start())}
          >
            Start exam
          </button>
        </section>
      )}
      {asking && open && <OpenExamDialog exam={open} onStart={() => void start()} />}
    </main>
  );
}
