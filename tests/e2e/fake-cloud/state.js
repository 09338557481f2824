'use strict';
// What the fake service knows: accounts, centres with seats, packs, corrections,
// and everything the desktop has uploaded. Plain data, reset between tests.
const crypto = require('node:crypto');

const kSeatFields = [
  'studentId', 'username', 'fullName', 'className', 'assignedAt', 'assignedBy',
  'leftAt', 'spellingRequest', 'lastPracticeAt',
];

function nowText() {
  return new Date().toISOString();
}

function orNull(value) {
  return value === undefined ? null : value;
}

function requireText(record, key, what) {
  if (typeof record[key] !== 'string') throw new Error(`${what}: ${key} must be a text`);
  return record[key];
}

class State {
  constructor() {
    this.reset();
  }

  reset() {
    this.accounts = [];
    this.tokens = new Map(); // token -> account id
    this.centres = [];
    this.catalogue = [];
    this.packs = new Map(); // packId -> PackDto
    this.corrections = new Map(); // exam session id -> CorrectionsDto
    this.remoteExams = []; // { account: userName or null, exam: RemoteExam }
    this.theoryMarks = []; // { account: userName or null, mark: TheoryMarkDto }
    this.devices = new Map(); // deviceId -> what the computer last said of itself
    this.results = []; // one per distinct (account, clientSessionId)
    this.usage = []; // one per distinct (deviceId, seq, hash)
    this.usageConflicts = []; // entries whose seq was already stored with another hash
    this.stops = [];
    this.changeRequests = [];
    this.passwordResets = [];
    this.checkInOverrides = {};
    this.counter = 0;
  }

  nextId(prefix) {
    this.counter += 1;
    return `${prefix}-${this.counter}`;
  }

  // ---- seeding ----

  seed(data) {
    for (const a of data.accounts || []) this.addAccount(a);
    for (const c of data.centres || []) this.addCentre(c);
    if (data.catalogue) this.catalogue.push(...data.catalogue);
    for (const p of data.packs || []) this.packs.set(requireText(p, 'packId', 'pack'), p);
    for (const [sessionId, c] of Object.entries(data.corrections || {})) this.corrections.set(sessionId, c);
    for (const r of data.remoteExams || []) {
      const { account, ...exam } = r;
      this.remoteExams.push({ account: orNull(account), exam });
    }
    for (const m of data.theoryMarks || []) {
      const { account, ...mark } = m;
      this.theoryMarks.push({ account: orNull(account), mark });
    }
    for (const d of data.devices || []) {
      this.devices.set(requireText(d, 'deviceId', 'device'), { ...d });
    }
    if (data.checkIn) Object.assign(this.checkInOverrides, data.checkIn);
  }

  addAccount(a) {
    const userName = requireText(a, 'userName', 'account');
    if (this.accountByUserName(userName)) throw new Error(`account ${userName} already exists`);
    const account = {
      id: a.id || this.nextId('student'),
      userName,
      password: a.password === undefined ? 'secret' : a.password,
      firstName: a.firstName === undefined ? 'First' : a.firstName,
      lastName: a.lastName === undefined ? 'Last' : a.lastName,
      email: orNull(a.email),
      kind: a.kind || 'personal',
    };
    this.accounts.push(account);
    const tokens = a.tokens || (a.token ? [a.token] : []);
    for (const t of tokens) this.tokens.set(t, account.id);
    return account;
  }

  addCentre(c) {
    const ownerUsername = requireText(c, 'ownerUsername', 'centre');
    if (this.centreOf(ownerUsername)) throw new Error(`${ownerUsername} already owns a centre`);
    const centre = {
      id: c.id || this.nextId('centre'),
      name: c.name === undefined ? 'Centre' : c.name,
      state: c.state === undefined ? 'Lagos' : c.state,
      phone: c.phone === undefined ? '08000000000' : c.phone,
      ownerUsername,
      createdAt: c.createdAt || nowText(),
      pausedAt: orNull(c.pausedAt),
      device: orNull(c.device),
      seats: [],
    };
    (c.seats || []).forEach((s, i) => {
      const seat = { id: s.id || this.nextId('seat'), number: s.number === undefined ? i + 1 : s.number };
      for (const k of kSeatFields) seat[k] = orNull(s[k]);
      seat.practices = s.practices === undefined ? 0 : s.practices;
      centre.seats.push(seat);
    });
    this.centres.push(centre);
    return centre;
  }

