// The centre's competitions: each with its counts (done, writing, eligible), made from a form,
// started, ended and deleted after a confirmation; each leaderboard opens on its own page.
import { useEffect, useState } from "preact/hooks";
import { examName } from "../../shared/format";
import type { Catalogue, Competition, ExamKind } from "../../shared/types";
import { ErrorText } from "../../shared/ui";
import { useAction } from "../action";
import { invoke } from "../bridge";
import { useDesktop } from "../context";
import { usePoll } from "../poller";
import { navigate, pathFor } from "../router";
import type { Leaderboard, NewCompetition } from "../types";
import { Busy, kCentrePaths, PollNote } from "./parts";

export const kCompetitionsEveryMs = 5000;

export function competitionLabel(c: Competition): string {
  return [examName(c.exam), c.subjects.join(", "), c.year].filter(Boolean).join(" · ");
}

export function classesText(c: Competition): string {
  return c.classes.length ? c.classes.join(", ") : "every class";
}

const kStatusNames: Record<string, string> = { ready: "Not started", open: "Open", ended: "Ended" };

export function CompetitionsPage() {
  const [state, poller] = usePoll(() => invoke("competitions"), kCompetitionsEveryMs);
  const [creating, setCreating] = useState(false);
  const boards = state.value ?? [];
  return (
    <main class="page wide" data-testid="competitions">
      <div class="card-head">
        <h1>Competitions</h1>
        {!creating && (
          <button type="button" class="button primary" onClick={() => setCreating(true)}>
            New competition
          </button>
        )}
      </div>
      {creating && (
        <CreateCard
          onDone={(made) => {
            setCreating(false);
            if (made) void poller.refresh();
          }}
        />
      )}
      <PollNote state={state} waiting="Reading the competitions…" />
      {state.value && boards.length === 0 && !creating && <p class="card muted">No competitions yet.</p>}
      {boards.map((b) => (
        <CompetitionCard board={b} onChanged={() => void poller.refresh()} />
      ))}
    </main>
  );
}

function CompetitionCard(props: { board: Leaderboard; onChanged: () => void }) {
  const { competition: c, done, writing, eligible } = props.board;
  const { dialogs } = useDesktop();
  const action = useAction();
  const act = async (confirm: { title: string; body: string; confirm: string; danger?: boolean }, job: () => Promise<unknown>) => {
    if (!(await dialogs.confirm(confirm))) return;
    if (await action.run(job)) props.onChanged();
  };
  return (
    <section class="card competition-card" data-testid="competition">
      <div class="card-head">
        <div>
          <h2>{c.name}</h2>
          <p class="muted">
            {competitionLabel(c)} · {c.questions} questions · {Math.round(c.durationSec / 60)} min · {classesText(c)}
          </p>
        </div>
        <span class={`badge status-${c.status}`} data-testid="competition-status">
          {kStatusNames[c.status] ?? c.status}
        </span>
      </div>
      <p class="counts" data-testid="competition-counts">
        <span>
          <strong>{done}</strong> done
        </span>
        <span>
          <strong>{writing}</strong> writing
        </span>
        <span>
          <strong>{eligible}</strong> eligible
        </span>
      </p>
      <ErrorText text={action.error} />
      <div class="actions left">
        {c.status === "ready" && (
          <button
            type="button"
            class="button primary"
            disabled={action.busy}
            onClick={() =>
              void act(
                { title: `Start ${c.name}?`, body: `Learners of ${classesText(c)} can write it from now on, each once.`, confirm: "Start" },
                () => invoke("competition_start", { id: c.id }),
              )
            }
          >
            Start
          </button>
        )}
        {c.status !== "ended" && (
          <button
            type="button"
            class="button"
            disabled={action.busy}
            onClick={() =>
              void act(
                {
                  title: `End ${c.name}?`,
                  body: "Nobody can start it after this; the results so far stay on the leaderboard. It cannot be opened again.",
                  confirm: "End",
                  danger: true,
                },
                () => invoke("competition_end", { id: c.id }),
              )
            }
          >
            End
          </button>
        )}
        {c.status === "ready" && (
          <button
            type="button"
            class="button danger"
            disabled={action.busy}
            onClick={() =>
              void act(
                { title: `Delete ${c.name}?`, body: "The competition and its paper are removed.", confirm: "Delete", danger: true },
                () => invoke("competition_delete", { id: c.id }),
              )
            }
          >
            Delete
          </button>
        )}
        {c.status !== "ready" && (
          <button type="button" class="button" onClick={() => navigate(pathFor(kCentrePaths.board, { id: c.id }))}>
            Leaderboard
          </button>
        )}
        {action.busy && <Busy>Waiting…</Busy>}
      </div>
    </section>
  );
}

