// Small pieces every front-end's pages use: formulas, dialogs, failure lines, the clock.
import type { ComponentChildren } from "preact";
import { useEffect, useState } from "preact/hooks";
import { richTextHtml } from "./math";

/** Question, option and correction texts: escaped, with formulas typeset by KaTeX. */
export function RichText(props: { text: string; class?: string }) {
  return <div class={props.class ?? "rich"} dangerouslySetInnerHTML={{ __html: richTextHtml(props.text) }} />;
}

export function Dialog(props: { title: string; children: ComponentChildren; actions: ComponentChildren }) {
  return (
    <div class="backdrop">
      <div class="dialog" role="dialog" aria-modal="true" aria-labelledby="dialog-title">
        <h2 id="dialog-title">{props.title}</h2>
        <div class="dialog-body">{props.children}</div>
        <div class="dialog-actions">{props.actions}</div>
      </div>
    </div>
  );
}

export function ErrorText(props: { text: string }) {
  return props.text ? (
    <p class="error" role="alert">
      {props.text}
    </p>
  ) : null;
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
