import { Link } from "../components";
import { useController } from "../context";
import { kRoutes } from "../router";
import { PageHeader } from "./PageHeader";
import { ResultDetails } from "../../shared/result";

/** The result of the exam just finished. */
export function ResultPage() {
  const [, state] = useController();
  const exam = state.exam && state.exam.status !== "in_progress" ? state.exam : null;
  return (
    <main class="page">
      <PageHeader />
      {exam ? (
        <ResultDetails exam={exam} />
      ) : (
        <section class="card">
          <p class="muted">No finished exam to show.</p>
        </section>
      )}
      <div class="actions">
        <Link href={kRoutes.home} class="button">
          Home
        </Link>
        <Link href={kRoutes.practice} class="button primary">
          Practise again
        </Link>
      </div>
    </main>
  );
}