interface Draft {
  name: string;
  exam: ExamKind;
  subjects: string[];
  year: string;
  classes: string[];
}

function CreateCard(props: { onDone: (made: boolean) => void }) {
  const [catalogue, setCatalogue] = useState<Catalogue | null>(null);
  const [classes, setClasses] = useState<string[]>([]);
  const [draft, setDraft] = useState<Draft>({ name: "", exam: "jamb", subjects: [], year: "", classes: [] });
  const load = useAction();
  const create = useAction();
  useEffect(() => {
    void load.run(async () => {
      setCatalogue(await invoke("exam_catalogue"));
      const seats = await invoke("seats");
      setClasses([...new Set(seats.flatMap((s) => (s.owner?.className ? [s.owner.className.trim()] : [])))].sort());
    });
  }, []);
  const subjects = catalogue?.subjects[draft.exam] ?? [];
  const years = catalogue?.years[draft.exam] ?? [];
  const toggle = (list: string[], item: string) => (list.includes(item) ? list.filter((x) => x !== item) : [...list, item]);
  const input: NewCompetition = {
    name: draft.name,
    exam: draft.exam,
    subjects: draft.subjects,
    year: draft.year === "" ? null : draft.year,
    classes: draft.classes,
  };
  return (
    <form
      class="card"
      data-testid="competition-create"
      onInput={create.clear}
      onSubmit={(e) => {
        e.preventDefault();
        void create.run(async () => {
          await invoke("competition_create", { input });
          props.onDone(true);
        });
      }}
    >
      <h2>New competition</h2>
      <label class="field">
        <span>Name</span>
        <input name="name" maxLength={80} value={draft.name} onInput={(e) => setDraft({ ...draft, name: e.currentTarget.value })} />
      </label>
      <div class="field-row">
        <label class="field">
          <span>Exam</span>
          <select name="exam" value={draft.exam} onChange={(e) => setDraft({ ...draft, exam: e.currentTarget.value as ExamKind, subjects: [], year: "" })}>
            <option value="jamb">JAMB</option>
            <option value="waec">WAEC</option>
          </select>
        </label>
        <label class="field">
          <span>Year</span>
          <select name="year" value={draft.year} onChange={(e) => setDraft({ ...draft, year: e.currentTarget.value })}>
            <option value="">Any year</option>
            {years.map((y) => (
              <option value={y}>{y}</option>
            ))}
          </select>
        </label>
      </div>
      <fieldset>
        <legend>Subjects</legend>
        {load.busy && <p class="muted">Reading the packs…</p>}
        {catalogue && subjects.length === 0 && <p class="muted">No {examName(draft.exam)} pack is downloaded on this computer.</p>}
        <div class="check-grid">
          {subjects.map((s) => (
            <label class="check">
              <input type="checkbox" checked={draft.subjects.includes(s)} onChange={() => setDraft({ ...draft, subjects: toggle(draft.subjects, s) })} />
              {s}
            </label>
          ))}
        </div>
      </fieldset>
      <fieldset>
        <legend>Classes</legend>
        {classes.length === 0 ? (
          <p class="muted">Every learner of the centre may write it.</p>
        ) : (
          <>
            <p class="muted">Leave all unticked for every class.</p>
            <div class="check-grid">
              {classes.map((c) => (
                <label class="check">
                  <input type="checkbox" checked={draft.classes.includes(c)} onChange={() => setDraft({ ...draft, classes: toggle(draft.classes, c) })} />
                  {c}
                </label>
              ))}
            </div>
          </>
        )}
      </fieldset>
      <ErrorText text={load.error || create.error} />
      <div class="actions left">
        <button type="submit" class="button primary" disabled={create.busy}>
          {create.busy ? "Drawing the paper…" : "Make the competition"}
        </button>
        <button type="button" class="button" disabled={create.busy} onClick={() => props.onDone(false)}>
          Cancel
        </button>
      </div>
    </form>
  );
}
