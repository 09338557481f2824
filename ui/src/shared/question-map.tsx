// The exam player's question map: one section per subject, as a computer-based test shows its
// subjects, each with its answered count and a button that goes to the subject's first question.
import { useLayoutEffect, useRef } from "preact/hooks";
import { isAnswered, type OpenExam } from "./exam";

export interface SubjectGroup {
  subject: string;
  /** Indexes into the paper, in paper order. */
  indexes: number[];
}

/** The paper's questions by subject, subjects in the order they first appear. */
export function subjectGroups(exam: OpenExam): SubjectGroup[] {
  const groups = new Map<string, number[]>();
  exam.questions.forEach((q, i) => {
    const indexes = groups.get(q.subject);
    if (indexes) indexes.push(i);
    else groups.set(q.subject, [i]);
  });
  return [...groups].map(([subject, indexes]) => ({ subject, indexes }));
}

/**
 * Scrolls the map (a scroll box of its own) to the current question's subject, from its heading
 * down to the question's cell; the page around it does not move. Only the top of the box may be
 * on screen under a tall question, so the subject always starts at the top.
 */
function keepCurrentInView(map: HTMLElement): void {
  const cell = map.querySelector<HTMLElement>(".cell.current");
  const group = cell?.closest<HTMLElement>(".map-subject");
  if (!cell || !group) return;
  const top = map.getBoundingClientRect().top - map.scrollTop;
  const groupTop = group.getBoundingClientRect().top - top;
  const cellBottom = cell.getBoundingClientRect().bottom - top;
  map.scrollTop = Math.max(groupTop, cellBottom - map.clientHeight);
}

export function QuestionMap(props: {
  exam: OpenExam;
  skipped: ReadonlySet<string>;
  /** Questions whose answer is not saved yet: shown apart from the saved ones. */
  unsaved: readonly string[];
  onPick: (index: number) => void;
}) {
  const { exam } = props;
  const unsaved = new Set(props.unsaved);
  const mapRef = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    if (mapRef.current) keepCurrentInView(mapRef.current);
  }, [exam.current]);
  return (
    <div class="question-map" data-testid="question-grid" ref={mapRef}>
      {subjectGroups(exam).map((group) => {
        const answered = group.indexes.filter((i) => isAnswered(exam, exam.questions[i]!.id)).length;
        const here = group.indexes.includes(exam.current);
        return (
          <section class={here ? "map-subject current" : "map-subject"} data-subject={group.subject}>
            <button
              type="button"
              class="map-subject-head"
              onClick={() => props.onPick(group.indexes[0]!)}
            >
              <strong>{group.subject}</strong>
              <span class="muted">
                {answered}/{group.indexes.length} answered
              </span>
            </button>
            <div class="grid">
              {group.indexes.map((i) => {
                const q = exam.questions[i]!;
                const state = unsaved.has(q.id)
                  ? "unsaved"
                  : isAnswered(exam, q.id)
                    ? "answered"
                    : props.skipped.has(q.id)
                      ? "skipped"
                      : "";
                return (
                  <button
                    type="button"
                    class={["cell", state, i === exam.current ? "current" : ""].join(" ")}
                    aria-label={`Question ${i + 1}`}
                    title={state === "unsaved" ? "Not saved yet" : undefined}
                    onClick={() => props.onPick(i)}
                  >
                    {i + 1}
                  </button>
                );
              })}
            </div>
          </section>
        );
      })}
    </div>
  );
}
