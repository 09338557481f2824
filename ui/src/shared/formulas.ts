// Formulas on the pages: the formula renderer is given at start (the desktop window bundles it)
// or fetched (the learner app: `fetchFormulasWith`) the first time a page shows a formula,
// or ahead of that when a page asks (the practice set-up). Until it is here a text shows its
// formulas as typed with a short line saying they are loading; a failed fetch says so and is
// tried again, less often each time, while a page shows a formula (else when one next does).
import { useEffect, useState } from "preact/hooks";
import { texSource, type Typeset } from "./math";

export interface FormulaRenderer {
  typeset: Typeset;
  styles: string;
}

const kFormulaLoading = "Loading formula…";
const kFormulaFailed = "Formula didn't load. Trying again…";
const kRetryMs = [1000, 2000, 4000, 8000, 15_000];

export interface Formulas {
  typeset: Typeset;
  /** While the renderer is not here, what a text with formulas says about them. */
  note: string;
}

const kNone: Formulas = { typeset: texSource, note: "" };
const kWaiting: Formulas = { typeset: texSource, note: kFormulaLoading };
const kFailed: Formulas = { typeset: texSource, note: kFormulaFailed };

let fetchRenderer: (() => Promise<FormulaRenderer>) | null = null;
let drawn: Formulas | null = null;
let loading = false;
let failures = 0;
let retry: ReturnType<typeof setTimeout> | undefined;
const listeners = new Set<() => void>();

function changed(): void {
  listeners.forEach((l) => l());
}

/** Makes `renderer` draw every page's formulas from now on. */
export function provideFormulas(renderer: FormulaRenderer): void {
  if (drawn) return;
  const style = document.createElement("style");
  style.textContent = renderer.styles;
  // Ahead of the app's own sheets, which may refine how a formula sits on the page.
  document.head.prepend(style);
  drawn = { typeset: renderer.typeset, note: "" };
  changed();
}

/** How a front-end that does not bundle the renderer fetches it. */
export function fetchFormulasWith(fetch: () => Promise<FormulaRenderer>): void {
  fetchRenderer = fetch;
}

/** Fetches the formula renderer unless it is here or on its way; a waiting retry goes now. */
export function loadFormulas(): void {
  if (drawn || loading || !fetchRenderer) return;
  clearTimeout(retry);
  loading = true;
  const wasFailed = failures > 0;
  fetchRenderer().then(
    (renderer) => {
      loading = false;
      failures = 0;
      provideFormulas(renderer);
    },
    () => {
      loading = false;
      failures++;
      const again = () => listeners.size > 0 && loadFormulas();
      retry = setTimeout(again, kRetryMs[Math.min(failures, kRetryMs.length) - 1]);
      if (!wasFailed) changed();
    },
  );
}

/**
 * How the formulas of a text are drawn now; with `wanted` (the text has some), the renderer is
 * fetched and the caller redrawn when that changes.
 */
export function useFormulas(wanted: boolean): Formulas {
  const [, redraw] = useState(0);
  const here = drawn !== null;
  useEffect(() => {
    if (!wanted || here) return;
    const update = () => redraw((n) => n + 1);
    listeners.add(update);
    loadFormulas();
    // It may have arrived between this render and now.
    if (drawn) update();
    return () => void listeners.delete(update);
  }, [wanted, here]);
  if (!wanted) return kNone;
  return drawn ?? (failures > 0 ? kFailed : kWaiting);
}
