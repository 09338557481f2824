'use strict';
// The exact operation texts the desktop program sends, keyed by root field.
// The fake accepts any text the schema validates, but records a failure when a
// text differs from the one the program is meant to send.

function nested(name, fields) {
  return `${name} { ${fields} }`;
}

const studentFields = 'id userName firstName lastName email';
const packFields = 'packId exam subject version questions years sizeBytes';
const deviceFields = 'deviceId machineLabel platform lastCheckInAt';
const seatFields = [
  'id number studentId username fullName className assignedAt assignedBy leftAt',
  nested('spellingRequest', 'id seatId kind requestedName reason status createdAt decidedAt'),
  'lastPracticeAt practices websitePassword',
].join(' ');
const centreSelection = [
  'id name state phone ownerUsername createdAt pausedAt',
  nested('device', deviceFields),
  nested('seats', seatFields),
].join(' ');
const checkInSelection = [
  'serverTime kind',
  nested('student', studentFields),
  nested('centre', centreSelection),
  nested('packs', packFields),
  nested('results', 'clientSessionId serverSessionId'),
  nested('theoryMarks', `clientSessionId questionId score reason isCorrect ${nested('subjectScores', 'subject score')}`),
  nested('otherResults', `id at exam year ${nested('subjects', 'name score right total')} total outOf minutes correct wrong unanswered theoryPending origin`),
  'usageAckSeq usageChainOk',
].join(' ');

const operationTexts = {
  desktopLogin: `mutation($u: String!, $p: String!) { desktopLogin(userName: $u, password: $p) { token student { ${studentFields} } } }`,
  register: `mutation($i: RegisterInput!) { register(input: $i) { token student { ${studentFields} } } }`,
  requestPasswordReset: 'mutation($e: String!) { requestPasswordReset(email: $e) { success } }',
  getExamCorrections: 'query($s: String!) { getExamCorrections(sessionId: $s) { questions { id question options correctAnswer userAnswer isCorrect explanation examSubject imageUrl questionType score reason } } }',
  desktopCheckIn: `mutation($i: DesktopCheckInInput!) { desktopCheckIn(input: $i) { ${checkInSelection} } }`,
  desktopCatalogue: `query($d: String!) { desktopCatalogue(deviceId: $d) { ${packFields} } }`,
  desktopPack: 'query($d: String!, $p: String!) { desktopPack(deviceId: $d, packId: $p) { packId exam subject version years questions { id question options answer explanation examType examSubject examYear questionType imageUrl isAI } } }',
  desktopCentre: `query { desktopCentre { ${centreSelection} } }`,
  desktopCentreCreate: `mutation($i: CentreInput!) { desktopCentreCreate(input: $i) { ${centreSelection} } }`,
  desktopCentreUpdate: `mutation($i: CentreInput!) { desktopCentreUpdate(input: $i) { ${centreSelection} } }`,
  desktopCentreStop: 'mutation($d: String!) { desktopCentreStop(deviceId: $d) }',
  desktopPersonalStop: 'mutation($d: String!) { desktopPersonalStop(deviceId: $d) }',
  desktopSeatsAssign: `mutation($d: String!, $r: [SeatAssignInput!]!) { desktopSeatsAssign(deviceId: $d, rows: $r) { ${seatFields} } }`,
  desktopUsernameCheck: 'query($u: String!) { desktopUsernameCheck(username: $u) { available exists fullName hasActiveSeat problem } }',
  desktopSeatChangeRequest: 'mutation($s: String!, $k: String!, $n: String, $r: String) { desktopSeatChangeRequest(seatId: $s, kind: $k, requestedName: $n, reason: $r) { id seatId kind requestedName reason status createdAt decidedAt } }',
  desktopSeatWebsitePassword: `mutation($s: String!) { desktopSeatWebsitePassword(seatId: $s) { ${seatFields} } }`,
};

module.exports = { operationTexts };
