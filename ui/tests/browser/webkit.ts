// WebKit, the engine of the iPhone's Safari: WebKitGTK's MiniBrowser driven by WebKitWebDriver
// (the W3C client of the window tests), on a virtual display of its own.
import { spawn, type ChildProcess } from "node:child_process";
import { createServer } from "node:net";
import { createRequire } from "node:module";
import { existsSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { kAxeSource, audit, kWcagTags } from "../accessibility";

// WebKitGTK's own small browser, in the library folder of the machine's architecture.
const kMiniBrowser =
  readdirSync("/usr/lib")
    .map((arch) => join("/usr/lib", arch, "webkit2gtk-4.1", "MiniBrowser"))
    .find(existsSync) ?? "MiniBrowser (libwebkit2gtk-4.1-0)";

/** The commands of the window tests' WebDriver client that these tests use. */
export interface Session {
  call(method: string, path: string, body?: unknown): Promise<unknown>;
  run(script: string, ...args: unknown[]): Promise<unknown>;
  until(what: string, script: string, options?: { args?: unknown[] }): Promise<unknown>;
  waitFor(selector: string): Promise<unknown>;
  waitForText(text: string, selector?: string): Promise<unknown>;
  click(selector: string, text?: string): Promise<void>;
  type(selector: string, value: string): Promise<void>;
  keys(text: string): Promise<void>;
  screenshot(): Promise<Buffer>;
  close(): Promise<void>;
}

const { newSession } = createRequire(import.meta.url)("../../../tests/e2e/window/webdriver.js") as {
  newSession(base: string, binary: string, args?: string[]): Promise<Session>;
};

function freePort(): Promise<number> {
  return new Promise((resolve) => {
    const server = createServer().listen(0, "127.0.0.1", () => {
      const { port } = server.address() as { port: number };
      server.close(() => resolve(port));
    });
  });
}

/** What `child` wrote on `stream` once `pattern` matches it. */
function readyLine(child: ChildProcess, stream: NodeJS.ReadableStream, pattern: RegExp): Promise<RegExpExecArray> {
  let seen = "";
  return new Promise((resolve, reject) => {
    stream.on("data", (chunk) => {
      seen += chunk;
      const m = pattern.exec(seen);
      if (m) resolve(m);
    });
    child.once("exit", (code) => reject(new Error(`${child.spawnfile} ended (${code}): ${seen}`)));
  });
}

export interface WebKit {
  /** A new browser window at a phone's size, in place of the one before (the driver runs one). */
  open(): Promise<Session>;
  close(): Promise<void>;
}

export async function startWebKit(): Promise<WebKit> {
  for (const tool of ["/usr/bin/Xvfb", "/usr/bin/WebKitWebDriver", kMiniBrowser])
    if (!existsSync(tool)) throw new Error(`${tool} is missing: run scripts/install-deps`);
  const display = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1280x900x24", "-nolisten", "tcp"], {
    stdio: ["ignore", "ignore", "pipe", "pipe"],
  });
  const [, number] = await readyLine(display, display.stdio[3] as NodeJS.ReadableStream, /(\d+)\n/);
  const port = await freePort();
  const driver = spawn("WebKitWebDriver", [`--port=${port}`], {
    env: { ...process.env, DISPLAY: `:${number}` },
    stdio: ["ignore", "pipe", "pipe"],
  });
  const base = `http://127.0.0.1:${port}`;
  for (let i = 0; i < 100 && !(await fetch(`${base}/status`).then((r) => r.ok, () => false)); i++)
    await new Promise((r) => setTimeout(r, 100));
  let session: Session | undefined;
  return {
    async open() {
      await session?.close();
      session = await newSession(base, kMiniBrowser, ["--automation"]);
      await session.call("POST", "/window/rect", { width: 390, height: 844 });
      return session;
    },
    async close() {
      await session?.close().catch(() => undefined);
      for (const child of [driver, display]) {
        const ended = new Promise((r) => child.once("exit", r));
        child.kill();
        await ended;
      }
    },
  };
}

/** The accessibility engine's violations on what `session` shows now. */
export async function accessibilityProblemsIn(session: Session): Promise<string[]> {
  if (!(await session.run("return 'axe' in window"))) await session.run(`${kAxeSource}\nreturn true;`);
  return (await session.call("POST", "/execute/async", {
    script: `const done = arguments[arguments.length - 1];
      (${audit.toString()})(arguments[0]).then(done, (e) => done(["the engine failed: " + e]));`,
    args: [kWcagTags],
  })) as string[];
}
