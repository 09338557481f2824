'use strict';
// The centre operator's exam day in the real window: the owner's account is created, the centre
// set up and its join address read; seats are given and their slips saved; two learners sign
// in from chromium with the slips' PINs and write; the live board shows both and ending one
// exam reaches that learner's browser; the centre stops and starts again under the other, who is
// told so and goes on after signing in again; a competition is made, started, written and ranked; the
// results export as a CSV whose rows are the finished sessions.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const { existsSync, mkdirSync, readFileSync, writeFileSync } = require('node:fs');
const { join } = require('node:path');
const { chromium } = require('playwright-core');
const { kSubject, kPackId, mathsPack } = require('./maths-pack');
const { WindowFixture, waitUntil } = require('./fixture');
const { cancelPrintDialog, printThroughDialog, saveThroughDialog, tooltipAt } = require('./save-dialog');

const kOwner = { userName: 'ngozi.okafor', password: 'exam day 2026', firstName: 'Ngozi', lastName: 'Okafor' };
const kLearners = [
  { fullName: 'Tunde Bello', username: 'tunde.bello' },
  { fullName: 'Adaeze Eze', username: 'adaeze.eze' },
];

const { pack: kPack, catalogue: kCatalogue } = mathsPack(3);
/** A phone's screen, as learners at a centre mostly have. */
const kPhone = { viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true };
const kPhoneShots = join(__dirname, 'results');
const kEndedWithExam = 'The centre ended your sign-in. Sign in again to see your exam.';

let fixture;
let session;
let browser;

before(async () => {
  fixture = new WindowFixture();
  // A print to file lands in the documents folder, here one of the test's own.
  mkdirSync(join(fixture.home, 'Documents'));
  mkdirSync(join(fixture.home, 'config'), { recursive: true });
  writeFileSync(join(fixture.home, 'config', 'user-dirs.dirs'), 'XDG_DOCUMENTS_DIR="$HOME/Documents"\n');
  await fixture.start();
  await fixture.control('seed', { catalogue: kCatalogue, packs: [kPack] });
  session = await fixture.openOnService();
  const path = execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();
  browser = await chromium.launch({ executablePath: path, headless: true });
});

after(async () => {
  await browser?.close();
  await session?.close().catch(() => undefined);
  await fixture?.stop();
});

/** Clicks the first shown `selector` whose text contains `text`. */
function clickIn(selector, text) {
  return session.until(
    `${selector} with "${text}"`,
    `const e = [...document.querySelectorAll(arguments[0])].find((x) => !x.disabled && x.getClientRects().length > 0 && x.innerText.includes(arguments[1]));
     if (!e) return false; e.click(); return true;`,
    { args: [selector, text] },
  );
}

/** Clicks the first shown, enabled `selector` whose trimmed text is `text`. */
function click(selector, text) {
  return session.until(
    `${selector} "${text}"`,
    `const e = [...document.querySelectorAll(arguments[0])].find((x) => !x.disabled && x.getClientRects().length > 0 && x.innerText.trim() === arguments[1]);
     if (!e) return false; e.click(); return true;`,
    { args: [selector, text] },
  );
}

/** Types into a field as the page sees typing: its value, then an input event. */
function type(selector, value) {
  return session.until(
    selector,
    `const e = document.querySelector(arguments[0]); if (!e || e.disabled) return false;
     const proto = e instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
     Object.getOwnPropertyDescriptor(proto, 'value').set.call(e, arguments[1]);
     e.dispatchEvent(new Event('input', { bubbles: true }));
     return true;`,
    { args: [selector, value] },
  );
}

function go(path) {
  return session.run('location.hash = arguments[0]; return true;', `#${path}`);
}

function step(name, run) {
  return fixture.step(session, name, run);
}

async function typePin(page, pin) {
  for (const digit of pin) await page.getByRole('button', { name: digit, exact: true }).click();
}

/** Saves what a learner's phone shows in results/. */
async function phoneShot(page, name) {
  mkdirSync(kPhoneShots, { recursive: true });
  await page.screenshot({ path: join(kPhoneShots, `${name}.png`) });
}

