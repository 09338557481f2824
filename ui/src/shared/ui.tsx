// Small pieces every front-end's pages use: formulas, pictures, dialogs, failure lines, the clock.
import type { ComponentChildren } from "preact";
import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import { failureWords } from "./failure-text";
import { formatCountdown } from "./format";
import { useFormulas } from "./formulas";
import { hasFormula, richTextHtml } from "./math";
import { kStillWorkingAfterMs, kWaits } from "./waits";

/** Question, option and correction texts: escaped, with formulas drawn once their renderer is here. */
export function RichText(props: { text: string; class?: string }) {
  const formulas = useFormulas(hasFormula(props.text));
  const note = formulas.note && `<span class="formula-note" role="status">${formulas.note}</span>`;
  return (
    <div
      class={props.class ?? "rich"}
      dangerouslySetInnerHTML={{ __html: richTextHtml(props.text, formulas.typeset) + note }}
    />
  );
}

/** The dots of a PIN being typed; a screen reader hears the count after each key. */
export function PinDots(props: { typed: number; length: number }) {
  return (
    <div class="pin-dots" role="status">
      <span class="visually-hidden">{`${props.typed} of ${props.length} digits`}</span>
      {Array.from({ length: props.length }, (_, i) => (
        <span class={i < props.typed ? "dot filled" : "dot"} aria-hidden="true" />
      ))}
    </div>
  );
}

/**
 * A question with its answers. Keys land on its first answer (the one that changes nothing) when
 * it opens, and go back to where they were when it closes.
 */
export function Dialog(props: { title: string; children: ComponentChildren; actions: ComponentChildren }) {
  const ref = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const before = document.activeElement as HTMLElement | null;
    ref.current?.querySelector<HTMLElement>(".dialog-actions button")?.focus();
    return () => before?.focus();
  }, []);
  return (
    <div class="backdrop">
      <div class="dialog" role="dialog" aria-modal="true" aria-labelledby="dialog-title" ref={ref}>
        <h2 id="dialog-title">{props.title}</h2>
        <div class="dialog-body">{props.children}</div>
        <div class="dialog-actions">{props.actions}</div>
      </div>
    </div>
  );
}

/**
 * A failure message, announced to screen readers, in words a student or teacher understands
 * with any technical text behind "Details". With `reveal`, each new message is handed over to be
 * scrolled into view.
 */
export function ErrorText(props: { text: string; reveal?: (el: HTMLElement) => void }) {
  const ref = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    if (props.text && ref.current) props.reveal?.(ref.current);
  }, [props.text]);
  if (!props.text) return null;
  const words = failureWords(props.text);
  return (
    <div class="error" role="alert" ref={ref}>
      <p>{words.sentence}</p>
      {words.detail !== null && (
        <details class="failure-detail">
          <summary>Details</summary>
          <code>{words.detail}</code>
        </details>
      )}
    </div>
  );
}

/**
 * Scrolls `target` into view (to the top of the view, or only as far as
 * needed) so that a sticky `bar` at the top of the page does not cover it.
 */
export function revealBelow(target: HTMLElement, bar: HTMLElement | null, block: "start" | "nearest"): void {
  target.style.scrollMarginTop = `${(bar?.offsetHeight ?? 0) + 8}px`;
  target.style.scrollMarginBottom = "8px";
  target.scrollIntoView({ block });
}

const kPictureMissing = "Picture not available";

/** A question's picture; one that cannot load (not cached, no internet) says so. */
export function QuestionPicture(props: { src: string }) {
  const [failed, setFailed] = useState<string | null>(null);
  if (failed === props.src) return <p class="question-image picture-missing">{kPictureMissing}</p>;
  return <img class="question-image" src={props.src} alt="Question picture" onError={() => setFailed(props.src)} />;
}

/** The browser clock, refreshed every `ms`. */
export function useNow(ms = 1000): number {
  const [now, setNow] = useState(Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), ms);
    return () => clearInterval(timer);
  }, [ms]);
  return now;
}

export function isTyping(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  return target.isContentEditable || ["INPUT", "TEXTAREA", "SELECT"].includes(target.tagName);
}

/** "Still working… 0:05" while a request someone waits on has taken more than 3 s. */
export function StillWorking() {
  const [oldest, setOldest] = useState(kWaits.oldest());
  useEffect(() => {
    setOldest(kWaits.oldest());
    return kWaits.subscribe(() => setOldest(kWaits.oldest()));
  }, []);
  // Its clock runs only during a wait: a page that waits on nothing has no timer waking it.
  return oldest === null ? null : <StillWorkingSince since={oldest} />;
}

// Whole seconds waited: its clock ticks on the wait's own seconds.
function StillWorkingSince(props: { since: number }) {
  useNow(1000);
  const waited = Date.now() - props.since;
  if (waited < kStillWorkingAfterMs) return null;
  return (
    <div class="still-working" role="status" data-testid="still-working">
      <span class="spinner" />
      Still working… {formatCountdown(Math.floor(waited / 1000))}
    </div>
  );
}