  // ---- look-ups ----

  accountByToken(token) {
    const id = this.tokens.get(token);
    return id === undefined ? null : this.accounts.find((a) => a.id === id) || null;
  }

  accountByUserName(userName) {
    return this.accounts.find((a) => a.userName === userName) || null;
  }

  centreOf(ownerUsername) {
    return this.centres.find((c) => c.ownerUsername === ownerUsername) || null;
  }

  issueToken(account) {
    const token = `tok-${crypto.randomBytes(12).toString('hex')}`;
    this.tokens.set(token, account.id);
    return token;
  }

  // ---- uploads ----

  // Stores a result once per account and session; a resend gets the same server id.
  storeResult(account, deviceId, upload) {
    let stored = this.results.find(
      (r) => r.account === account.userName && r.upload.clientSessionId === upload.clientSessionId,
    );
    if (stored) {
      stored.resends += 1;
    } else {
      stored = {
        account: account.userName,
        deviceId,
        serverSessionId: this.nextId('srv'),
        receivedAt: nowText(),
        resends: 0,
        upload,
      };
      this.results.push(stored);
    }
    return stored;
  }

  // Stores an entry once per computer, seq and hash; a seq already held with
  // another hash is kept aside as a conflict, which breaks the chain.
  storeUsage(deviceId, entry) {
    const same = this.usage.find((u) => u.deviceId === deviceId && u.entry.seq === entry.seq);
    if (!same) {
      this.usage.push({ deviceId, receivedAt: nowText(), entry });
    } else if (same.entry.hash !== entry.hash) {
      this.usageConflicts.push({ deviceId, receivedAt: nowText(), entry });
    }
  }

  usageOf(deviceId) {
    return this.usage.filter((u) => u.deviceId === deviceId).map((u) => u.entry).sort((a, b) => a.seq - b.seq);
  }

  usageAckSeq(deviceId) {
    return this.usageOf(deviceId).reduce((max, e) => Math.max(max, e.seq), 0);
  }

  usageChainOk(deviceId) {
    if (this.usageConflicts.some((c) => c.deviceId === deviceId)) return false;
    const entries = this.usageOf(deviceId);
    for (let i = 1; i < entries.length; i += 1) {
      if (entries[i].seq === entries[i - 1].seq + 1 && entries[i].prevHash !== entries[i - 1].hash) return false;
    }
    return true;
  }

  forAccount(list, account) {
    return list.filter((x) => x.account === null || x.account === account.userName);
  }

  // ---- answers ----

  studentDto(account) {
    const { id, userName, firstName, lastName, email } = account;
    return { id, userName, firstName, lastName, email };
  }

  seatDto(seat, websitePassword = null) {
    return { ...seat, websitePassword };
  }

  centreDto(centre) {
    return { ...centre, seats: centre.seats.map((s) => this.seatDto(s)) };
  }

  snapshot() {
    return {
      accounts: this.accounts,
      tokens: Object.fromEntries(this.tokens),
      centres: this.centres,
      catalogue: this.catalogue,
      packs: [...this.packs.values()],
      corrections: Object.fromEntries(this.corrections),
      remoteExams: this.remoteExams,
      theoryMarks: this.theoryMarks,
      devices: Object.fromEntries(this.devices),
      results: this.results,
      usage: this.usage,
      usageConflicts: this.usageConflicts,
      stops: this.stops,
      changeRequests: this.changeRequests,
      passwordResets: this.passwordResets,
      checkInOverrides: this.checkInOverrides,
    };
  }
}

module.exports = { State, nowText };
