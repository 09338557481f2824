'use strict';
// Keys in the real window's exam player: a letter typed at once after N (in the same burst of
// key events) answers the question N moves to, never the one before it, ten times out of ten.
// Only the real window shows this: the page draws the next question while more keys arrive.

const { test, before, after } = require('node:test');
const assert = require('node:assert');
const { WindowFixture } = require('./fixture');

const kStudent = { userName: 'bola', password: 'keys all day', firstName: 'Bola', lastName: 'Ade', email: 'bola@example.ng' };
const kTries = 10;
const kLetters = ['a', 'b', 'c', 'd'];

function seed() {
  // Two questions a try: the one N leaves (never answered) and the one it lands on.
  const questions = Array.from({ length: 2 * kTries + 1 }, (_, i) => ({
    id: `k${i + 1}`,
    question: `Which letter comes first? (${i + 1})`,
    options: ['First', 'Second', 'Third', 'Fourth'],
    answer: 'A',
    explanation: null,
    examType: 'jamb',
    examSubject: 'Biology',
    examYear: '2022',
    questionType: 'obj',
    imageUrl: null,
    isAI: false,
  }));
  return {
    accounts: [{ ...kStudent, kind: 'personal', id: 'student-bola' }],
    catalogue: [
      { packId: 'jamb:Biology', exam: 'jamb', subject: 'Biology', version: 'v1', questions: questions.length, years: '2022', sizeBytes: 2048 },
    ],
    packs: [{ packId: 'jamb:Biology', exam: 'jamb', subject: 'Biology', version: 'v1', years: '2022', questions }],
  };
}

const fixture = new WindowFixture();
before(async () => {
  await fixture.start();
  await fixture.control('seed', seed());
});
after(async () => fixture.stop());

/** The shown question's number, its chosen letter, and the numbers of the answered questions. */
const kReadExam = `
  const number = (cell) => Number(/\\d+/.exec(cell.getAttribute("aria-label"))[0]);
  const cells = [...document.querySelectorAll("button.cell")];
  const shown = cells.find((c) => c.classList.contains("current"));
  const chosen = document.querySelector(".option.chosen .letter");
  const answered = cells.filter((c) => c.classList.contains("answered")).map(number);
  return shown ? { shown: number(shown), chosen: chosen ? chosen.innerText.trim().toLowerCase() : null, answered } : null;`;

test('a letter typed right after N answers the question shown', async () => {
  let w = await fixture.open();
  await w.waitForText('Welcome to Zelto');
  await w.close();
  fixture.pointAtFakeService();

  w = await fixture.open();
  await fixture.step(w, 'keys-set-up', async () => {
    await w.click('button.choice-card', 'Personal practice');
    await w.type('input[name=username]', kStudent.userName);
    await w.type('input[name=password]', kStudent.password);
    await w.click('button[type=submit]', 'Sign in');
    await w.waitForText('Welcome, Bola');
    await w.click('.sidebar-nav a', 'Packs');
    await w.click('tr[data-pack="jamb:Biology"] button', 'Download');
    await w.waitForText('On this computer', 'tr[data-pack="jamb:Biology"]');
    await w.click('.sidebar-nav a', 'Start an exam');
    await w.click('label.choice', 'Biology');
    await w.click('button[type=submit]', 'Start exam');
    await w.waitForText('Question 1 of');
  });

  const expected = [];
  let right = 0;
  await fixture.step(w, 'keys-after-n', async () => {
    for (let i = 0; i < kTries; i += 1) {
      const from = 2 * i + 1;
      const letter = kLetters[i % kLetters.length];
      await w.until(`question ${from} shown`, `const r = (() => {${kReadExam}})(); return r && r.shown === ${from} ? r : null;`);
      await w.keys(`n${letter}`);
      expected.push(from + 1);
      const seen = await w.until(
        `question ${from + 1} answered with ${letter}, and no other`,
        `const r = (() => {${kReadExam}})(); return r && r.answered.length === ${expected.length} ? r : null;`,
      );
      if (seen.shown === from + 1 && seen.chosen === letter && seen.answered.join() === expected.join()) right += 1;
      // On to the next unanswered question, without answering it.
      await w.keys('n');
    }
  });
  await fixture.shoot(w, 'keys-after-n');
  assert.strictEqual(right, kTries, `${right} of ${kTries} letters answered the question shown`);
});
