// Question texts with formulas: plain text is escaped, formulas between
// $$…$$, \[…\], \(…\) or $…$ are typeset by KaTeX (which never runs scripts).
import katex from "katex";

const kMath = /\$\$([\s\S]+?)\$\$|\\\[([\s\S]+?)\\\]|\\\(([\s\S]+?)\\\)|\$(?!\s)((?:\\\$|[^$\n])+?)(?<!\s)\$(?!\d)/g;

function escapeHtml(text: string): string {
  return text.replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
}

function plain(text: string): string {
  return escapeHtml(text).replace(/\n/g, "<br>");
}

/** HTML for a question, option or correction text. */
export function richTextHtml(text: string): string {
  let html = "";
  let last = 0;
  for (const m of text.matchAll(kMath)) {
    const at = m.index ?? 0;
    html += plain(text.slice(last, at));
    const display = m[1] !== undefined || m[2] !== undefined;
    const tex = m[1] ?? m[2] ?? m[3] ?? m[4] ?? "";
    html += katex.renderToString(tex, { displayMode: display, throwOnError: false, output: "html" });
    last = at + m[0].length;
  }
  return html + plain(text.slice(last));
}
