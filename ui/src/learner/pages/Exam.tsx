import { inProgress } from "../../shared/exam";
import { ExamPlayer } from "../../shared/player";
import { Link } from "../components";
import { useController } from "../context";
import { kSentWhenBackText } from "../controller";
import { kRoutes } from "../router";

export function ExamPage() {
  const [controller, state] = useController();
  const exam = state.exam;
  if (!exam) {
    return (
      <main class="page narrow">
        <section class="card">
          <h1>No exam is open</h1>
          <Link href={kRoutes.home} class="button primary">
            Go home
          </Link>
        </section>
      </main>
    );
  }
  if (!inProgress(exam)) {
    return (
      <main class="page narrow">
        <section class="card">
          <h1>This exam has been submitted</h1>
          <Link href={kRoutes.result} class="button primary">
            See your result
          </Link>
        </section>
      </main>
    );
  }
  return (
    <ExamPlayer
      exam={exam}
      questions={state.questions}
      message={state.message}
      failedStep={state.failedStep}
      submitting={state.submitting}
      unsaved={state.unsaved}
      failedQuestion={state.failedQuestion}
      notice={state.reachable ? "" : `${state.unreachableText} ${kSentWhenBackText}`}
      actions={{
        ensureQuestion: (id) => controller.ensureQuestion(id),
        chooseOption: (id, option) => controller.chooseOption(id, option),
        typeAnswer: (id, text) => controller.typeAnswer(id, text),
        moveTo: (index) => controller.moveTo(index),
        submit: (withoutUnsaved: boolean) => controller.submit(withoutUnsaved),
        clearMessage: () => controller.clearMessage(),
        // The time is up: what could not be saved by now is not waited for.
        timeUp: () => void controller.submit(true),
      }}
      leave={
        <Link href={kRoutes.home} class="home-link">
          Home
        </Link>
      }
    />
  );
}

