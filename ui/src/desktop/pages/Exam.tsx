// The exam in progress, in the shared player over the exam commands: resumed from the status's
// exam in progress (or `exam_open`) when the page opens without one.
import { useEffect, useState } from "preact/hooks";
import { inProgress } from "../../shared/exam";
import { ExamPlayer } from "../../shared/player";
import { ErrorText } from "../../shared/ui";
import { useDesktop, useStatus } from "../context";
import { useDesktopExam } from "../exam";
import { failureText } from "../failure";
import { navigate } from "../router";
import { storeRefusalText, storeWhose } from "../store-notice";

export function ExamPage() {
  const { exam: desktopExam } = useDesktop();
  const [status] = useStatus();
  const state = useDesktopExam(desktopExam);
  const [loading, setLoading] = useState("");

  useEffect(() => {
    if (state.exam && inProgress(state.exam)) return;
    if (status.examInProgress) {
      desktopExam.show(status.examInProgress);
      return;
    }
    setLoading("");
    desktopExam.resume().then(
      (open) => !open && navigate("/home", true),
      (err) => setLoading(failureText(err)),
    );
  }, []);

  if (loading) return <ErrorText text={loading} />;
  if (!state.exam || !inProgress(state.exam)) return null;
  return (
    <div data-testid="exam">
      <ExamPlayer
        exam={state.exam}
        questions={state.questions}
        message={state.message}
        failedStep={state.failedStep}
        submitting={state.submitting}
        unsaved={state.unsaved}
        failedQuestion={state.failedQuestion}
        notice={status.storeRefuses ? storeRefusalText(status.storeRefuses, storeWhose(status)) : ""}
        actions={desktopExam.actions}
        leave={
          <a href="#/home" class="home-link">
            Home
          </a>
        }
      />
    </div>
  );
}
