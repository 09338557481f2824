// Question texts with formulas: plain text is escaped, formulas between
// $$…$$, \[…\], \(…\) or $…$ are drawn by a `Typeset` (the formula renderer,
// KaTeX, which never runs scripts; or their source while it loads).

/** HTML for one formula, shown on a line of its own when `display`. */
export type Typeset = (tex: string, display: boolean) => string;

// No look-behind (a space may not come right before the closing $): Safari before 16.4 and old
// Android browsers refuse a whole script that holds one.
const kMath = /\$\$([\s\S]+?)\$\$|\\\[([\s\S]+?)\\\]|\\\(([\s\S]+?)\\\)|\$(?!\s)((?:\\\$|[^$\s]|[^\S\n](?!\$))+?)\$(?!\d)/g;

function escapeHtml(text: string): string {
  return text.replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
}

function plain(text: string): string {
  return escapeHtml(text).replace(/\n/g, "<br>");
}

/** A formula as it was typed, for while the renderer is not here. */
export const texSource: Typeset = (tex, display) =>
  `<code class="${display ? "formula-source display" : "formula-source"}">${escapeHtml(tex)}</code>`;

/** Whether `text` holds a formula. */
export function hasFormula(text: string): boolean {
  return text.search(kMath) !== -1;
}

/** HTML for a question, option or correction text, each formula drawn by `typeset`. */
export function richTextHtml(text: string, typeset: Typeset): string {
  let html = "";
  let last = 0;
  // exec, not matchAll, which browsers of 2019 lack.
  const found = new RegExp(kMath);
  for (let m = found.exec(text); m !== null; m = found.exec(text)) {
    const at = m.index;
    html += plain(text.slice(last, at));
    const display = m[1] !== undefined || m[2] !== undefined;
    html += typeset(m[1] ?? m[2] ?? m[3] ?? m[4] ?? "", display);
    last = at + m[0].length;
  }
  return html + plain(text.slice(last));
}
