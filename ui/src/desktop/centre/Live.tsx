// Who is writing now: every signed-in learner with their device, exam and subjects, answers and
// time left, asked for again every few seconds; a learner's whole row opens from their name, and
// their exam can be ended (after a confirmation). The board changes only when an answer comes,
// and then all at once: "s ago" is counted to that answer's time, not on a timer of its own, so a
// window that shows the board draws once per answer (each frame costs the web process several
// ms), and only the rows whose words changed are drawn again.
import { Component } from "preact";
import { useRef, useState } from "preact/hooks";
import { formatCountdown, formatTimeOrDate, isToday, timerLevel } from "../../shared/format";
import { Dialog, ErrorText } from "../../shared/ui";
import { invoke } from "../bridge";
import { useDesktop } from "../context";
import { useEscape } from "../dialogs";
import { failureText } from "../failure";
import { usePoll } from "../poller";
import type { LiveBoardRow } from "../types";
import { agoText, PollNote } from "./parts";
import { VirtualRows } from "./VirtualRows";

// As often as the timekeeper keeps the learners' clocks and the frame asks for the app status.
// Each ask costs the program and the window about 20 ms of processor time with a hall writing
// (the answer, the page's work, a frame): at 3 s that alone was a third of a core's 2 %.
export const kLiveEveryMs = 5000;

export function LivePage() {
  const [state, poller] = usePoll(() => invoke("live"), kLiveEveryMs);
  const { dialogs } = useDesktop();
  const [notice, setNotice] = useState("");
  const [error, setError] = useState("");
  const [ending, setEnding] = useState<string | null>(null);
  const [shown, setShown] = useState<string | null>(null);
  const rows = state.value ?? [];
  const now = state.at;
  const writing = rows.filter((r) => r.exam !== null).length;
  const detail = shown === null ? undefined : rows.find((r) => r.seatId === shown);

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
  // The table's rows keep the same handlers from one answer to the next.
  const actions = useRef({ end, show: setShown });
  actions.current.end = end;

  return (
    <main class="page wide live-page" data-testid="live">
      <div class="card-head">
        <h1>Live board</h1>
        <p class="summary" data-testid="live-summary">
          <strong>{String(rows.length)}</strong> signed in · <strong>{String(writing)}</strong> writing
        </p>
      </div>
      <PollNote state={state} waiting="Asking who is signed in…" />
      {/* Preact writes a text of "" or 0 again at every render, and the window then draws a frame for
          nothing: the board shows no such text between answers (hence String(…) and !== ""). */}
      {notice !== "" && (
        <p class="notice" role="status">
          {notice}
        </p>
      )}
      <ErrorText text={error} />
      {state.value && rows.length === 0 && <p class="card muted">Nobody is signed in. Learners appear here as soon as they sign in.</p>}
      {rows.length > 0 && <LiveTable rows={rows} now={now} ending={ending} onEnd={(r) => void actions.current.end(r)} onShow={(r) => actions.current.show(r.seatId)} />}
      {detail && (
        <LearnerDetail
          row={detail}
          now={now}
          ending={ending === detail.seatId}
          onClose={() => setShown(null)}
          onEnd={() => {
            setShown(null);
            void end(detail);
          }}
        />
      )}
    </main>
  );
}

export const kLiveRowPx = 60;

type RowProps = { row: LiveBoardRow; now: number; ending: boolean; onEnd: (r: LiveBoardRow) => void; onShow: (r: LiveBoardRow) => void };

export function LiveTable(props: { rows: readonly LiveBoardRow[]; now: number; ending: string | null; onEnd: (r: LiveBoardRow) => void; onShow: (r: LiveBoardRow) => void }) {
  return (
    <table class="table fixed-rows live-table" data-testid="live-table">
      <colgroup>
        {/* Names get the room first: the exam's column is only as wide as its short form. */}
        <col />
        <col class="live-device-column" />
        <col class="live-exam-column" />
        <col style={{ width: "88px" }} />
        <col style={{ width: "80px" }} />
        {/* Wide enough for a time of day, "06:09 AM"; another day's date takes two lines. */}
        <col style={{ width: "5.75em" }} />
        <col style={{ width: "112px" }} />
      </colgroup>
      <thead>
        <tr>
          <th>Learner</th>
          <th>Device</th>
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
        columns={7}
        render={(r) => <LiveRow key={r.seatId} row={r} now={props.now} ending={props.ending === r.seatId} onEnd={props.onEnd} onShow={props.onShow} />}
      />
    </table>
  );
}

function sameRow(a: LiveBoardRow, b: LiveBoardRow): boolean {
  return (
    a.seatId === b.seatId &&
    a.fullName === b.fullName &&
    a.username === b.username &&
    a.machine === b.machine &&
    a.since === b.since &&
    a.lastSeen === b.lastSeen &&
    a.exam === b.exam &&
    a.answered === b.answered &&
    a.total === b.total &&
    a.remainingSec === b.remainingSec &&
    subjectsText(a) === subjectsText(b)
  );
}

