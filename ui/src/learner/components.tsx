// Small pieces shared by the learner pages.
import type { ComponentChildren } from "preact";
import { navigate } from "./router";

export { Dialog, ErrorText, RichText, isTyping, useNow } from "../shared/ui";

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
