// Giving free seats to learners in bulk: the list is read, each username checked with the
// online service, and only then are the seats given (one `assign_seats` for the whole list).
import { useState } from "preact/hooks";
import type { SeatView } from "../../shared/types";
import { ErrorText } from "../../shared/ui";
import { useAction } from "../action";
import { invoke } from "../bridge";
import { failureText } from "../failure";
import type { SeatSlip } from "../types";
import { freeSeats, ownersFor, parseLearners, repeatedUsernames, verdictOf, type LearnerRow, type Verdict } from "./bulk";
import { Busy } from "./parts";

type Checked = Verdict | { ok: false; text: string; failed: true };

export function AssignCard(props: { seats: readonly SeatView[]; onAssigned: (slips: SeatSlip[]) => void }) {
  const [open, setOpen] = useState(false);
  const [text, setText] = useState("");
  const [rows, setRows] = useState<LearnerRow[]>([]);
  const [checks, setChecks] = useState<(Checked | null)[]>([]);
  const check = useAction();
  const give = useAction();
  const free = freeSeats(props.seats);
  const twice = repeatedUsernames(rows);

  const edit = (i: number, patch: Partial<LearnerRow>) => {
    setRows(rows.map((r, j) => (j === i ? { ...r, ...patch } : r)));
    if (patch.username !== undefined) setChecks(checks.map((c, j) => (j === i ? null : c)));
  };
  const remove = (i: number) => {
    setRows(rows.filter((_, j) => j !== i));
    setChecks(checks.filter((_, j) => j !== i));
  };
  const problemOf = (i: number): string | null => {
    const r = rows[i]!;
    if (r.fullName.trim() === "") return "Give the learner's full name.";
    if (twice.has(r.username.trim().toLowerCase())) return "This username stands twice in the list.";
    const c = checks[i];
    return c && !c.ok ? c.text : null;
  };
  const allChecked = rows.length > 0 && checks.length === rows.length && checks.every((c) => c !== null);
  const ready = allChecked && rows.every((_, i) => problemOf(i) === null) && rows.length <= free.length;

  const runChecks = () =>
    check.run(async () => {
      const next = [...checks];
      for (let i = 0; i < rows.length; i++) {
        if (next[i]) continue;
        try {
          next[i] = verdictOf(await invoke("username_check", { username: rows[i]!.username }));
        } catch (e) {
          next[i] = { ok: false, text: failureText(e), failed: true };
        }
        setChecks([...next]);
      }
    });

  if (!open) {
    return (
      <section class="card card-head" data-testid="assign">
        <p class="summary">
          {free.length} seat{free.length === 1 ? " is" : "s are"} free.
        </p>
        <button type="button" class="button primary" disabled={free.length === 0} onClick={() => setOpen(true)}>
          Give seats to learners
        </button>
      </section>
    );
  }
  return (
    <section
      class="card"
      data-testid="assign"
      onInput={() => {
        check.clear();
        give.clear();
      }}
    >
      <h2>Give seats to learners</h2>
      {rows.length === 0 ? (
        <>
          <p class="muted">
            One learner a line: full name, then username and class if you have them (commas, or paste the columns from a
            spreadsheet). A username is suggested when none is given. {free.length} seat{free.length === 1 ? " is" : "s are"}{" "}
            free.
          </p>
          <label class="field">
            <span>Learners</span>
            <textarea name="learners" rows={6} placeholder={"Adaeze Okafor, adaeze.okafor, SS3A\nTunde Bello"} value={text} onInput={(e) => setText(e.currentTarget.value)} />
          </label>
          <div class="actions left">
            <button
              type="button"
              class="button primary"
              disabled={text.trim() === ""}
              onClick={() => {
                const read = parseLearners(text);
                setRows(read);
                setChecks(read.map(() => null));
              }}
            >
              Read the list
            </button>
            <button type="button" class="button" onClick={() => setOpen(false)}>
              Close
            </button>
          </div>
        </>
      ) : (
        <>
          {rows.length > free.length && (
            <p class="error" role="alert">
              {rows.length} learners but only {free.length} free seat{free.length === 1 ? "" : "s"}. Remove some learners first.
            </p>
          )}
          <div class="table-scroll">
            <table class="table assign-table">
              <thead>
                <tr>
                  <th>Seat</th>
                  <th>Full name</th>
                  <th>Username</th>
                  <th>Class</th>
                  <th>Check</th>
                  <th />
                </tr>
              </thead>
              <tbody>
                {rows.map((r, i) => {
                  const problem = problemOf(i);
                  const c = checks[i];
                  return (
                    <tr data-testid="assign-row">
                      <td>{free[i]?.number ?? "–"}</td>
                      <td>
                        <input aria-label="Full name" class="name" value={r.fullName} onInput={(e) => edit(i, { fullName: e.currentTarget.value })} />
                      </td>
                      <td>
                        <input aria-label="Username" class="username" value={r.username} onInput={(e) => edit(i, { username: e.currentTarget.value })} />
                      </td>
                      <td>
                        <input aria-label="Class" class="short" value={r.className} onInput={(e) => edit(i, { className: e.currentTarget.value })} />
                      </td>
                      <td class={problem ? "check-bad" : c ? "check-ok" : "muted"} data-testid="assign-check">
                        {problem ?? c?.text ?? "Not checked yet"}
                      </td>
                      <td>
                        <button type="button" class="button small" onClick={() => remove(i)}>
                          Remove
                        </button>
                      </td>
                    </tr>
                  );
                })}
              </tbody>
            </table>
          </div>
          <ErrorText text={check.error || give.error} />
          <div class="actions left">
            <button type="button" class="button" disabled={check.busy || give.busy || allChecked} onClick={() => void runChecks()}>
              {check.busy ? "Checking usernames…" : "Check usernames"}
            </button>
            <button
              type="button"
              class="button primary"
              disabled={!ready || give.busy || check.busy}
              onClick={() =>
                void give.run(async () => {
                  const slips = await invoke("assign_seats", { rows: ownersFor(rows, free) });
                  setRows([]);
                  setChecks([]);
                  setText("");
                  setOpen(false);
                  props.onAssigned(slips);
                })
              }
            >
              {give.busy ? `Giving ${rows.length} seat${rows.length === 1 ? "" : "s"}…` : `Give ${rows.length} seat${rows.length === 1 ? "" : "s"}`}
            </button>
            <button
              type="button"
              class="button"
              disabled={give.busy}
              onClick={() => {
                setRows([]);
                setChecks([]);
              }}
            >
              Back to the list
            </button>
            {(check.busy || give.busy) && <Busy>{give.busy ? "Waiting for Zelto…" : `${checks.filter(Boolean).length} of ${rows.length} checked`}</Busy>}
          </div>
        </>
      )}
    </section>
  );
}
