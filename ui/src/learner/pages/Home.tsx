import { useEffect, useState } from "preact/hooks";
import { answeredCount, examNow, inProgress, remainingSeconds, type OpenExam } from "../../shared/exam";
import { examName, firstWord, formatDate, minutesLeft, ordinal, percentText } from "../../shared/format";
import { loadFormulas } from "../../shared/formulas";
import type { CompetitionCard, LeaderboardRow, PastResult, SessionView } from "../../shared/types";
import { Dialog, ErrorText, Link, OpenExamDialog, useNow } from "../components";
import { kCompetitionsMs } from "../controller";
import { useController } from "../context";
import { kRoutes } from "../router";
import { PageHeader } from "./PageHeader";

export function HomePage() {
  const [controller, state] = useController();
  // Draws the minutes left again now and then.
  useNow(15_000);

  useEffect(() => {
    void controller.loadCompetitions();
    const timer = setInterval(() => void controller.loadCompetitions(), kCompetitionsMs);
    return () => clearInterval(timer);
  }, [controller]);

  const fullName = state.seat?.owner?.fullName ?? "";
  const exam = state.exam && inProgress(state.exam) && state.exam.config.surface === "learn" ? state.exam : null;
  // An exam to continue or a competition to start: its formulas should draw at once.
  const examAhead = exam !== null || state.competitions.some((c) => c.state === "start" || c.state === "writing");
  useEffect(() => {
    if (examAhead) loadFormulas();
  }, [examAhead]);

  return (
    <main class="page">
      <PageHeader />
      <section class="greeting">
        <h1>Hello{fullName ? `, ${firstWord(fullName)}` : ""}</h1>
        {state.centreName && <p class="muted">Welcome to {state.centreName}.</p>}
      </section>
      {!state.reachable && (
        <section class="card centre-down" role="status" data-testid="centre-down">
          <h2>Practice is not available now</h2>
          <p>{state.unreachableText}</p>
          <p class="muted">This page checks again by itself; practice and competitions come back when the centre answers.</p>
        </section>
      )}
      {state.finishedWhileAway && <FinishedWhileAway exam={state.finishedWhileAway} />}
      {state.reachable && exam && (
        <section class="card open-exam" data-testid="open-exam">
          <h2>{exam.config.competitionName ?? examName(exam.config.exam)} in progress</h2>
          <p>
            {answeredCount(exam)} of {exam.questions.length} answered · {minutesLeft(remainingSeconds(exam, examNow()))}{" "}
            min left
          </p>
          <Link href={kRoutes.exam} class="button primary">
            Continue exam
          </Link>
        </section>
      )}
      {state.reachable && (
        <Competitions
          cards={state.competitions}
          error={state.competitionsError}
          seatId={state.seat?.id ?? ""}
          open={state.exam && inProgress(state.exam) ? state.exam : null}
        />
      )}
      {state.reachable && (
        <section class="card">
          <h2>Practice</h2>
          <p class="muted">Set up a JAMB, WAEC or AI predicted exam.</p>
          <Link href={kRoutes.practice} class="button primary">
            Start practice
          </Link>
        </section>
      )}
      <section class="card">
        <h2>Recent results</h2>
        {state.recent.length === 0 ? (
          <p class="muted">No finished exams yet.</p>
        ) : (
          <ul class="list" data-testid="recent">
            {state.recent.slice(0, 5).map((r) => (
              <RecentRow result={r} />
            ))}
          </ul>
        )}
        <Link href={kRoutes.results}>All past exams</Link>
      </section>
    </main>
  );
}

/** The exam that was open when the last sign-in ended, found submitted: why is not known here. */
function FinishedWhileAway(props: { exam: SessionView }) {
  const [controller] = useController();
  const { config, result } = props.exam;
  return (
    <section class="card" role="status" data-testid="finished-while-away">
      <h2>{config.competitionName ?? examName(config.exam)} was submitted</h2>
      <p>
        The exam you had open has been submitted with the answers the centre saved.
        {result && ` You scored ${result.total} of ${result.outOf}.`}
      </p>
      <button type="button" class="button primary" onClick={() => controller.showFinishedWhileAway()}>
        See the result
      </button>
    </section>
  );
}

