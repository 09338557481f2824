'use strict';
// What a test of the real window stands on: a fresh home folder (data and configuration), the
// fake online service and a picture server on 127.0.0.1, and WebKitWebDriver, which starts
// zelto-desktop (without arguments) for every window a test opens. Meant to run inside the
// private network namespace and virtual display that `run` sets up.

const { spawn, execFileSync } = require('node:child_process');
const { mkdtempSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } = require('node:fs');
const { createServer } = require('node:http');
const { tmpdir } = require('node:os');
const { join } = require('node:path');
const { newSession } = require('./webdriver');

const kFakeCloud = join(__dirname, '..', 'fake-cloud', 'server.js');
const kShots = join(__dirname, 'results');
const kAppFolder = 'com.kestrova.zelto.desktop';

/** Spawns `command` and gives the process once a line of its output matches `ready`. */
function startProcess(command, args, { env, ready, stream = 'stdout' }) {
  const child = spawn(command, args, { env, stdio: ['pipe', 'pipe', 'pipe'] });
  let log = '';
  return new Promise((resolve, reject) => {
    const onData = (chunk) => {
      log += chunk;
      const m = ready.exec(log);
      if (m) resolve({ child, match: m, log: () => log });
    };
    child[stream].on('data', onData);
    child[stream === 'stdout' ? 'stderr' : 'stdout'].on('data', (c) => (log += c));
    child.on('exit', (code) => reject(new Error(`${command} ended (${code}) before it was ready:\n${log}`)));
  });
}

function freePort() {
  return new Promise((resolve) => {
    const server = createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function waitUntil(what, check, timeoutMs = 90_000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    if (await check().catch(() => false)) return;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

const kPicture =
  '<svg xmlns="http://www.w3.org/2000/svg" width="240" height="160" viewBox="0 0 240 160">' +
  '<polygon points="20,140 180,140 20,20" fill="#e8eefc" stroke="#1c4fd8" stroke-width="3"/></svg>';

/** Ids of the processes whose environment holds HOME={home}: the programs this fixture started. */
function processesWithHome(home) {
  const mark = `HOME=${home}`;
  return readdirSync('/proc')
    .filter((name) => /^\d+$/.test(name) && Number(name) !== process.pid)
    .filter((pid) => {
      try {
        return readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').includes(mark);
      } catch {
        return false;
      }
    })
    .map(Number);
}

class WindowFixture {
  constructor() {
    this.home = mkdtempSync(join(tmpdir(), 'zelto-window-'));
    this.program = process.env.ZELTO_DESKTOP;
    if (!this.program) throw new Error('ZELTO_DESKTOP must name the zelto-desktop program');
    this.env = {
      ...process.env,
      HOME: this.home,
      XDG_DATA_HOME: join(this.home, 'data'),
      XDG_CONFIG_HOME: join(this.home, 'config'),
      ZELTO_LOG: 'info',
    };
  }

  async start() {
    const cloud = await startProcess(process.execPath, [kFakeCloud], { env: this.env, ready: /port (\d+)/ });
    this.cloud = cloud.child;
    this.cloudOrigin = `http://127.0.0.1:${cloud.match[1]}`;

    this.pictures = createServer((req, res) => {
      res.writeHead(200, { 'content-type': 'image/svg+xml' });
      res.end(kPicture);
    });
    await new Promise((r) => this.pictures.listen(0, '127.0.0.1', r));
    this.pictureOrigin = `http://127.0.0.1:${this.pictures.address().port}`;

    const port = await freePort();
    this.driver = spawn('WebKitWebDriver', [`--port=${port}`], { env: this.env, stdio: ['ignore', 'pipe', 'pipe'] });
    this.driverLog = '';
    this.driver.stdout.on('data', (c) => (this.driverLog += c));
    this.driver.stderr.on('data', (c) => (this.driverLog += c));
    this.driverBase = `http://127.0.0.1:${port}`;
    await waitUntil('WebKitWebDriver', async () => (await fetch(`${this.driverBase}/status`)).ok);
  }

  /** POSTs to the fake service's control API. */
  async control(path, body) {
    const res = await fetch(`${this.cloudOrigin}/__control/${path}`, {
      method: body === undefined ? 'GET' : 'POST',
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const answer = await res.json();
    if (!res.ok) throw new Error(`control ${path}: ${JSON.stringify(answer)}`);
    return answer;
  }

  /** Opens the window (a new zelto-desktop process) and waits until its page has drawn. */
  async open() {
    const session = await newSession(this.driverBase, this.program);
    await session.until('the page', 'return document.querySelector("#root > *") !== null;');
    return session;
  }

  /**
   * Points the program at the fake service. The window only takes https:// addresses, so the
   * setting goes straight into the store of a program that has run once and is closed.
   */
  pointAtFakeService() {
    const db = join(this.env.XDG_DATA_HOME, kAppFolder, 'zelto.db');
    const endpoint = `${this.cloudOrigin}/graphql`;
    execFileSync('sqlite3', [
      db,
      `INSERT INTO Setting(key, value) VALUES ('apiEndpoint', '${endpoint}') ON CONFLICT(key) DO UPDATE SET value = excluded.value;`,
    ]);
  }

  /**
   * Opens the window on a store that uses the fake service: a first start makes the store, the
   * service's address goes into it, and the window opens again on it.
   */
  async openOnService() {
    const first = await this.open();
    await first.waitFor('[data-testid="welcome"]');
    await first.close();
    this.pointAtFakeService();
    return this.open();
  }

  /** Runs one step of a road; a failing step leaves a screenshot of the window behind. */
  async step(session, name, run) {
    try {
      return await run();
    } catch (error) {
      mkdirSync(kShots, { recursive: true });
      const file = join(kShots, `failed-${name.replace(/[^a-z0-9]+/gi, '-')}.png`);
      try {
        writeFileSync(file, await session.screenshot());
        error.message += `\n(screenshot: ${file})`;
      } catch (shotError) {
        error.message += `\n(no screenshot: ${shotError.message})`;
      }
      error.message += `\n(driver and program, last lines:\n${this.driverLog.slice(-3000)})`;
      throw error;
    }
  }

  async shoot(session, name) {
    mkdirSync(kShots, { recursive: true });
    writeFileSync(join(kShots, `${name}.png`), await session.screenshot());
  }

  async stop() {
    if (this.driver && this.driver.exitCode === null) {
      const ended = new Promise((r) => this.driver.once('exit', r));
      this.driver.kill();
      const late = setTimeout(() => this.driver.kill('SIGKILL'), 5000);
      await ended;
      clearTimeout(late);
    }
    // A window whose session did not close outlives the driver and would hold its output pipes.
    for (const pid of processesWithHome(this.home)) {
      try {
        process.kill(pid, 'SIGKILL');
      } catch {
        // Already gone.
      }
    }
    this.driver?.stdout.destroy();
    this.driver?.stderr.destroy();
    this.cloud?.stdin.end();
    await new Promise((r) => (this.pictures ? this.pictures.close(r) : r()));
    rmSync(this.home, { recursive: true, force: true });
  }
}

module.exports = { WindowFixture, waitUntil };
