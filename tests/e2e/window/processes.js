'use strict';
// What the window costs the computer, read from /proc: the program and every process it started
// (WebKit's web and network processes), their processor time and their private memory.

const { execFileSync } = require('node:child_process');
const { readdirSync, readFileSync, realpathSync } = require('node:fs');

const kTicksPerSecond = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).trim());

function readOr(path, fallback) {
  try {
    return readFileSync(path, 'utf8');
  } catch {
    return fallback;
  }
}

/** Fields of /proc/{pid}/stat after the command name (field 3 is index 0). */
function statFields(pid) {
  const text = readOr(`/proc/${pid}/stat`, '');
  return text.slice(text.lastIndexOf(')') + 2).split(' ');
}

/** The program's process (run from `program`, with HOME={home}) and all its descendants. */
function programTree(program, home) {
  const exe = realpathSync(program);
  const mark = `HOME=${home}`;
  const parents = new Map();
  let root = null;
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    const pid = Number(name);
    const fields = statFields(pid);
    if (fields.length < 2) continue;
    parents.set(pid, Number(fields[1]));
    let image = '';
    try {
      image = realpathSync(`/proc/${pid}/exe`);
    } catch {
      continue;
    }
    if (image === exe && readOr(`/proc/${pid}/environ`, '').split('\0').includes(mark)) root = pid;
  }
  if (root === null) throw new Error(`no running ${program} with ${mark}`);
  const tree = [root];
  for (let i = 0; i < tree.length; i++) {
    for (const [pid, parent] of parents) if (parent === tree[i]) tree.push(pid);
  }
  return tree;
}

function commandName(pid) {
  return readOr(`/proc/${pid}/comm`, '?').trim();
}

/** Seconds of processor time (user and system) each process has used so far. */
function cpuSeconds(pids) {
  return new Map(pids.map((pid) => {
    const f = statFields(pid);
    return [pid, (Number(f[11] ?? 0) + Number(f[12] ?? 0)) / kTicksPerSecond];
  }));
}

/** Private (clean and dirty) and resident memory of each process, in kB. */
function memoryKb(pids) {
  return new Map(pids.map((pid) => {
    const rollup = readOr(`/proc/${pid}/smaps_rollup`, '');
    const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(rollup)?.[1] ?? 0);
    return [pid, { private: field('Private_Clean') + field('Private_Dirty'), rss: field('Rss') }];
  }));
}

module.exports = { programTree, commandName, cpuSeconds, memoryKb };
