// The formula renderer with its style sheet (whose fonts the browser fetches when a formula
// uses them): a part of its own, so that pages without formulas never load it.
import katex from "katex";
import css from "katex/dist/katex.min.css?inline";
import type { Typeset } from "./math";

export const typeset: Typeset = (tex, display) =>
  katex.renderToString(tex, { displayMode: display, throwOnError: false, output: "html" });

export const styles: string = css;
