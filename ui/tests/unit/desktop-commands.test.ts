import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { kCommandArgs, type UnlistedKeys } from "../../src/desktop/commands";

const kTableSource = join(import.meta.dirname, "..", "..", "..", "desktop", "src", "commands", "table.cpp");

/** Every `command<&body>("name", "key", ...)` row of the program's table, in order. */
function programTable(): [string, string[]][] {
  const source = readFileSync(kTableSource, "utf8");
  const rows: [string, string[]][] = [];
  for (const row of source.matchAll(/command<&\w+>\(([^)]*)\)/g)) {
    const texts = [...row[1]!.matchAll(/"([^"]*)"/g)].map((m) => m[1]!);
    rows.push([texts[0]!, texts.slice(1)]);
  }
  return rows;
}

describe("the page's command table", () => {
  it("names the program's 54 commands with their argument keys, in the program's order", () => {
    const program = programTable();
    expect(program).toHaveLength(54);
    expect(Object.entries(kCommandArgs).map(([name, keys]) => [name, [...keys]])).toEqual(program);
  });

  it("lists every argument key that the argument types name", () => {
    // Fails to compile when a command's argument type has a key its key list leaves out.
    const complete: [UnlistedKeys] extends [never] ? true : false = true;
    expect(complete).toBe(true);
  });
});
