// Formulas on the pages: the formula renderer is fetched the first time a page shows a formula,
// or ahead of that when a page asks (the practice set-up). Until it is here each formula is a
// short line saying so, and a failed fetch says that and is tried again, less often each time.
import { useEffect, useState } from "preact/hooks";
import type { Typeset } from "./math";

export interface FormulaRenderer {
  typeset: Typeset;
  styles: string;
}

export const kFormulaLoading = "Loading formula…";
export const kFormulaFailed = "Formula didn't load. Trying again…";
const kRetryMs = [1000, 2000, 4000, 8000, 15_000];

let typeset: Typeset | null = null;
let loading = false;
let failures = 0;
let retry: ReturnType<typeof setTimeout> | undefined;
const listeners = new Set<() => void>();

function changed(): void {
  listeners.forEach((l) => l());
}

function standIn(text: string): Typeset {
  return (_tex, display) => `<span class="${display ? "formula-wait display" : "formula-wait"}">${text}</span>`;
}
const kWaiting = standIn(kFormulaLoading);
const kFailed = standIn(kFormulaFailed);

/** Makes `renderer` draw every page's formulas from now on. */
export function provideFormulas(renderer: FormulaRenderer): void {
  if (typeset) return;
  const style = document.createElement("style");
  style.textContent = renderer.styles;
  // Ahead of the app's own sheets, which may refine how a formula sits on the page.
  document.head.prepend(style);
  typeset = renderer.typeset;
  changed();
}

/** Fetches the formula renderer unless it is here or on its way; a waiting retry goes now. */
export function loadFormulas(): void {
  if (typeset || loading) return;
  clearTimeout(retry);
  loading = true;
  const wasFailed = failures > 0;
  import("./formula-renderer").then(
    (renderer) => {
      loading = false;
      failures = 0;
      provideFormulas(renderer);
    },
    () => {
      loading = false;
      failures++;
      retry = setTimeout(loadFormulas, kRetryMs[Math.min(failures, kRetryMs.length) - 1]);
      if (!wasFailed) changed();
    },
  );
}

/** How formulas are drawn now; with `wanted`, the renderer is fetched and the caller redrawn when that changes. */
export function useTypeset(wanted: boolean): Typeset {
  const [, redraw] = useState(0);
  const drawn = typeset;
  useEffect(() => {
    if (!wanted || drawn) return;
    const update = () => redraw((n) => n + 1);
    listeners.add(update);
    loadFormulas();
    // It may have arrived between this render and now.
    if (typeset) update();
    return () => void listeners.delete(update);
  }, [wanted, drawn]);
  return typeset ?? (failures > 0 ? kFailed : kWaiting);
}
