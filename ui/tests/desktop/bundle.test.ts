import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { brotliCompressSync, gzipSync } from "node:zlib";
import { expect, it } from "vitest";
import { kDistDir } from "./harness";

const kMaxCompressedJs = 300 * 1024;

it("keeps the window's scripts under 300 kB compressed", () => {
  const dir = join(kDistDir, "assets");
  const scripts = readdirSync(dir).filter((f) => f.endsWith(".js"));
  const bytes = scripts.map((f) => readFileSync(join(dir, f)));
  const raw = bytes.reduce((n, b) => n + b.length, 0);
  const brotli = bytes.reduce((n, b) => n + brotliCompressSync(b).length, 0);
  const gzip = bytes.reduce((n, b) => n + gzipSync(b, { level: 9 }).length, 0);
  console.log(
    `desktop page scripts: ${scripts.length} file(s), ${(raw / 1024).toFixed(1)} kB, ` +
      `${(brotli / 1024).toFixed(1)} kB brotli, ${(gzip / 1024).toFixed(1)} kB gzip`,
  );
  expect(gzip).toBeLessThan(kMaxCompressedJs);
});