async function answerAll(page, count) {
  for (let i = 0; i < count; i++) {
    await page.getByText(`Question ${i + 1} of ${count}`, { exact: false }).waitFor();
    await page.getByRole('radio').first().click();
    await page.getByText(`${i + 1} of ${count} answered`).waitFor();
    if (i + 1 < count) await page.getByRole('button', { name: /Next/ }).click();
  }
  await page.getByRole('button', { name: 'Submit', exact: true }).click();
  await page.getByRole('dialog').getByRole('button', { name: 'Submit now' }).click();
  const score = page.getByTestId('score');
  await score.waitFor();
  return score.innerText();
}

test("a centre's exam day in the real window", async () => {
  await step('create the centre account', async () => {
    await clickIn('button', 'School centre');
    await click('button[role="tab"]', 'Create a centre account');
    for (const [name, value] of Object.entries({ ...kOwner, again: kOwner.password })) {
      await type(`[data-testid="centre-create"] input[name="${name}"]`, value);
    }
    await click('button[type="submit"]', 'Create the account');
    await session.waitFor('[data-testid="centre-setup"]');
  });

  // The school's seats, as the service holds them for the account's centre.
  await fixture.control('seed', {
    centres: [{ ownerUsername: kOwner.userName, name: 'Unity', state: 'Lagos', phone: '08000000000', seats: [{}, {}, {}, {}] }],
  });

  let joinAddress;
  await step('set the centre up', async () => {
    await type('input[name="name"]', 'Unity School');
    await type('input[name="state"]', 'Lagos');
    await type('input[name="phone"]', '08012345678');
    await click('button[type="submit"]', 'Set up the centre');
    await session.waitFor('[data-testid="join-qr"]');
    joinAddress = await session.until('the join address', 'return document.querySelector("[data-testid=join-address]")?.innerText;');
    assert.match(joinAddress, /^http:\/\/[0-9.]+:\d+$/);
    await fixture.shoot(session, 'centre-network');
  });

  await step('download the pack', async () => {
    await go('/packs');
    await clickIn('[data-testid="packs"] tr, [data-testid="packs"] li, [data-testid="packs"] .card', kSubject);
    await clickIn('button', 'Download');
    await session.until('the pack', `return [...document.querySelectorAll('button')].some((b) => b.innerText.trim() === 'Remove');`, { timeoutMs: 60_000 });
  });

  const slips = [];
  const slipsFile = join(fixture.home, 'seat-slips.txt');
  await step('give seats and save the slips', async () => {
    await go('/centre/seats');
    await click('button', 'Fetch the seats from Zelto');
    await session.until('four seats', 'return document.querySelectorAll("[data-testid=seat-row]").length === 4;');
    await click('button', 'Give seats to learners');
    await type('textarea[name="learners"]', kLearners.map((l) => `${l.fullName}, ${l.username}`).join('\n'));
    await click('button', 'Read the list');
    await click('button', 'Check usernames');
    await session.until('both checked', `return [...document.querySelectorAll('[data-testid=assign-check]')].filter((c) => c.innerText === 'New account').length === 2;`);
    await click('button', 'Give 2 seats');
    await session.waitFor('[data-testid="slips"]');
    const read = await session.run(
      `return [...document.querySelectorAll('[data-testid=slip]')].map((s) => ({ text: s.innerText, pin: s.querySelector('.slip-pin').innerText.trim() }));`,
    );
    for (const learner of kLearners) {
      const slip = read.find((s) => s.text.includes(learner.username));
      assert.ok(slip, `a slip for ${learner.username}`);
      assert.match(slip.pin, /^\d{4}$/);
      slips.push({ ...learner, pin: slip.pin });
    }
    await fixture.shoot(session, 'centre-slips');
    // A print cancelled in the print dialog lets nothing go and asks nothing; a print asks only
    // once its dialog closed, and "No" keeps them.
    const doneDisabled = () =>
      session.run(`return [...document.querySelectorAll('[data-testid=slips] button')].find((b) => b.innerText.trim() === 'Done').disabled;`);
    const asked = () => session.run(`return document.querySelector('[data-testid=slips]').innerText.includes('Did the slips print?');`);
    await cancelPrintDialog(() => click('button', 'Print'), async () => assert.equal(await asked(), false));
    await session.waitForText('The print was cancelled.');
    await fixture.shoot(session, 'centre-slips-print-cancelled');
    assert.equal(await asked(), false);
    assert.equal(await doneDisabled(), true);
    await printThroughDialog(() => click('button', 'Print'), async () => assert.equal(await asked(), false));
    await session.waitForText('Did the slips print?');
    const printed = join(fixture.home, 'Documents', 'output.pdf');
    await waitUntil('the printed file', async () => existsSync(printed));
    await click('button', 'No');
    assert.equal(await doneDisabled(), true);
    await saveThroughDialog(() => click('button', 'Save as a text file'), slipsFile, () => existsSync(slipsFile));
    // The file is there from its first byte; the page says so once it is written whole.
    await session.waitForText('The slips are saved.');
    const saved = readFileSync(slipsFile, 'utf8');
    for (const s of slips) assert.ok(saved.includes(`  Username: ${s.username}\n  PIN: ${s.pin}`), saved);
    await click('button', 'Done');
    await session.until('the slips closed', 'return document.querySelector("[data-testid=slips]") === null;');
  });

  const phones = [];
  await step('two learners sign in and start writing', async () => {
    for (const learner of slips) {
      const page = await (await browser.newContext(kPhone)).newPage();
      try {
        await page.goto(`${joinAddress}/`);
        await page.getByLabel('Username').fill(learner.username);
        await typePin(page, learner.pin);
        await page.waitForURL(/\/learn$/);
        await page.getByRole('link', { name: 'Start practice' }).click();
        await page.getByLabel(kSubject).check();
        await page.getByRole('button', { name: 'Start exam' }).click();
        await page.getByText('Question 1 of 3', { exact: false }).waitFor();
      } catch (err) {
        // The window's own picture cannot tell what the phone was showing.
        await phoneShot(page, `failed-phone-${learner.username}`);
        throw err;
      }
      phones.push(page);
    }
  });

  await step('the live board shows both; ending one exam signs that learner out', async () => {
    await go('/centre/live');
    await session.waitForText('2 signed in · 2 writing', '[data-testid=live-summary]');
    await fixture.shoot(session, 'centre-live');
    // A learner's name, which the table may cut, is whole in the tooltip over it.
    const name = await session.run(
      `const b = [...document.querySelectorAll('[data-testid=live-row] .live-name')].find((e) => e.innerText === arguments[0]);
       const r = b.getBoundingClientRect();
       return { x: Math.round(r.left + 8), y: Math.round(r.top + r.height / 2), title: b.closest('td').title };`,
      slips[1].fullName,
    );
    assert.equal(name.title, `${slips[1].fullName}\n${slips[1].username}`);
    await tooltipAt('Zelto', name.x, name.y);
    await session.until(
      'End exam on the first learner',
      `const row = [...document.querySelectorAll('[data-testid=live-row]')].find((r) => r.innerText.includes(arguments[0]));
       const b = row && [...row.querySelectorAll('button')].find((x) => x.innerText.trim() === 'End exam'); if (!b) return false; b.click(); return true;`,
      { args: [slips[0].fullName] },
    );
    await click('[role=dialog] button', 'End the exam');
    await session.waitForText(`${slips[0].fullName} is signed out and their exam is submitted.`);
    await session.waitForText('1 signed in · 1 writing', '[data-testid=live-summary]');
    // The ended learner's next step finds the sign-in page, which says only that the centre ended
    // the sign-in; signing in again tells that the exam was submitted, with its score. On a slow
    // run the page's heartbeat may have found it first, so the answer is tried without waiting for
    // a question to be there.
    const ended = phones[0];
    await ended.evaluate(() => document.querySelector('[role=radio], input[type=radio]')?.click());
    await ended.waitForURL('**/learn/sign-in');
    await ended.getByTestId('signed-out').getByText(kEndedWithExam, { exact: true }).waitFor();
    await phoneShot(ended, 'phone-ended-by-teacher');
    await typePin(ended, slips[0].pin);
    await ended.waitForURL(/\/learn$/);
    const told = ended.getByTestId('finished-while-away');
    await told.getByText('was submitted', { exact: false }).waitFor();
    assert.match(await told.innerText(), /has been submitted with the answers the centre saved\. You scored \d+ of \d+\./);
    await phoneShot(ended, 'phone-submitted-after-sign-in');
  });

  await step('the centre stops and starts again: the phone says it is out of reach, then that the sign-in ended', async () => {
    const phone = phones[1];
    await phone.getByText('Question 1 of 3', { exact: false }).waitFor();
    await session.close();
    session = null;
    await phone.getByRole('radio').first().click();
    const unsaved = phone.getByTestId('unsaved');
    await unsaved.getByText("Can't reach the centre computer.", { exact: false }).waitFor();
    await unsaved.getByText('Your answers are sent when it answers again.', { exact: false }).waitFor();
    await phoneShot(phone, 'phone-centre-down');
    session = await fixture.open();
    // The centre forgot the sign-in: the answer sent again is refused, and that is what shows.
    await phone.waitForURL('**/learn/sign-in');
    await phone.getByTestId('signed-out').getByText(kEndedWithExam, { exact: true }).waitFor();
    assert.equal(await phone.getByText("Can't reach the centre computer", { exact: false }).count(), 0);
    await phoneShot(phone, 'phone-after-restart');
    await typePin(phone, slips[1].pin);
    await phone.waitForURL(/\/learn$/);
    await phone.getByTestId('open-exam').getByRole('link', { name: 'Continue exam' }).click();
    // The answer kept on the phone went once the learner was signed in again.
    await phone.getByText('1 of 3 answered').waitFor();
    await phone.getByTestId('unsaved').waitFor({ state: 'detached' });
  });

  let practiceScore;
  await step('the other learner finishes the practice exam', async () => {
    practiceScore = await answerAll(phones[1], 3);
  });

  await step('a competition is made and started', async () => {
    await go('/centre/competitions');
    await click('button', 'New competition');
    await type('[data-testid=competition-create] input[name="name"]', 'Mock 1');
    await clickIn('[data-testid=competition-create] label', kSubject);
    await click('button[type="submit"]', 'Make the competition');
    await session.waitFor('[data-testid=competition]');
    await click('[data-testid=competition] button', 'Start');
    await click('[role=dialog] button', 'Start');
    await session.waitForText('Open', '[data-testid=competition-status]');
  });

  await step('the learner writes the competition and the leaderboard ranks them', async () => {
    const phone = phones[1];
    await phone.goto(`${joinAddress}/learn`);
    await phone.getByTestId('competitions').getByRole('button', { name: 'Start' }).click();
    await phone.getByRole('dialog').getByRole('button', { name: 'Start' }).click();
    await answerAll(phone, 3);
    await go('/centre/competitions');
    await click('[data-testid=competition] button', 'Leaderboard');
    await session.until(
      'the learner ranked first',
      `const row = document.querySelector('[data-testid=board-row]'); return row && row.innerText.startsWith('1') && row.innerText.includes(arguments[0]);`,
      { args: [slips[1].fullName] },
    );
    await fixture.shoot(session, 'centre-board');
  });

  await step('the results export as CSV rows of the finished sessions', async () => {
    await go('/centre/results');
    await session.until('three results', 'return document.querySelectorAll("[data-testid=result-row]").length === 3;');
    const csvFile = join(fixture.home, 'results.csv');
    await saveThroughDialog(() => click('button', 'Export CSV'), csvFile, () => existsSync(csvFile));
    await session.waitForText('3 results saved as CSV.');
    const lines = readFileSync(csvFile, 'utf8').split('\r\n').filter(Boolean);
    assert.equal(lines[0], 'Date,Learner,Username,Exam,Year,Subjects,Score,Out of,Minutes,Competition,Sent to Zelto');
    const rows = lines.slice(1).map((l) => l.split(','));
    assert.deepEqual(rows.map((r) => [r[1], r[2], r[9]]).sort(), [
      [slips[0].fullName, slips[0].username, ''],
      [slips[1].fullName, slips[1].username, ''],
      [slips[1].fullName, slips[1].username, 'Mock 1'],
    ].sort());
    const practice = rows.find((r) => r[2] === slips[1].username && r[9] === '');
    assert.ok(practiceScore.includes(practice[6]), `${practiceScore} shows ${practice[6]}`);
  });
});
