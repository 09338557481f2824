// The exam player both front-ends show: one question at a time with formulas and pictures,
// options A-E or a typed answer, the question map by subject (question-map.tsx), the countdown
// (warning at 600 s left, urgent at 300 s), a bar with the moves and Submit that stays in view,
// the submit confirmation, and keys for candidates
// who practise for a computer-based test (option letters, N and P for next and previous). A screen
// reader reads the number and subject, the question, the lettered options, then the time left.
import type { ComponentChildren } from "preact";
import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import { answeredCount, clampIndex, examNow, isAnswered, remainingSeconds, type OpenExam } from "./exam";
import type { FailedStep } from "./exam-runner";
import { examName, formatCountdown, kOptionLetters, timerLevel } from "./format";
import { QuestionMap } from "./question-map";
import type { QuestionView } from "./types";
import { Dialog, ErrorText, QuestionPicture, RichText, isTyping, revealBelow, useNow } from "./ui";

const kSkippedText = "Skipped. It stays red until you answer it.";
const kTimeUpText = "Time's up. Your exam is being submitted.";

/** "2 answers not saved yet. They are sent again until they are saved." */
export function unsavedText(count: number): string {
  const answers = count === 1 ? "1 answer" : `${count} answers`;
  return `${answers} not saved yet. ${count === 1 ? "It is" : "They are"} sent again until ${count === 1 ? "it is" : "they are"} saved.`;
}

/** What a screen reader is told of the time left: only at 5 and at 1 minute, not every second. */
export function timeAnnouncement(remainingSec: number): string {
  if (remainingSec > 300 || remainingSec <= 0) return "";
  return remainingSec > 60 ? "5 minutes left." : "1 minute left.";
}

export interface PlayerActions {
  ensureQuestion(questionId: string): void;
  chooseOption(questionId: string, option: number): void;
  typeAnswer(questionId: string, text: string): void;
  moveTo(index: number): void;
  /** Sends what waits, then submits; with answers still not saved only `withoutUnsaved`. */
  submit(withoutUnsaved: boolean): Promise<unknown>;
  clearMessage(): void;
  /** The countdown reached 0. */
  timeUp(): void;
}

export interface PlayerProps {
  exam: OpenExam;
  questions: Record<string, QuestionView>;
  message: string;
  /** The step whose failure `message` tells, so that it is shown beside that step's control. */
  failedStep: FailedStep | null;
  submitting: boolean;
  /** Questions whose answer is not saved yet. */
  unsaved: readonly string[];
  /** The question the failed answer of `message` was about. */
  failedQuestion: string | null;
  /** Why nothing can be saved now (the program's store refuses writes), or empty. */
  notice?: string;
  actions: PlayerActions;
  /** The way out shown before the exam's title (a link home). */
  leave: ComponentChildren;
}

