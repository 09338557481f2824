'use strict';
// What the real window costs while a centre runs, measured as the window tests run it
// (WebKitWebDriver under the virtual display, inside `run`'s namespace): the private memory of
// the program and its WebKit processes on Home after a start, and their processor time over a
// fixed interval while the live board shows 24 learners writing. Prints, per process, what was
// read, and the lines "ratio window_home_private_memory_vs_150mb R" and
// "ratio window_live_board_24_cpu_vs_2pct R".
// Usage (scripts/bench): tests/e2e/window/run --script {zelto-desktop} tests/e2e/window/cost.js

const { kSubject, kPackId, mathsPack } = require('./maths-pack');
const { WindowFixture } = require('./fixture');
const { programTree, commandName, cpuSeconds, memoryKb } = require('./processes');

const kLearners = 24;
const kSettleMs = 8_000;
const kIntervalMs = 30_000;
// A learner answers a question this often (a JAMB paper is 180 questions in two hours: one in 40
// s), and beats as the learner app does.
const kAnswerEveryMs = 30_000;
const kHeartbeatMs = 20_000;
const kHomeLimitKb = 150 * 1024;
const kLiveLimitShare = 0.02;

const kOwner = { userName: 'ngozi.okafor', password: 'exam day 2026', firstName: 'Ngozi', lastName: 'Okafor' };
// As a phone's browser names itself, so the board shows what it shows in a hall.
const kPhone = 'Mozilla/5.0 (Linux; Android 13; SM-A145F) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Mobile Safari/537.36';

const { pack: kPack, catalogue: kCatalogue } = mathsPack(60);

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** Calls a command through the page's own bridge, as the page does. */
function invoke(session, name, args = {}) {
  return session.run('return window.__zelto.invoke(arguments[0], arguments[1]);', name, args);
}

/** One learner's phone: signs in with the seat's PIN, starts a practice exam and writes it. */
class Phone {
  constructor(origin, slip) {
    this.origin = origin;
    this.slip = slip;
    this.token = null;
    this.next = 0;
  }

  async call(method, path, body) {
    const headers = { 'content-type': 'application/json', 'user-agent': kPhone };
    if (this.token) headers.authorization = `Bearer ${this.token}`;
    const res = await fetch(this.origin + path, { method, headers, body: body === undefined ? undefined : JSON.stringify(body) });
    const text = await res.text();
    if (!res.ok) throw new Error(`${method} ${path}: ${res.status} ${text}`);
    return JSON.parse(text);
  }

  async start() {
    const signedIn = await this.call('POST', '/api/sign-in', { username: this.slip.seat.owner.username, pin: this.slip.pin, force: false });
    this.token = signedIn.token;
    this.exam = await this.call('POST', '/api/sessions', { exam: 'jamb', subjects: [kSubject], year: null, withTheory: false });
  }

  answer() {
    const q = this.exam.questions[this.next % this.exam.questions.length];
    this.next += 1;
    return this.call('POST', `/api/sessions/${this.exam.id}/answer`, { questionId: q.id, option: 0, typed: null, current: this.next });
  }

  heartbeat() {
    return this.call('POST', '/api/heartbeat');
  }
}

/** Keeps every phone answering and beating, spread evenly, until stopped. */
function write(phones) {
  const timers = [];
  const failures = [];
  const keep = (promise) => promise.catch((e) => failures.push(e));
  phones.forEach((phone, i) => {
    const offset = (i * kAnswerEveryMs) / phones.length;
    timers.push(setTimeout(() => {
      keep(phone.answer());
      timers.push(setInterval(() => keep(phone.answer()), kAnswerEveryMs));
      timers.push(setInterval(() => keep(phone.heartbeat()), kHeartbeatMs));
    }, offset));
  });
  return () => {
    for (const t of timers) clearInterval(t);
    if (failures.length > 0) throw failures[0];
  };
}

