// Long tables (a centre has hundreds of seats and learners): only the rows near the window's
// view are in the page, between two spacer rows that keep the table's full height, so a list
// of a thousand draws as fast as one of thirty. Rows have one fixed height.
import type { JSX } from "preact";
import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";

const kOverscan = 6;

export interface Range {
  first: number;
  last: number;
}

/** The rows to draw when the body's top stands `top` px from the view's top. */
export function visibleRange(top: number, viewHeight: number, rowHeight: number, count: number): Range {
  const first = Math.max(0, Math.floor(-top / rowHeight) - kOverscan);
  const last = Math.min(count, Math.ceil((viewHeight - top) / rowHeight) + kOverscan);
  return { first: Math.min(first, count), last: Math.max(last, Math.min(first, count)) };
}

export function VirtualRows<T>(props: { rows: readonly T[]; rowHeight: number; columns: number; render: (row: T) => JSX.Element }) {
  const body = useRef<HTMLTableSectionElement>(null);
  const [range, setRange] = useState<Range>(() => visibleRange(0, window.innerHeight, props.rowHeight, props.rows.length));

  const measure = () => {
    const el = body.current;
    if (!el) return;
    const next = visibleRange(el.getBoundingClientRect().top, window.innerHeight, props.rowHeight, props.rows.length);
    setRange((r) => (r.first === next.first && r.last === next.last ? r : next));
  };

  useLayoutEffect(measure, [props.rows.length, props.rowHeight]);
  useEffect(() => {
    let frame = 0;
    const later = () => {
      if (!frame) frame = requestAnimationFrame(() => ((frame = 0), measure()));
    };
    window.addEventListener("scroll", later, { passive: true });
    window.addEventListener("resize", later);
    return () => {
      cancelAnimationFrame(frame);
      window.removeEventListener("scroll", later);
      window.removeEventListener("resize", later);
    };
  }, [props.rows.length, props.rowHeight]);

  const above = range.first * props.rowHeight;
  const below = (props.rows.length - range.last) * props.rowHeight;
  return (
    <tbody ref={body}>
      {above > 0 && (
        <tr class="spacer" aria-hidden="true" style={{ height: `${above}px` }}>
          <td colSpan={props.columns} />
        </tr>
      )}
      {props.rows.slice(range.first, range.last).map(props.render)}
      {below > 0 && (
        <tr class="spacer" aria-hidden="true" style={{ height: `${below}px` }}>
          <td colSpan={props.columns} />
        </tr>
      )}
    </tbody>
  );
}
