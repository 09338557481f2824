// What the status says: who is signed in, whether the online service answers, an exam left
// open, results that still wait to be sent; for a running centre, its day so far first.
import { useEffect, useState } from "preact/hooks";
import { answeredCount, examNow, openExamFrom } from "../../shared/exam";
import { counted, examName, formatCountdown } from "../../shared/format";
import { invoke } from "../bridge";
import { CentreToday } from "../centre/Today";
import { useStatus } from "../context";
import { navigate } from "../router";
import { stageOf } from "../stage";

export function HomePage() {
  const [status] = useStatus();
  const [waiting, setWaiting] = useState<number | null>(null);
  useEffect(() => {
    invoke("sync_info").then(
      (info) => setWaiting(info.resultsWaiting),
      () => setWaiting(null),
    );
  }, []);
  const me = status.me;
  const open = status.examInProgress;
  const exam = open ? openExamFrom(open, examNow()) : null;
  const stage = stageOf(status);
  const personal = stage === "personal";
  // Whether any pack is here to practise from; unknown (null) until the catalogue answers.
  const [hasPacks, setHasPacks] = useState<boolean | null>(null);
  useEffect(() => {
    if (!personal) return;
    invoke("exam_catalogue").then(
      (c) => setHasPacks(Object.values(c.subjects).some((subjects) => subjects.length > 0)),
      () => setHasPacks(null),
    );
  }, [personal]);
  return (
    <main class="page" data-testid="home">
      <h1>{me ? `Welcome, ${me.firstName || me.username}` : "Welcome"}</h1>
      {stage === "centre" && <CentreToday />}
      <section class="card status-card">
        <dl class="facts">
          <dt>Signed in as</dt>
          <dd>{me ? `${me.firstName} ${me.lastName} (${me.username})` : "Nobody"}</dd>
          <dt>Online service</dt>
          <dd>{status.online ? "Online" : "Offline: practice goes on, results are sent later"}</dd>
          <dt>Sending</dt>
          <dd data-testid="waiting">{waiting === null ? "–" : `${counted(waiting, "result")} waiting`}</dd>
          <dt>This computer</dt>
          <dd>
            {status.device.machineLabel} · Zelto {status.device.appVersion}
          </dd>
        </dl>
      </section>
      {exam && (
        <section class="card notice-card" data-testid="open-exam">
          <h2>An exam is still open</h2>
          <p>
            {examName(exam.config.exam)} · {exam.config.subjects.join(", ")} · {answeredCount(exam)} of{" "}
            {exam.questions.length} answered · {formatCountdown(exam.remainingSec)} left
          </p>
          <button type="button" class="button primary" onClick={() => navigate("/exam")}>
            Go on with the exam
          </button>
        </section>
      )}
      {personal && !exam && (
        <section class="card" data-testid={hasPacks === false ? "no-packs" : undefined}>
          <h2>Practise</h2>
          {hasPacks === false ? (
            <p>No question packs are on this computer yet. Download the subjects you want to practise first.</p>
          ) : (
            <p class="muted">Write a timed JAMB or WAEC paper from the packs on this computer.</p>
          )}
          <div class="actions left">
            {hasPacks === false ? (
              <button type="button" class="button primary" onClick={() => navigate("/packs")}>
                Go to Packs
              </button>
            ) : (
              <button type="button" class="button primary" onClick={() => navigate("/exam/new")}>
                Start an exam
              </button>
            )}
            <button type="button" class="button" onClick={() => navigate("/results")}>
              Past results
            </button>
          </div>
        </section>
      )}
    </main>
  );
}
