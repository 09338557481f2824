import { describe, expect, it } from "vitest";
import { typeset } from "../../src/shared/formula-renderer";
import { hasFormula, richTextHtml as withTypeset } from "../../src/shared/math";

const richTextHtml = (text: string) => withTypeset(text, typeset);

describe("richTextHtml", () => {
  it("escapes markup in plain text and keeps line breaks", () => {
    expect(richTextHtml('<img src=x onerror="alert(1)">\nA & B')).toBe(
      "&#60;img src=x onerror=&#34;alert(1)&#34;&#62;<br>A &#38; B",
    );
  });

  it.each([
    ["Solve $x^2 = 49$.", false],
    ["Solve \\(x^2 = 49\\).", false],
    ["$$\\frac{1}{2}$$", true],
    ["\\[\\sqrt{2}\\]", true],
  ])("typesets %s", (text, display) => {
    expect(hasFormula(text)).toBe(true);
    const html = richTextHtml(text);
    expect(html).toContain('class="katex"');
    expect(html.includes("katex-display")).toBe(display);
  });

  it("leaves prices alone", () => {
    expect(hasFormula("It costs $5 and $ 10.")).toBe(false);
    expect(richTextHtml("It costs $5 and $ 10.")).toBe("It costs $5 and $ 10.");
  });

  // Where an inline formula ends: at the first $ after a non-space, never before a digit.
  it.each([
    ["$x$ and $y$", ["x", "y"]],
    ["$a + b $ costs $2", []],
    ["$a $b$", ["b"]],
    ["$x$5 and $y$", ["y"]],
    ["$\\$ 5$ or", ["\\$ 5"]],
    ["$a \\$$ b", ["a \\$"]],
  ])("finds in %s the formulas %j", (text, formulas) => {
    const found: string[] = [];
    withTypeset(text, (tex) => (found.push(tex), ""));
    expect(found).toEqual(formulas);
  });
});