function report(label, pids, cpu, memory) {
  for (const pid of pids) {
    const m = memory.get(pid);
    const used = cpu ? ` cpu ${(cpu.get(pid) * 100).toFixed(2)} %` : '';
    console.log(`${label}: ${commandName(pid)} rss ${(m.rss / 1024).toFixed(1)} MB private ${(m.private / 1024).toFixed(1)} MB${used}`);
  }
}

function sum(map, pick = (v) => v) {
  let total = 0;
  for (const v of map.values()) total += pick(v);
  return total;
}

/** The share of a core each of the program's processes used over the next `ms`. */
async function cpuOver(fixture, ms) {
  const pids = programTree(fixture.program, fixture.home);
  const before = cpuSeconds(pids);
  await sleep(ms);
  const after = cpuSeconds(pids);

  return { pids, share: new Map(pids.map((pid) => [pid, ((after.get(pid) ?? 0) - before.get(pid)) / (ms / 1000)])) };
}

async function main() {
  const fixture = new WindowFixture();
  let session;
  let stopWriting = () => undefined;
  try {
    await fixture.start();
    await fixture.control('seed', { catalogue: kCatalogue, packs: [kPack] });
    // The centre, its pack and a seat for every learner, set up through the page's bridge.
    session = await fixture.openOnService();
    await session.waitFor('[data-testid="welcome"]');
    await invoke(session, 'centre_create_account', { input: kOwner });
    await fixture.control('seed', { centres: [{ ownerUsername: kOwner.userName, name: 'Unity', seats: Array.from({ length: kLearners }, () => ({})) }] });
    await invoke(session, 'centre_setup', { name: 'Unity School', state: 'Lagos', phone: '08012345678' });
    await invoke(session, 'list_packs', { refresh: true });
    await invoke(session, 'download_pack', { packId: kPackId });
    await invoke(session, 'check_in');
    const seats = await invoke(session, 'seats');
    const rows = seats.slice(0, kLearners).map((seat, i) => ({
      seatId: seat.id,
      fullName: `Learner ${String(i + 1).padStart(2, '0')} Adebayo-Okonkwo`,
      username: `learner${i + 1}`,
      className: 'SS3',
    }));
    const slips = await invoke(session, 'assign_seats', { rows });
    const { centre } = await invoke(session, 'app_status');
    await session.close();

    // A start lands on Home: its memory once the page has settled.
    session = await fixture.open();
    await session.waitFor('[data-testid="home"]');
    await sleep(kSettleMs);
    const home = await cpuOver(fixture, kIntervalMs);
    const homeMemory = memoryKb(home.pids);
    report('home', home.pids, home.share, homeMemory);
    const homePrivate = sum(homeMemory, (m) => m.private);
    console.log(`home: all private ${(homePrivate / 1024).toFixed(1)} MB, cpu ${(sum(home.share) * 100).toFixed(2)} % of a core`);

    const origin = centre.address;
    const phones = slips.map((slip) => new Phone(origin, slip));
    for (const phone of phones) await phone.start();
    stopWriting = write(phones);
    await session.run('location.hash = "#/centre/live"; return true;');
    await session.waitForText(`${kLearners} signed in · ${kLearners} writing`, '[data-testid=live-summary]');
    await sleep(kSettleMs);
    const live = await cpuOver(fixture, kIntervalMs);
    const liveMemory = memoryKb(live.pids);
    report('live board', live.pids, live.share, liveMemory);
    const liveCpu = sum(live.share);
    console.log(`live board: all private ${(sum(liveMemory, (m) => m.private) / 1024).toFixed(1)} MB, cpu ${(liveCpu * 100).toFixed(2)} % of a core`);
    if (process.env.ZELTO_SCREENSHOTS) await fixture.shoot(session, 'cost-live-board');
    stopWriting();
    stopWriting = () => undefined;

    console.log(`ratio window_live_board_24_cpu_vs_2pct ${(liveCpu / kLiveLimitShare).toFixed(3)}`);
    console.log(`ratio window_home_private_memory_vs_150mb ${(homePrivate / kHomeLimitKb).toFixed(3)}`);
  } finally {
    try {
      stopWriting();
    } finally {
      await session?.close().catch(() => undefined);
      await fixture.stop();
    }
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