function subjectsText(row: LiveBoardRow): string {
  return (row.subjects ?? []).join(", ");
}

function answeredText(row: LiveBoardRow): string {
  return row.answered === null ? "" : `${row.answered} of ${row.total ?? 0}`;
}

// A row is drawn again only when its words changed: most rows between two answers are the same.
class LiveRow extends Component<RowProps> {
  override shouldComponentUpdate(next: RowProps): boolean {
    const { row, now, ending } = this.props;
    return next.ending !== ending || !sameRow(next.row, row) || agoText(next.row.lastSeen, next.now) !== agoText(row.lastSeen, now);
  }

  override render() {
    const { row: r, now, ending } = this.props;
    const subjects = subjectsText(r);
    return (
      <tr class="clickable" data-testid="live-row" onClick={() => this.props.onShow(r)}>
        <td title={`${r.fullName}\n${r.username}`}>
          <button type="button" class="line live-name" onClick={(e) => (e.stopPropagation(), this.props.onShow(r))}>
            {r.fullName}
          </button>
          <span class="line muted">{r.username}</span>
        </td>
        <td title={r.machine}>
          <span class="live-device" data-testid="live-device">
            {r.machine}
          </span>
        </td>
        <td title={r.exam ? [r.exam, subjects].filter(Boolean).join("\n") : undefined}>
          {r.exam ? (
            <>
              <span class="line">{r.exam}</span>
              {subjects !== "" && (
                <ShortSubjects subjects={r.subjects ?? []} whole={subjects} />
              )}
            </>
          ) : (
            <span class="muted">Not writing</span>
          )}
        </td>
        <td>{answeredText(r)}</td>
        <td class={r.remainingSec === null ? undefined : `time-${timerLevel(r.remainingSec)}`}>{r.remainingSec === null ? "" : formatCountdown(r.remainingSec)}</td>
        <td class={isToday(r.lastSeen, new Date(now)) ? undefined : "wraps"}>{agoText(r.lastSeen, now)}</td>
        <td class="row-actions">
          <button type="button" class="button small danger" disabled={ending} onClick={(e) => (e.stopPropagation(), this.props.onEnd(r))}>
            {ending ? "Ending…" : r.exam ? "End exam" : "Sign out"}
          </button>
        </td>
      </tr>
    );
  }
}

/** The short names that schools write for the long subject names. */
const kShortSubjects: Record<string, string> = {
  "Use of English": "English",
  "English Language": "English",
  Mathematics: "Maths",
  "Further Mathematics": "Further Maths",
  "Agricultural Science": "Agric",
  "Christian Religious Studies": "CRS",
  "Islamic Religious Studies": "IRS",
};

/**
 * "English + 3": the first subject's short name, cut first when the column is narrow, and how
 * many more, always shown; whole on hover, to a screen reader and in the row's detail.
 */
function ShortSubjects(props: { subjects: readonly string[]; whole: string }) {
  const [first = "", ...more] = props.subjects;
  return (
    <span class="line muted live-subjects" data-testid="live-subjects">
      <span aria-hidden="true" class="live-subjects-first">
        {kShortSubjects[first] ?? first}
      </span>
      {more.length > 0 && (
        <span aria-hidden="true" class="live-subjects-more">
          {` + ${more.length}`}
        </span>
      )}
      <span class="visually-hidden">{props.whole}</span>
    </span>
  );
}

/** The whole row, nothing cut: what the table shortens to fit the window. */
function LearnerDetail(props: { row: LiveBoardRow; now: number; ending: boolean; onClose: () => void; onEnd: () => void }) {
  const r = props.row;
  useEscape(props.onClose);
  return (
    <Dialog
      title={r.fullName}
      actions={
        <>
          <button type="button" class="button" autoFocus onClick={props.onClose}>
            Close
          </button>
          <button type="button" class="button danger" disabled={props.ending} onClick={props.onEnd}>
            {r.exam ? "End exam" : "Sign out"}
          </button>
        </>
      }
    >
      <dl class="live-detail" data-testid="live-detail">
        <dt>Username</dt>
        <dd>{r.username}</dd>
        <dt>Device</dt>
        <dd>{r.machine}</dd>
        <dt>Signed in</dt>
        <dd>{formatTimeOrDate(r.since, new Date(props.now))}</dd>
        <dt>Exam</dt>
        <dd>{r.exam ?? "Not writing"}</dd>
        {r.exam && (
          <>
            <dt>Subjects</dt>
            <dd>{subjectsText(r)}</dd>
            <dt>Answered</dt>
            <dd>{answeredText(r)}</dd>
            <dt>Time left</dt>
            <dd>{r.remainingSec === null ? "" : formatCountdown(r.remainingSec)}</dd>
          </>
        )}
        <dt>Last seen</dt>
        <dd>{agoText(r.lastSeen, props.now)}</dd>
      </dl>
    </Dialog>
  );
}
