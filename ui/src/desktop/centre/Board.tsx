// One competition's leaderboard, drawn for a projector: large type, asked for again every few
// seconds while it is shown.
import { percentText, wholeMinutes } from "../../shared/format";
import { invoke } from "../bridge";
import { usePoll } from "../poller";
import { navigate } from "../router";
import { competitionLabel } from "./Competitions";
import { kCentrePaths, PollNote } from "./parts";

export const kBoardEveryMs = 3000;

export function BoardPage(props: { id: string }) {
  const [state] = usePoll(() => invoke("competition_board", { id: props.id }), kBoardEveryMs);
  const board = state.value;
  return (
    <main class="page board-page" data-testid="board">
      <button type="button" class="button no-print" onClick={() => navigate(kCentrePaths.competitions)}>
        ← Competitions
      </button>
      <PollNote state={state} waiting="Reading the leaderboard…" />
      {board && (
        <>
          <header class="board-head">
            <h1>{board.competition.name}</h1>
            <p>
              {competitionLabel(board.competition)} · <strong>{board.done}</strong> done · <strong>{board.writing}</strong> writing ·{" "}
              <strong>{board.eligible}</strong> eligible
            </p>
          </header>
          {board.rows.length === 0 ? (
            <p class="board-empty">Nobody has written it yet.</p>
          ) : (
            <table class="board-table" data-testid="board-table">
              <thead>
                <tr>
                  <th>#</th>
                  <th>Learner</th>
                  <th>Class</th>
                  <th>Score</th>
                  <th>Time</th>
                </tr>
              </thead>
              <tbody>
                {board.rows.map((r) => (
                  <tr key={r.sessionId} class={r.writing ? "writing" : r.rank === 1 ? "first" : undefined} data-testid="board-row">
                    <td class="rank">{r.rank ?? ""}</td>
                    <td>{r.fullName}</td>
                    <td>{r.className ?? ""}</td>
                    <td>{r.writing ? `Writing: ${r.answered} of ${r.questions}` : `${r.total}/${r.outOf} (${percentText(r.percent)})`}</td>
                    <td>{r.timeUsedSec === null ? "" : `${wholeMinutes(r.timeUsedSec)} min`}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          )}
        </>
      )}
    </main>
  );
}
