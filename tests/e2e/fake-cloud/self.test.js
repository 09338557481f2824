'use strict';
// Starts the fake as a child process, as the C++ fixture does, and checks its
// validation, device check, de-duplication, scripted answers and exit on stdin close.
const { test, before, after, beforeEach } = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { once } = require('node:events');
const { parse, validate } = require('graphql');
const { operationTexts } = require('./operations');
const { schema } = require('./server');

let child;
let base;

function startServer() {
  const proc = spawn(process.execPath, [path.join(__dirname, 'server.js')], { stdio: ['pipe', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    let out = '';
    proc.once('exit', (code) => reject(new Error(`server exited with ${code}`)));
    proc.stdout.on('data', (chunk) => {
      out += chunk;
      const m = /^port (\d+)\n/.exec(out);
      if (m) resolve({ proc, port: Number(m[1]) });
    });
  });
}

async function control(method, route, body) {
  const res = await fetch(`${base}/__control/${route}`, {
    method,
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  assert.equal(res.status, 200, `${route}: ${await res.clone().text()}`);
  return res.json();
}

async function gql(query, variables, token) {
  const headers = { 'content-type': 'application/json' };
  if (token) headers.authorization = `Bearer ${token}`;
  const res = await fetch(`${base}/graphql`, { method: 'POST', headers, body: JSON.stringify({ query, variables }) });
  return { status: res.status, body: await res.json() };
}

// Key order matters to the fake's checks: every object is written with sorted keys.
function sorted(value) {
  if (Array.isArray(value)) return value.map(sorted);
  if (value && typeof value === 'object') {
    return Object.fromEntries(Object.keys(value).sort().map((k) => [k, sorted(value[k])]));
  }
  return value;
}

function deviceInput(keys, deviceId, timestamp) {
  const raw = keys.publicKey.export({ format: 'der', type: 'spki' }).subarray(-32);
  const signature = crypto.sign(null, Buffer.from(`${deviceId}|${timestamp}`), keys.privateKey);
  return {
    deviceId,
    publicKey: raw.toString('base64'),
    machineLabel: 'LAB-PC',
    platform: 'linux',
    appVersion: '0.3.0',
    timestamp,
    signature: signature.toString('base64'),
  };
}

function checkInVariables(device) {
  const usage = [1, 2].map((seq) => ({
    seq, at: '2026-01-05T08:00:00+00:00', kind: 'exam_start', seatId: null, data: null, prevHash: `h${seq - 1}`, hash: `h${seq}`,
  }));
  const results = [{
    clientSessionId: 'sess-1',
    exam: 'jamb',
    subjects: ['English'],
    startedAt: '2026-01-05T08:00:00+00:00',
    submittedAt: '2026-01-05T09:00:00+00:00',
    timeSpentMin: 60,
    questionIds: ['q1'],
    answers: [{ questionId: 'q1', answer: 'A' }],
    scores: [{ subject: 'English', score: 55 }],
  }];
  return sorted({ i: { device, usage, results, packs: [] } });
}

before(async () => {
  ({ proc: child, port: base } = await startServer());
  base = `http://127.0.0.1:${base}`;
});

after(async () => {
  if (child.exitCode === null) {
    child.stdin.end();
    await once(child, 'exit');
  }
});

beforeEach(async () => {
  await control('POST', 'reset');
  await control('POST', 'seed', { accounts: [{ userName: 'ada', password: 'pw', token: 't1' }] });
});

test('a valid operation text is executed and recorded', async () => {
  const { body } = await gql(operationTexts.desktopLogin, { u: 'ada', p: 'pw' });
  assert.equal(body.errors, undefined);
  assert.equal(body.data.desktopLogin.student.userName, 'ada');
  assert.match(body.data.desktopLogin.token, /^tok-/);
  const requests = await control('GET', 'requests');
  assert.equal(requests.length, 1);
  assert.equal(requests[0].operation, 'desktopLogin');
  assert.deepEqual(requests[0].variables, { u: 'ada', p: 'pw' });
  assert.deepEqual(await control('GET', 'failures'), []);
});

test('every operation text the desktop sends validates against the schema', () => {
  assert.equal(Object.keys(operationTexts).length, 16);
  for (const [name, text] of Object.entries(operationTexts)) {
    assert.deepEqual(validate(schema, parse(text)).map((e) => e.message), [], name);
  }
});

test('a centre owner runs every centre operation without a recorded failure', async () => {
  await control('POST', 'seed', {
    catalogue: [{ packId: 'p1', exam: 'jamb', subject: 'English', version: 'v2', questions: 1, years: '2019-2023', sizeBytes: 900 }],
    packs: [{
      packId: 'p1', exam: 'jamb', subject: 'English', version: 'v2', years: '2019-2023',
      questions: [{ id: 'q1', question: 'Q?', options: ['a', 'b'], examType: 'utme', examSubject: 'English', examYear: '2019', questionType: 'obj', isAI: false }],
    }],
    corrections: { r1: { questions: [{ id: 'q1', question: 'Q?', options: [], isCorrect: true, examSubject: 'English' }] } },
  });
  const reg = await gql(operationTexts.register, { i: { userName: 'owner', password: 'pw', firstName: 'O', lastName: 'W' } });
  const token = reg.body.data.register.token;
  const run = async (name, variables) => {
    const { body } = await gql(operationTexts[name], variables, token);
    assert.equal(body.errors, undefined, `${name}: ${JSON.stringify(body.errors)}`);
    return body.data[name];
  };
  assert.equal(await run('desktopCentre', {}), null);
  const centre = await run('desktopCentreCreate', { i: { name: 'N', state: 'S', phone: 'P' } });
  assert.equal(centre.ownerUsername, 'owner');
  assert.equal((await run('desktopCentreUpdate', { i: { name: 'N2', state: 'S', phone: 'P' } })).name, 'N2');
  const keys = crypto.generateKeyPairSync('ed25519');
  const answer = await run('desktopCheckIn', checkInVariables(deviceInput(keys, 'm1', '2026-01-05T08:30:00+00:00')));
  assert.equal(answer.kind, 'centre');
  assert.equal(answer.centre.device.deviceId, 'm1');
  assert.equal(answer.packs[0].packId, 'p1');
  assert.equal((await run('desktopCatalogue', { d: 'm1' })).length, 1);
  assert.equal((await run('desktopPack', { d: 'm1', p: 'p1' })).questions[0].id, 'q1');
  assert.equal((await run('getExamCorrections', { s: 'r1' })).questions[0].isCorrect, true);
  assert.equal((await run('desktopUsernameCheck', { u: 'kemi' })).available, true);
  assert.equal(await run('desktopCentreStop', { d: 'm1' }), true);
  assert.equal(await run('desktopPersonalStop', { d: 'm1' }), true);
  assert.equal((await run('requestPasswordReset', { e: 'nobody@example.com' })).success, false);
  assert.deepEqual(await control('GET', 'failures'), []);
});

test('seats are assigned, renamed and given website passwords', async () => {
  await control('POST', 'seed', {
    accounts: [{ userName: 'boss', kind: 'centre', token: 't2' }],
    centres: [{ ownerUsername: 'boss', seats: [{ id: 's1' }, { id: 's2' }] }],
  });
  const run = async (name, variables) => {
    const { body } = await gql(operationTexts[name], variables, 't2');
    assert.equal(body.errors, undefined, `${name}: ${JSON.stringify(body.errors)}`);
    return body.data[name];
  };
  const [seat] = await run('desktopSeatsAssign', { d: 'm9', r: [{ seatId: 's1', fullName: 'Kemi Ade', username: 'kemi' }] });
  assert.equal(seat.username, 'kemi');
  assert.equal(seat.className, null);
  assert.match(seat.websitePassword, /^pw-/);
  const check = await run('desktopUsernameCheck', { u: 'kemi' });
  assert.deepEqual([check.exists, check.hasActiveSeat, check.available], [true, true, false]);
  const request = await run('desktopSeatChangeRequest', { s: 's1', k: 'spelling', n: 'Kemi Adé', r: null });
  assert.equal(request.status, 'pending');
  const renewed = await run('desktopSeatWebsitePassword', { s: 's1' });
  assert.equal(renewed.spellingRequest.requestedName, 'Kemi Adé');
  assert.notEqual(renewed.websitePassword, seat.websitePassword);
  const { body } = await gql(operationTexts.desktopSeatWebsitePassword, { s: 'nope' }, 't2');
  assert.equal(body.errors[0].extensions.code, 'NOT_FOUND');
  assert.deepEqual(await control('GET', 'failures'), []);
});

test('an invalid operation text is refused and recorded as a failure', async () => {
  const { body } = await gql('query { desktopCentre { id colour } }', {}, 't1');
  assert.equal(body.errors[0].extensions.code, 'GRAPHQL_VALIDATION_FAILED');
  const failures = await control('GET', 'failures');
  assert.equal(failures[0].kind, 'validation');
  assert.match(failures[0].message, /colour/);
});

test('a missing token is refused with UNAUTHENTICATED', async () => {
  const { body } = await gql(operationTexts.desktopCentre, {});
  assert.equal(body.errors[0].extensions.code, 'UNAUTHENTICATED');
});

test('check-in verifies the signature and stores a resent result once', async () => {
  const keys = crypto.generateKeyPairSync('ed25519');
  const device = deviceInput(keys, 'machine-1', '2026-01-05T08:30:00.125+00:00');
  for (let n = 0; n < 2; n += 1) {
    const { body } = await gql(operationTexts.desktopCheckIn, checkInVariables(device), 't1');
    assert.equal(body.errors, undefined, JSON.stringify(body.errors));
    const answer = body.data.desktopCheckIn;
    assert.equal(answer.results[0].clientSessionId, 'sess-1');
    assert.equal(answer.usageAckSeq, 2);
    assert.equal(answer.usageChainOk, true);
  }
  assert.equal((await control('GET', 'results')).length, 1);
  assert.equal((await control('GET', 'usage')).length, 2);
  assert.deepEqual(await control('GET', 'failures'), []);

  const forged = { ...device, timestamp: '2026-01-05T08:31:00+00:00' };
  const { body } = await gql(operationTexts.desktopCheckIn, checkInVariables(forged), 't1');
  assert.equal(body.errors[0].extensions.code, 'BAD_DEVICE');
  assert.equal((await control('GET', 'failures'))[0].kind, 'device');
});

test('upload shapes the schema cannot see are recorded, the check-in still answered', async () => {
  const keys = crypto.generateKeyPairSync('ed25519');
  const variables = checkInVariables(deviceInput(keys, 'machine-3', '2026-01-05T08:30:00Z'));
  variables.i.results[0].seatId = null;
  variables.i.results[0].examMode = 'obj';
  const { body } = await gql(operationTexts.desktopCheckIn, variables, 't1');
  assert.equal(body.errors, undefined);
  const messages = (await control('GET', 'failures')).map((f) => `${f.kind}: ${f.message}`);
  assert.equal(messages.length, 4, messages.join('\n'));
  assert.match(messages.join('\n'), /\+00:00/);
  assert.match(messages.join('\n'), /seatId is null/);
  assert.match(messages.join('\n'), /examMode is sent/);
  assert.match(messages.join('\n'), /not in ascending order/);
});

test('scripted answers replace the normal one', async () => {
  await control('POST', 'script', [
    { operation: 'desktopCentre', action: { type: 'error', code: 'UNAUTHENTICATED', message: 'm', status: 401 } },
    { operation: '*', action: { type: 'html', status: 502 } },
  ]);
  const first = await gql(operationTexts.desktopCentre, {}, 't1');
  assert.equal(first.status, 401);
  assert.deepEqual(first.body.errors, [{ message: 'm', extensions: { code: 'UNAUTHENTICATED' } }]);
  const res = await fetch(`${base}/graphql`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ query: operationTexts.desktopCentre, variables: {} }),
  });
  assert.equal(res.status, 502);
  assert.match(await res.text(), /<html>/);
  assert.equal((await gql(operationTexts.desktopCentre, {}, 't1')).body.data.desktopCentre, null);
});