/** An exam in progress: the question, options or typed answer, the map, countdown and submit. */
export function ExamPlayer(props: PlayerProps) {
  const { exam, actions: controller } = props;
  // Draws the countdown again every second.
  useNow(1000);
  const [skipped, setSkipped] = useState<Set<string>>(new Set());
  const [note, setNote] = useState("");
  const [confirming, setConfirming] = useState(false);
  const [timeUp, setTimeUp] = useState(false);
  // Counts moves from the question grid; each brings the question into view.
  const [gridMoves, setGridMoves] = useState(0);
  const barRef = useRef<HTMLElement>(null);
  // Read after a submit ends: with answers still not saved the confirmation stays to say so.
  const unsavedNow = useRef(props.unsaved.length);
  unsavedNow.current = props.unsaved.length;
  const questionRef = useRef<HTMLElement>(null);
  const navRef = useRef<HTMLElement>(null);
  // Which of the bar's buttons had the keys' focus when a move was asked for.
  const navFocus = useRef<number | null>(null);
  const navButtons = () => [...(navRef.current?.querySelectorAll("button") ?? [])];
  const revealFailure = (el: HTMLElement) => revealBelow(el, barRef.current, "nearest");

  const count = exam.questions.length;
  const stub = exam.questions[exam.current];
  const next = exam.questions[exam.current + 1];
  const body = stub ? props.questions[stub.id] : undefined;
  const remaining = remainingSeconds(exam, examNow());

  useEffect(() => {
    if (stub) controller.ensureQuestion(stub.id);
    if (next) controller.ensureQuestion(next.id);
  }, [controller, exam.id, stub?.id, next?.id]);

  useEffect(() => {
    if (remaining > 0 || timeUp || props.submitting) return;
    setTimeUp(true);
    setConfirming(false);
    controller.timeUp();
  }, [remaining <= 0, timeUp, props.submitting]);

  // Keys act on the question shown, or on the one a move lands on: the listener is in place
  // before the page is painted (a layout effect) and reads the latest render through a ref, and
  // `shown` holds a move made since; a letter for a question still on its way waits for it.
  const shown = useRef(exam.current);
  const held = useRef<{ questionId: string; option: number } | null>(null);
  useLayoutEffect(() => {
    shown.current = exam.current;
  }, [exam.id, exam.current]);

  function go(index: number) {
    const at = navButtons().indexOf(document.activeElement as HTMLButtonElement);
    navFocus.current = at >= 0 ? at : null;
    setNote("");
    shown.current = clampIndex(index, count);
    held.current = null;
    controller.moveTo(index);
  }

  function chooseByKey(option: number) {
    const question = exam.questions[shown.current];
    if (!question) return;
    const shownBody = props.questions[question.id];
    if (!shownBody) held.current = { questionId: question.id, option };
    else if (shownBody.kind !== "theory" && option < shownBody.options.length) controller.chooseOption(question.id, option);
  }

  useLayoutEffect(() => {
    const waiting = held.current;
    if (!waiting || !stub || !body || waiting.questionId !== stub.id) return;
    held.current = null;
    if (body.kind !== "theory" && waiting.option < body.options.length) controller.chooseOption(stub.id, waiting.option);
  }, [stub?.id, body]);

  const blocked = confirming || timeUp;
  const keyActions = useRef({ go, chooseByKey, blocked });
  keyActions.current = { go, chooseByKey, blocked };
  useLayoutEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (isTyping(e.target) || e.ctrlKey || e.metaKey || e.altKey || keyActions.current.blocked) return;
      const key = e.key.toUpperCase();
      const option = kOptionLetters.indexOf(key);
      if (option >= 0) {
        e.preventDefault();
        keyActions.current.chooseByKey(option);
      } else if (key === "N") {
        keyActions.current.go(shown.current + 1);
      } else if (key === "P") {
        keyActions.current.go(shown.current - 1);
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  useLayoutEffect(() => {
    if (gridMoves > 0 && questionRef.current) revealBelow(questionRef.current, barRef.current, "start");
  }, [gridMoves]);

  // A move button that the move disables (Next on the last question) would drop the keys' place
  // to the top of the page: it goes to the next button that still works.
  useLayoutEffect(() => {
    const at = navFocus.current;
    navFocus.current = null;
    const buttons = navButtons();
    if (at === null || !buttons[at]?.disabled) return;
    [...buttons.slice(at + 1), ...buttons.slice(0, at).reverse()].find((b) => !b.disabled)?.focus();
  }, [exam.current]);

  function skip() {
    const unanswered = stub !== undefined && !isAnswered(exam, stub.id);
    if (unanswered && stub) setSkipped(new Set(skipped).add(stub.id));
    go(exam.current + 1);
    setNote(unanswered ? kSkippedText : "");
  }

  function choose(option: number) {
    if (stub) controller.chooseOption(stub.id, option);
  }

  const answered = answeredCount(exam);
  const level = timerLevel(remaining);
  const title = exam.config.competitionName ?? examName(exam.config.exam);

  return (
    <main class="page exam">
      <header class="exam-bar" ref={barRef}>
        <div>
          {props.leave}
          <strong>{title}</strong>
          <div class="muted">
            Question {exam.current + 1} of {count} · <span class="exam-subject">{stub?.subject}</span>
          </div>
        </div>
        {/* Read after the options (below); announced only as timeAnnouncement says. */}
        <div class={`timer ${level}`} data-testid="timer" aria-hidden="true">
          {formatCountdown(remaining)}
        </div>
      </header>
      <section class="card question" data-testid="question" ref={questionRef}>
        {stub && !body && <p class="muted">Loading question…</p>}
        {stub && body && (
          <QuestionBody
            question={body}
            chosen={exam.answers[stub.id]}
            typed={exam.typed[stub.id] ?? ""}
            onChoose={choose}
            onType={(text) => controller.typeAnswer(stub.id, text)}
          />
        )}
        {props.failedStep !== "submit" && (props.failedStep !== "answer" || props.failedQuestion === stub?.id) && (
          <ErrorText text={props.message} reveal={revealFailure} />
        )}
        <p class="visually-hidden">Time left: {formatCountdown(remaining)}</p>
        <p class="visually-hidden" role="status" data-testid="time-announcement">
          {timeAnnouncement(remaining)}
        </p>
      </section>
      <section class="card">
        <QuestionMap
          exam={exam}
          skipped={skipped}
          unsaved={props.unsaved}
          onPick={(i) => {
            go(i);
            setGridMoves((n) => n + 1);
          }}
        />
        <p class="muted">
          {answered} of {count} answered
        </p>
      </section>
      <footer class="exam-actions">
        {/* Just above the bar, so that it is in view wherever the learner is on the page. */}
        <div class="exam-actions-notes">
          {(props.unsaved.length > 0 || props.notice) && (
            <p class="notice warn" role="status" data-testid="unsaved">
              {[props.unsaved.length > 0 ? unsavedText(props.unsaved.length) : "", props.notice ?? ""].filter(Boolean).join(" ")}
            </p>
          )}
          {note && (
            <p class="notice" role="status">
              {note}
            </p>
          )}
          {props.failedStep === "submit" && !timeUp && <ErrorText text={props.message} />}
        </div>
        <nav class="exam-nav" ref={navRef}>
          <button type="button" class="button" disabled={exam.current === 0} onClick={() => go(exam.current - 1)}>
            Previous
          </button>
          <button type="button" class="button" disabled={exam.current >= count - 1} onClick={skip}>
            Skip
          </button>
          <button
            type="button"
            class="button primary"
            disabled={exam.current >= count - 1}
            onClick={() => go(exam.current + 1)}
          >
            Next
          </button>
          <button
            type="button"
            class="button danger submit"
            disabled={props.submitting}
            onClick={() => {
              controller.clearMessage();
              setConfirming(true);
            }}
          >
            {props.submitting ? "Submitting…" : "Submit"}
          </button>
        </nav>
      </footer>
      {confirming && !timeUp && (
        <Dialog
          title="Submit your exam?"
          actions={
            <>
              <button type="button" class="button" onClick={() => setConfirming(false)}>
                Keep writing
              </button>
              {props.unsaved.length > 0 && (
                <button
                  type="button"
                  class="button"
                  disabled={props.submitting}
                  onClick={() => {
                    void controller.submit(true).then(() => setConfirming(false));
                  }}
                >
                  {props.unsaved.length === 1 ? "Submit without it" : "Submit without them"}
                </button>
              )}
              <button
                type="button"
                class="button danger"
                disabled={props.submitting || props.unsaved.length > 0}
                onClick={() => {
                  void controller.submit(false).then(() => unsavedNow.current === 0 && setConfirming(false));
                }}
              >
                {props.unsaved.length > 0 ? "Waiting…" : "Submit now"}
              </button>
            </>
          }
        >
          <p>
            You answered {answered} of {count} questions, with {formatCountdown(remaining)} left.
          </p>
          <p>
            {count - answered} unanswered. Once you submit, you can't come back to this exam.
          </p>
          {props.unsaved.length > 0 && (
            <p class="notice" data-testid="submit-unsaved">
              {unsavedText(props.unsaved.length)} Wait for {props.unsaved.length === 1 ? "it" : "them"}, or submit without{" "}
              {props.unsaved.length === 1 ? "it" : "them"}.
            </p>
          )}
        </Dialog>
      )}
      {timeUp && (
        <div class="backdrop">
          <div class="dialog" role="alertdialog">
            <h2>{kTimeUpText}</h2>
            {!props.submitting && props.failedStep === "submit" && <ErrorText text={props.message} />}
            {!props.submitting && props.message && (
              <button type="button" class="button primary" onClick={() => controller.timeUp()}>
                Try again
              </button>
            )}
          </div>
        </div>
      )}
    </main>
  );
}

function QuestionBody(props: {
  question: QuestionView;
  chosen: number | undefined;
  typed: string;
  onChoose: (option: number) => void;
  onType: (text: string) => void;
}) {
  const q = props.question;
  return (
    <>
      <RichText text={q.text} class="rich question-text" />
      {q.imageUrl && <QuestionPicture src={q.imageUrl} />}
      {q.kind === "theory" ? (
        <label class="field">
          <span>Your answer</span>
          <textarea
            name="typed"
            rows={8}
            value={props.typed}
            onInput={(e) => props.onType(e.currentTarget.value)}
          />
        </label>
      ) : (
        <div class="options" role="radiogroup">
          {q.options.map((text, i) => (
            <button
              type="button"
              role="radio"
              aria-checked={props.chosen === i}
              class={props.chosen === i ? "option chosen" : "option"}
              onClick={() => props.onChoose(i)}
            >
              <span class="letter">{kOptionLetters[i]}</span>
              <RichText text={text} class="rich option-text" />
            </button>
          ))}
        </div>
      )}
    </>
  );
}
