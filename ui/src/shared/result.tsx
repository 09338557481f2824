import { bandMessage, examName, kOptionLetters, minutesUsed } from "./format";
import type { Correction, ExamConfig, ResultView } from "./types";
import { QuestionPicture, RichText } from "./ui";

const kStatusText: Record<string, string> = {
  correct: "Correct",
  incorrect: "Wrong",
  unanswered: "Not answered",
  waiting: "Waiting for marking",
  marked: "Marked",
};

export interface FinishedExam {
  config: ExamConfig;
  startedAt: string;
  submittedAt: string | null;
  result: ResultView | null;
  correctionsNeedInternet?: boolean;
}

export function ResultDetails(props: { exam: FinishedExam }) {
  const { config, result } = props.exam;
  const title = config.competitionName ?? `${examName(config.exam)}${config.year ? ` ${config.year}` : ""}`;
  if (!result) {
    return (
      <section class="card">
        <h2>{title}</h2>
        <p class="muted">This exam has no result yet.</p>
      </section>
    );
  }
  return (
    <>
      <section class="card score" data-testid="score">
        <h2>{title}</h2>
        <p class="big">
          {result.total} of {result.outOf}
        </p>
        <p class="band">{bandMessage(result.total, result.outOf)}</p>
        <p class="muted">
          {minutesUsed(props.exam.startedAt, props.exam.submittedAt)} min used · {result.correct} right ·{" "}
          {result.wrong} wrong · {result.unanswered} not answered
          {result.theoryPending > 0 ? ` · ${result.theoryPending} waiting for marking` : ""}
        </p>
        <ul class="list">
          {result.bySubject.map((s) => (
            <li>
              <span>{s.name}</span>
              <span class="right">
                {s.score} · {s.right}/{s.total} right
              </span>
            </li>
          ))}
        </ul>
      </section>
      <section class="card">
        <h2>Corrections</h2>
        {result.corrections.length === 0 ? (
          <p class="muted">
            {props.exam.correctionsNeedInternet
              ? "The corrections of this exam are not on this computer."
              : "No corrections to show."}
          </p>
        ) : (
          <ol class="corrections" data-testid="corrections" style={{ "--numbers": String(result.corrections.length).length }}>
            {result.corrections.map((c) => (
              <CorrectionItem correction={c} />
            ))}
          </ol>
        )}
      </section>
    </>
  );
}

function CorrectionItem(props: { correction: Correction }) {
  const c = props.correction;
  return (
    <li class={`correction ${c.status}`}>
      <div class="correction-head">
        <span class="muted">{c.subject}</span>
        <span class={`status ${c.status}`}>{kStatusText[c.status] ?? c.status}</span>
      </div>
      <RichText text={c.text} />
      {c.imageUrl && <QuestionPicture src={c.imageUrl} />}
      {c.kind === "theory" ? (
        <>
          <p class="muted">Your answer:</p>
          <p class="typed">{c.typed ?? "—"}</p>
          {c.score !== null && <p>Score: {c.score}</p>}
          {c.reason && <p class="muted">{c.reason}</p>}
        </>
      ) : (
        <ul class="correction-options">
          {c.options.map((text, i) => {
            const cls = [i === c.answer ? "right-answer" : "", i === c.userAnswer ? "your-answer" : ""].join(" ");
            return (
              <li class={cls}>
                <span class="letter">{kOptionLetters[i]}</span>
                <RichText text={text} class="rich option-text" />
                {i === c.userAnswer && <span class="tag">your answer</span>}
                {i === c.answer && <span class="tag">right answer</span>}
              </li>
            );
          })}
        </ul>
      )}
      {c.explanation && <RichText text={c.explanation} class="rich explanation" />}
    </li>
  );
}
