'use strict';
// A JAMB Mathematics pack as the fake service offers it: the pack with `count` questions
// ("What is n + n?", answer A) and its catalogue entry.

const kSubject = 'Mathematics';
const kPackId = 'jamb:Mathematics';

function question(n) {
  return {
    id: `m${n}`,
    question: `What is ${n} + ${n}?`,
    options: [`${n + n}`, `${n + n + 1}`, `${n}`, '0'],
    answer: 'A',
    explanation: null,
    examType: 'utme',
    examSubject: kSubject,
    examYear: '2019',
    questionType: 'obj',
    imageUrl: null,
    isAI: false,
  };
}

function mathsPack(count) {
  const questions = Array.from({ length: count }, (_, i) => question(i + 1));
  return {
    pack: { packId: kPackId, exam: 'jamb', subject: kSubject, version: 'v1', years: '2019', questions },
    catalogue: [{ packId: kPackId, exam: 'jamb', subject: kSubject, version: 'v1', questions: count, years: '2019', sizeBytes: 4096 }],
  };
}

module.exports = { kSubject, kPackId, mathsPack };
