// Who is writing now: every signed-in learner with their exam, answers and time left, asked
// for again every few seconds; a learner's exam can be ended (after a confirmation).
import { useState } from "preact/hooks";
import { formatCountdown, timerLevel } from "../../shared/format";
import { ErrorText, useNow } from "../../shared/ui";
import { invoke } from "../bridge";
import { useDesktop } from "../context";
import { failureText } from "../failure";
import { usePoll } from "../poller";
import type { LiveBoardRow } from "../types";
import { agoText, PollNote } from "./parts";
import { VirtualRows } from "./VirtualRows";

export const kLiveEveryMs = 3000;

export function LivePage() {
  const [state, poller] = usePoll(() => invoke("live"), kLiveEveryMs);
  const { dialogs } = useDesktop();
  const [notice, setNotice] = useState("");
  const [error, setError] = useState("");
  const [ending, setEnding] = useState<string | null>(null);
  const now = useNow(1000);
  const rows = state.value ?? [];
  const writing = rows.filter((r) => r.exam !== null).length;

  async function end(row: LiveBoardRow) {
    const ok = await dialogs.confirm({
      title: `End ${row.fullName}'s exam?`,
      body: row.exam
        ? `Their exam (${row.exam}) is submitted now as it stands, and they are signed out of ${row.machine}.`
        : `They are signed out of ${row.machine}.`,
      confirm: row.exam ? "End the exam" : "Sign them out",
      danger: true,
    });
    if (!ok) return;
    setEnding(row.seatId);
    setNotice("");
    setError("");
    try {
      await invoke("end_learner", { seatId: row.seatId });
      setNotice(`${row.fullName} is signed out${row.exam ? " and their exam is submitted" : ""}.`);
      await poller.refresh();
    } catch (e) {
      setError(failureText(e));
    } finally {
      setEnding(null);
    }
  }

  return (
    <main class="page wide" data-testid="live">
      <div class="card-head">
        <h1>Live board</h1>
        <p class="summary" data-testid="live-summary">
          <strong>{rows.length}</strong> signed in · <strong>{writing}</strong> writing
        </p>
      </div>
      <PollNote state={state} waiting="Asking who is signed in…" />
      {notice && (
        <p class="notice" role="status">
          {notice}
        </p>
      )}
      <ErrorText text={error} />
      {state.value && rows.length === 0 && <p class="card muted">Nobody is signed in. Learners appear here as soon as they sign in.</p>}
      {rows.length > 0 && <LiveTable rows={rows} now={now} ending={ending} onEnd={(r) => void end(r)} />}
    </main>
  );
}

export const kLiveRowPx = 60;

export function LiveTable(props: { rows: readonly LiveBoardRow[]; now: number; ending: string | null; onEnd: (r: LiveBoardRow) => void }) {
  return (
    <table class="table fixed-rows live-table" data-testid="live-table">
      <colgroup>
        <col />
        <col />
        <col style={{ width: "100px" }} />
        <col style={{ width: "96px" }} />
        <col style={{ width: "96px" }} />
        <col style={{ width: "120px" }} />
      </colgroup>
      <thead>
        <tr>
          <th>Learner</th>
          <th>Exam</th>
          <th>Answered</th>
          <th>Time left</th>
          <th>Last seen</th>
          <th />
        </tr>
      </thead>
      <VirtualRows
        rows={props.rows}
        rowHeight={kLiveRowPx}
        columns={6}
        render={(r) => (
          <tr key={r.seatId} data-testid="live-row">
            <td title={`${r.fullName}\n${r.username}\n${r.machine}`}>
              <span class="line">{r.fullName}</span>
              <span class="line muted">
                {r.username} · {r.machine}
              </span>
            </td>
            <td title={r.exam ?? undefined}>{r.exam ?? <span class="muted">Not writing</span>}</td>
            <td>{r.answered === null ? "" : `${r.answered} of ${r.total ?? 0}`}</td>
            <td class={r.remainingSec === null ? undefined : `time-${timerLevel(r.remainingSec)}`}>
              {r.remainingSec === null ? "" : formatCountdown(r.remainingSec)}
            </td>
            <td>{agoText(r.lastSeen, props.now)}</td>
            <td class="row-actions">
              <button type="button" class="button small danger" disabled={props.ending === r.seatId} onClick={() => props.onEnd(r)}>
                {props.ending === r.seatId ? "Ending…" : r.exam ? "End exam" : "Sign out"}
              </button>
            </td>
          </tr>
        )}
      />
    </table>
  );
}
