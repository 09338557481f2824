'use strict';
// The personal student's road in the real window: first run, sign in, download a pack, write an
// exam with formulas and a picture (closing and reopening the window halfway), submit it, review
// it, find it in past results, send the results, and lock and unlock with the admin PIN.

const { test, before, after } = require('node:test');
const assert = require('node:assert');
const { WindowFixture, waitUntil } = require('./fixture');

const kStudent = { userName: 'ada', password: 'exam hall 7', firstName: 'Ada', lastName: 'Obi', email: 'ada@example.ng' };
const kPin = '4826';

function seed(pictureOrigin) {
  const question = (id, text, options, answer, more = {}) => ({
    id,
    question: text,
    options,
    answer,
    explanation: null,
    examType: 'jamb',
    examSubject: 'Mathematics',
    examYear: '2023',
    questionType: 'obj',
    imageUrl: null,
    isAI: false,
    ...more,
  });
  const questions = [
    question('m1', 'Solve for $x$: $x^2 - 5x + 6 = 0$', ['$x = 2$ or $x = 3$', '$x = 1$ or $x = 6$', '$x = -2$', '$x = 5$'], 'A'),
    question('m2', 'What is the area of the triangle in the picture?', ['6 cm²', '12 cm²', '24 cm²', '7 cm²'], 'A', {
      imageUrl: `${pictureOrigin}/triangle.svg`,
    }),
    question('m3', 'Evaluate $\\frac{3}{4} + \\frac{1}{8}$.', ['$\\frac{7}{8}$', '$1$', '$\\frac{1}{2}$', '$\\frac{4}{12}$'], 'A'),
  ];
  return {
    accounts: [{ ...kStudent, kind: 'personal', id: 'student-ada' }],
    catalogue: [
      { packId: 'jamb:Mathematics', exam: 'jamb', subject: 'Mathematics', version: 'v1', questions: 3, years: '2023', sizeBytes: 2048 },
    ],
    packs: [{ packId: 'jamb:Mathematics', exam: 'jamb', subject: 'Mathematics', version: 'v1', years: '2023', questions }],
  };
}

const fixture = new WindowFixture();
before(async () => {
  await fixture.start();
  await fixture.control('seed', seed(fixture.pictureOrigin));
});
after(async () => fixture.stop());

/** Answers the shown question with option A and says what it showed. */
async function answerShown(w) {
  await w.until('the question', 'return document.querySelector(".question-text") !== null;');
  const seen = await w.until(
    'the question drawn',
    `const img = document.querySelector("img.question-image");
     if (img && !(img.complete && img.naturalWidth > 0)) return null;
     return { text: document.querySelector(".question-text").innerText, formula: !!document.querySelector(".question-text .katex"),
              picture: !!img, src: img ? img.src : null };`,
  );
  await w.keys('a');
  await w.until('the answer chosen', 'return document.querySelector(".option.chosen") !== null;');
  return seen;
}

test('a personal student practises, sends results and locks the window', async () => {
  let w = await fixture.open();
  await fixture.step(w, 'first-run', async () => {
    await w.waitForText('Welcome to Zelto');
    await w.close();
  });
  fixture.pointAtFakeService();

  w = await fixture.open();
  await fixture.step(w, 'sign-in', async () => {
    await w.click('button.choice-card', 'Personal practice');
    await w.type('input[name=username]', kStudent.userName);
    await w.type('input[name=password]', kStudent.password);
    await w.click('button[type=submit]', 'Sign in');
    await w.waitForText('Welcome, Ada');
  });

  await fixture.step(w, 'download', async () => {
    await w.click('.sidebar-nav a', 'Packs');
    await w.click('tr[data-pack="jamb:Mathematics"] button', 'Download');
    await w.waitForText('On this computer', 'tr[data-pack="jamb:Mathematics"]');
  });

  const seen = [];
  await fixture.step(w, 'exam-first-half', async () => {
    await w.click('.sidebar-nav a', 'Start an exam');
    await w.click('label.choice', 'Mathematics');
    await w.click('button[type=submit]', 'Start exam');
    seen.push(await answerShown(w));
    await w.keys('n');
    seen.push(await answerShown(w));
    await w.waitForText('2 of 3 answered');
    // The count shows the choices at once; close only once the page no longer says one is not
    // saved yet, as a student who sees that would.
    await w.until('the answers saved', 'return document.querySelector("[data-testid=unsaved]") === null;');
    await w.close();
  });

  w = await fixture.open();
  await fixture.step(w, 'exam-resumed', async () => {
    await w.waitForText('An exam is still open');
    await w.waitForText('2 of 3 answered');
    await w.click('button', 'Go on with the exam');
    await w.waitForText('Question 2 of 3');
    await w.keys('n');
    seen.push(await answerShown(w));
    await w.waitForText('3 of 3 answered');
    await fixture.shoot(w, 'exam');
    assert.ok(seen.some((q) => q.formula), 'a question shows a formula');
    const picture = seen.find((q) => q.picture);
    assert.ok(picture, 'a question shows its picture');
    assert.match(picture.src, /^http:\/\/127\.0\.0\.1:\d+\/assets\//);
    await w.click('button', 'Submit');
    await w.waitForText('You answered 3 of 3 questions');
    await w.click('.dialog button', 'Submit now');
    await w.waitForText('3 right · 0 wrong · 0 not answered');
    await w.waitForText('Keep practising.');
    await fixture.shoot(w, 'result');
  });

  await fixture.step(w, 'past-results', async () => {
    await w.click('.sidebar-nav a', 'Past results');
    await w.waitForText('of 100', '[data-testid=results]');
    await w.waitForText('Waiting', '[data-testid=results]');
    await w.click('[data-testid=results] td a');
    await w.waitForText('Corrections');
  });

  await fixture.step(w, 'send-results', async () => {
    await w.click('.sidebar-nav a', 'Account');
    await w.waitForText('1 result waiting', '[data-testid=results-waiting]');
    await w.click('button', 'Send now');
    await w.waitForText('1 result sent.');
    await waitUntil('the result at the service', async () => (await fixture.control('results')).length === 1);
  });

  await fixture.step(w, 'lock', async () => {
    await w.click('.sidebar-nav a', 'Admin lock');
    await w.type('input[name=pin]', kPin);
    await w.type('input[name=again]', kPin);
    await w.click('button[type=submit]', 'Set PIN');
    await w.waitForText('The lock is on.');
    await w.click('.sidebar button', 'Lock now');
    await w.waitFor('[data-testid=lock-screen]');
    await w.keys('1111');
    await w.waitForText('That PIN is not right.');
    await w.keys(kPin);
    await w.waitFor('[data-testid=settings]');
    await w.close();
  });
});