test('a processed then dropped check-in keeps its upload', async () => {
  await control('POST', 'script', { operation: 'desktopCheckIn', action: { type: 'close', process: true } });
  const keys = crypto.generateKeyPairSync('ed25519');
  const device = deviceInput(keys, 'machine-2', '2026-01-05T08:30:00+00:00');
  await assert.rejects(gql(operationTexts.desktopCheckIn, checkInVariables(device), 't1'));
  assert.equal((await control('GET', 'results')).length, 1);
});

test('a stalled answer is released by reset', async () => {
  await control('POST', 'script', { operation: '*', action: { type: 'stall' } });
  const pending = gql(operationTexts.desktopCentre, {}, 't1').then(() => 'answered', () => 'dropped');
  // Wait until the stalled request has been recorded, then release it.
  for (let n = 0; n < 100 && (await control('GET', 'requests')).length === 0; n += 1) {
    await new Promise((r) => { setTimeout(r, 10); });
  }
  await control('POST', 'reset');
  assert.equal(await pending, 'dropped');
});

test('a held answer is stored at once and sent only when released', async () => {
  await control('POST', 'reset');
  await control('POST', 'seed', { accounts: [{ userName: 'ada', token: 't1' }] });
  await control('POST', 'script', { operation: 'desktopCheckIn', action: { type: 'hold' } });
  const keys = crypto.generateKeyPairSync('ed25519');
  const device = deviceInput(keys, 'machine-3', '2026-01-05T08:30:00+00:00');
  let answered = false;
  const pending = gql(operationTexts.desktopCheckIn, checkInVariables(device), 't1').then((r) => {
    answered = true;
    return r;
  });
  for (let n = 0; n < 100 && (await control('GET', 'usage')).length === 0; n += 1) {
    await new Promise((r) => { setTimeout(r, 10); });
  }
  assert.equal((await control('GET', 'usage')).length, 2);
  assert.equal(answered, false);
  assert.deepEqual(await control('POST', 'release'), { ok: true, released: 1 });
  const { body } = await pending;
  assert.equal(body.data.desktopCheckIn.usageAckSeq, 2);
});

test('the server ends when its standard input closes', async () => {
  const { proc } = await startServer();
  proc.stdin.end();
  const [code] = await once(proc, 'exit');
  assert.equal(code, 0);
});