function RecentRow(props: { result: PastResult }) {
  const r = props.result;
  return (
    <li>
      <div>
        <strong>
          {r.competition ?? examName(r.exam)}
          {r.year ? ` ${r.year}` : ""}
        </strong>
        <div class="muted">
          {r.competition ? `${examName(r.exam)} · ` : ""}
          {r.subjects.map((s) => s.name).join(", ")}
        </div>
      </div>
      <div class="right">
        <strong>
          {r.total} of {r.outOf}
        </strong>
        <div class="muted">{formatDate(r.at)}</div>
      </div>
    </li>
  );
}

function Competitions(props: { cards: CompetitionCard[]; error: string; seatId: string; open: OpenExam | null }) {
  const [controller] = useController();
  const [confirming, setConfirming] = useState<CompetitionCard | null>(null);
  // The open exam that starting this competition would submit (not the competition itself).
  const replacing = confirming && props.open?.config.competitionId !== confirming.competition.id ? props.open : null;
  if (props.cards.length === 0 && !props.error) return null;
  return (
    <section class="card" data-testid="competitions">
      <h2>Competitions</h2>
      <ErrorText text={props.error} />
      {props.cards.map((card) => (
        <CompetitionItem card={card} seatId={props.seatId} onStart={() => setConfirming(card)} />
      ))}
      {confirming && replacing && (
        <OpenExamDialog
          exam={replacing}
          onStart={() => {
            const id = confirming.competition.id;
            setConfirming(null);
            void controller.startCompetition(id);
          }}
        />
      )}
      {confirming && !replacing && (
        <Dialog
          title={`Start ${confirming.competition.name}?`}
          actions={
            <>
              <button type="button" class="button" onClick={() => setConfirming(null)}>
                Not now
              </button>
              <button
                type="button"
                class="button primary"
                onClick={() => {
                  const id = confirming.competition.id;
                  setConfirming(null);
                  void controller.startCompetition(id);
                }}
              >
                {confirming.state === "writing" ? "Continue" : "Start"}
              </button>
            </>
          }
        >
          <p>
            {confirming.competition.questions} questions, {Math.round(confirming.competition.durationSec / 60)}{" "}
            minutes. Each student writes it once.
          </p>
        </Dialog>
      )}
    </section>
  );
}

function CompetitionItem(props: { card: CompetitionCard; seatId: string; onStart: () => void }) {
  const { competition, state, mine, done, top } = props.card;
  const ended = competition.status === "ended";
  return (
    <div class="competition" data-testid={`competition-${competition.id}`}>
      <div>
        <strong>{competition.name}</strong>
        <div class="muted">
          {examName(competition.exam)} · {competition.subjects.join(", ")}
        </div>
      </div>
      {state === "start" && (
        <button type="button" class="button primary" onClick={props.onStart}>
          Start
        </button>
      )}
      {state === "writing" && (
        <button type="button" class="button primary" onClick={props.onStart}>
          Continue
        </button>
      )}
      {state === "done" && mine && (
        <p class="standing">
          {mine.rank !== null ? ordinal(mine.rank) : "–"} · {percentText(mine.percent)} · of {done}
          {ended ? "" : " so far"}
        </p>
      )}
      {ended && top.length > 0 && <TopList rows={top} seatId={props.seatId} />}
    </div>
  );
}

function TopList(props: { rows: LeaderboardRow[]; seatId: string }) {
  return (
    <ol class="top-list">
      {props.rows.map((row) => {
        const mine = row.seatId !== null && row.seatId === props.seatId;
        return (
          <li class={mine ? "mine" : ""}>
            <span>{row.rank !== null ? ordinal(row.rank) : "–"}</span>
            <span>
              {row.fullName}
              {mine ? " (you)" : ""}
            </span>
            <span>{percentText(row.percent)}</span>
          </li>
        );
      })}
    </ol>
  );
}
