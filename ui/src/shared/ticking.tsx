// Words that change with the clock ("5 s ago", a countdown) without drawing their page again:
// one timer for every such text on the page, at each whole second, and each text node written
// only when its words change. A page that drew itself again every second kept the window's web
// process busy while only these words changed.
import { useLayoutEffect, useRef } from "preact/hooks";

type Listener = (now: number) => void;

const listeners = new Set<Listener>();
let timer: ReturnType<typeof setTimeout> | undefined;

function untilNextSecond(now: number): number {
  return 1000 - (now % 1000);
}

function tick(): void {
  const now = Date.now();
  listeners.forEach((l) => l(now));
  timer = setTimeout(tick, untilNextSecond(Date.now()));
}

function subscribe(listener: Listener): () => void {
  listeners.add(listener);
  timer ??= setTimeout(tick, untilNextSecond(Date.now()));
  return () => {
    listeners.delete(listener);
    if (listeners.size === 0 && timer !== undefined) {
      clearTimeout(timer);
      timer = undefined;
    }
  };
}

// The span's text node is this component's own: the page's renderer never sees it.
function write(span: HTMLElement | null, words: string): void {
  if (!span) return;
  const node = span.firstChild;
  if (node instanceof Text) {
    if (node.data !== words) node.data = words;
  } else {
    span.textContent = words;
  }
}

/** A span whose text is `text(now)`, kept right once a second while it is shown. */
export function TickingText(props: { text: (now: number) => string; class?: string }) {
  const span = useRef<HTMLSpanElement>(null);
  const text = useRef(props.text);
  text.current = props.text;
  useLayoutEffect(() => write(span.current, text.current(Date.now())));
  useLayoutEffect(() => subscribe((now) => write(span.current, text.current(now))), []);
  return <span ref={span} class={props.class} />;
}
