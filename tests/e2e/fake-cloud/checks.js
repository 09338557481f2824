'use strict';
// Checks of what the desktop sends that a schema cannot express: which keys are
// present, null versus left out, key order. A real service would accept these
// requests anyway, so problems are only recorded for the tests to see.
const { timestampProblem } = require('./device');

const kExamKinds = ['jamb', 'waec', 'ai'];

function isObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

function checkKeyOrder(value, path, problems) {
  if (Array.isArray(value)) {
    value.forEach((v, i) => checkKeyOrder(v, `${path}[${i}]`, problems));
  } else if (isObject(value)) {
    const keys = Object.keys(value);
    const sorted = [...keys].sort((a, b) => Buffer.compare(Buffer.from(a), Buffer.from(b)));
    if (keys.join('\n') !== sorted.join('\n')) {
      problems.push(`${path}: keys not in ascending order (${keys.join(', ')})`);
    }
    for (const k of keys) checkKeyOrder(value[k], `${path}.${k}`, problems);
  }
}

function checkLeftOutNotNull(record, keys, path, problems) {
  for (const k of keys) {
    if (k in record && record[k] === null) problems.push(`${path}.${k} is null; it must be left out when absent`);
  }
}

// The variables object must hold exactly the declared variables, nullable ones included.
function checkVariables(declared, variables) {
  const problems = [];
  if (!isObject(variables)) {
    problems.push(`variables must be a JSON object, got ${variables === undefined ? 'nothing' : JSON.stringify(variables)}`);
    return problems;
  }
  for (const name of declared) {
    if (!(name in variables)) problems.push(`variable ${name} is declared but not sent`);
  }
  for (const name of Object.keys(variables)) {
    if (!declared.includes(name)) problems.push(`variable ${name} is sent but not declared`);
  }
  return problems;
}

function checkCheckInInput(input) {
  const problems = [];
  if (!isObject(input)) return problems; // graphql-js reports this one
  checkKeyOrder(input, 'i', problems);
  const device = input.device;
  if (isObject(device)) {
    if (device.platform !== 'windows') problems.push(`i.device.platform is "${device.platform}", not "windows"`);
    const p = timestampProblem(device.timestamp);
    if (p) problems.push(`i.device: ${p}`);
  }
  const usage = Array.isArray(input.usage) ? input.usage : [];
  if (usage.length > 2000) problems.push(`i.usage holds ${usage.length} entries, more than 2000`);
  usage.forEach((e, n) => {
    if (!isObject(e)) return;
    for (const k of ['seatId', 'data']) {
      if (!(k in e)) problems.push(`i.usage[${n}].${k} is left out; it must be written, as null when absent`);
    }
    if (n > 0 && isObject(usage[n - 1]) && !(usage[n - 1].seq < e.seq)) {
      problems.push(`i.usage[${n}]: seq ${e.seq} does not follow ${usage[n - 1].seq}`);
    }
  });
  const results = Array.isArray(input.results) ? input.results : [];
  if (results.length > 100) problems.push(`i.results holds ${results.length} results, more than 100`);
  results.forEach((r, n) => {
    if (!isObject(r)) return;
    const path = `i.results[${n}]`;
    checkLeftOutNotNull(r, ['seatId', 'year', 'examMode'], path, problems);
    if (!kExamKinds.includes(r.exam)) problems.push(`${path}.exam is "${r.exam}", not one of jamb, waec, ai`);
    if (r.exam === 'waec') {
      if (!['full', 'obj'].includes(r.examMode)) problems.push(`${path}.examMode must be "full" or "obj" for waec`);
    } else if ('examMode' in r) {
      problems.push(`${path}.examMode is sent for exam "${r.exam}"; only waec has one`);
    }
  });
  if (Array.isArray(input.packs) && input.packs.length > 0) problems.push('i.packs is not empty');
  return problems;
}

function checkSeatRows(rows) {
  const problems = [];
  (Array.isArray(rows) ? rows : []).forEach((r, n) => {
    if (isObject(r)) checkLeftOutNotNull(r, ['className', 'seatCode'], `r[${n}]`, problems);
  });
  return problems;
}

// Problems specific to one operation, given the variables exactly as sent.
function checkOperationInput(operation, variables) {
  if (!isObject(variables)) return [];
  if (operation === 'desktopCheckIn') return checkCheckInInput(variables.i);
  if (operation === 'desktopSeatsAssign') return checkSeatRows(variables.r);
  return [];
}

module.exports = { checkVariables, checkOperationInput };
