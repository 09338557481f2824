// Small pieces shared by the learner pages.
import type { ComponentChildren } from "preact";
import { useLayoutEffect, useRef } from "preact/hooks";
import { examNow, kGoBackText, kOpenExamTitle, kSubmitAndStartText, openExamWarning, type OpenExam } from "../shared/exam";
import { Dialog } from "../shared/ui";
import { kRoutes, navigate } from "./router";

export { Dialog, ErrorText, PinDots, RichText, StillWorking, isTyping, useNow } from "../shared/ui";

export function Link(props: { href: string; class?: string; children: ComponentChildren }) {
  return (
    <a
      href={props.href}
      class={props.class}
      onClick={(e) => {
        if (e.ctrlKey || e.metaKey || e.shiftKey || e.button !== 0) return;
        e.preventDefault();
        navigate(props.href);
      }}
    >
      {props.children}
    </a>
  );
}

/**
 * Brings the page back to its top whenever `key` changes after the first
 * render, except when `keep` says the browser should restore the place.
 */
export function useTopOnChange(key: unknown, keep?: () => boolean): void {
  const first = useRef(true);
  useLayoutEffect(() => {
    if (first.current) first.current = false;
    else if (!keep?.()) window.scrollTo(0, 0);
  }, [key]);
}

/**
 * Asked before a start that would submit the exam in progress: going back to it is the safe
 * choice, so it has the focus.
 */
export function OpenExamDialog(props: { exam: OpenExam; onStart: () => void }) {
  const back = useRef<HTMLButtonElement>(null);
  useLayoutEffect(() => back.current?.focus(), []);
  return (
    <Dialog
      title={kOpenExamTitle}
      actions={
        <>
          <button type="button" class="button" ref={back} onClick={() => navigate(kRoutes.exam)}>
            {kGoBackText}
          </button>
          <button type="button" class="button danger" onClick={props.onStart}>
            {kSubmitAndStartText}
          </button>
        </>
      }
    >
      <p>{openExamWarning(props.exam, examNow())}</p>
    </Dialog>
  );
}
