'use strict';
// The root fields of the fake online service. Each takes the GraphQL arguments
// and a context { state, account, recordFailure } and answers plain objects
// shaped like the schema's types.
const crypto = require('node:crypto');
const { GraphQLError } = require('graphql');
const { verifyDevice } = require('./device');
const { nowText } = require('./state');

function fail(code, message) {
  throw new GraphQLError(message, { extensions: { code } });
}

function signedIn(ctx) {
  if (!ctx.account) fail('UNAUTHENTICATED', 'Please sign in again.');
  return ctx.account;
}

function ownCentre(ctx) {
  const account = signedIn(ctx);
  const centre = ctx.state.centreOf(account.userName);
  if (!centre) fail('NOT_FOUND', 'This account has no centre.');
  return centre;
}

function ownSeat(ctx, seatId) {
  const seat = ownCentre(ctx).seats.find((s) => s.id === seatId);
  if (!seat) fail('NOT_FOUND', `Seat ${seatId} is not in this centre.`);
  return seat;
}

function requireCentreDevice(centre, deviceId) {
  if (centre.device && centre.device.deviceId !== deviceId) {
    fail('CENTRE_ON_OTHER_DEVICE', 'This centre is linked to another computer.');
  }
}

function newPassword() {
  return `pw-${crypto.randomBytes(6).toString('hex')}`;
}

function usernameProblem(username) {
  if (username.trim() === '') return 'Enter a username.';
  if (!/^[A-Za-z0-9._]{3,30}$/.test(username)) return 'A username has 3 to 30 letters, digits, dots or underscores.';
  return null;
}

function auth(ctx, account) {
  return { token: ctx.state.issueToken(account), student: ctx.state.studentDto(account) };
}

function checkIn({ input }, ctx) {
  const { state } = ctx;
  const account = signedIn(ctx);
  const device = input.device;
  const verdict = verifyDevice(device);
  if (!verdict.ok) {
    ctx.recordFailure('device', verdict.reason);
    fail('BAD_DEVICE', `The description of this computer was refused: ${verdict.reason}.`);
  }
  const known = state.devices.get(device.deviceId);
  if (known && known.publicKey && known.publicKey !== device.publicKey) {
    ctx.recordFailure('device', `device ${device.deviceId} came with another public key`);
    fail('BAD_DEVICE', 'This computer is known with another key.');
  }
  const centre = account.kind === 'centre' ? state.centreOf(account.userName) : null;
  if (centre) requireCentreDevice(centre, device.deviceId);

  const at = nowText();
  const { deviceId, publicKey, machineLabel, platform, appVersion, timestamp } = device;
  state.devices.set(deviceId, {
    deviceId, publicKey, machineLabel, platform, appVersion, timestamp, lastCheckInAt: at, account: account.userName,
  });
  if (centre) centre.device = { deviceId, machineLabel, platform, lastCheckInAt: at };

  for (const entry of input.usage) state.storeUsage(deviceId, { ...entry });
  const results = input.results.map((upload) => ({
    clientSessionId: upload.clientSessionId,
    serverSessionId: state.storeResult(account, deviceId, JSON.parse(JSON.stringify(upload))).serverSessionId,
  }));

  return {
    serverTime: at,
    kind: account.kind,
    student: state.studentDto(account),
    centre: centre ? state.centreDto(centre) : null,
    packs: state.catalogue,
    results,
    theoryMarks: state.forAccount(state.theoryMarks, account).map((m) => m.mark),
    otherResults: state.forAccount(state.remoteExams, account).map((r) => r.exam),
    usageAckSeq: state.usageAckSeq(deviceId),
    usageChainOk: state.usageChainOk(deviceId),
    ...state.checkInOverrides,
  };
}

const rootValue = {
  desktopLogin({ userName, password }, ctx) {
    const account = ctx.state.accountByUserName(userName);
    if (!account || account.password !== password) fail('BAD_CREDENTIALS', 'Wrong username or password.');
    return auth(ctx, account);
  },

  register({ input }, ctx) {
    if (ctx.state.accountByUserName(input.userName)) fail('USERNAME_TAKEN', 'This username is taken.');
    return auth(ctx, ctx.state.addAccount({ ...input, kind: 'centre' }));
  },

  requestPasswordReset({ email }, ctx) {
    ctx.state.passwordResets.push({ email, at: nowText() });
    return { success: ctx.state.accounts.some((a) => a.email === email) };
  },

  getExamCorrections({ sessionId }, ctx) {
    signedIn(ctx);
    const corrections = ctx.state.corrections.get(sessionId);
    if (!corrections) fail('NOT_FOUND', 'Exam not found.');
    return corrections;
  },

  desktopCheckIn: checkIn,

  desktopCatalogue(_args, ctx) {
    signedIn(ctx);
    return ctx.state.catalogue;
  },

  desktopPack({ packId }, ctx) {
    signedIn(ctx);
    const pack = ctx.state.packs.get(packId);
    if (!pack) fail('NOT_FOUND', 'Pack not found.');
    return pack;
  },

  desktopCentre(_args, ctx) {
    const centre = ctx.state.centreOf(signedIn(ctx).userName);
    return centre ? ctx.state.centreDto(centre) : null;
  },

  desktopCentreCreate({ input }, ctx) {
    const account = signedIn(ctx);
    if (ctx.state.centreOf(account.userName)) fail('CENTRE_EXISTS', 'This account already has a centre.');
    account.kind = 'centre';
    return ctx.state.centreDto(ctx.state.addCentre({ ...input, ownerUsername: account.userName }));
  },

  desktopCentreUpdate({ input }, ctx) {
    const centre = ownCentre(ctx);
    Object.assign(centre, { name: input.name, state: input.state, phone: input.phone });
    return ctx.state.centreDto(centre);
  },

  desktopCentreStop({ deviceId }, ctx) {
    const centre = ownCentre(ctx);
    requireCentreDevice(centre, deviceId);
    centre.device = null;
    ctx.state.stops.push({ operation: 'desktopCentreStop', deviceId, account: ctx.account.userName, at: nowText() });
    return true;
  },

  desktopPersonalStop({ deviceId }, ctx) {
    const account = signedIn(ctx);
    ctx.state.stops.push({ operation: 'desktopPersonalStop', deviceId, account: account.userName, at: nowText() });
    return true;
  },

  desktopSeatsAssign({ deviceId, rows }, ctx) {
    const centre = ownCentre(ctx);
    requireCentreDevice(centre, deviceId);
    // Every row is checked before any seat changes, so a refused request changes nothing.
    const seats = rows.map((row) => ownSeat(ctx, row.seatId));
    return rows.map((row, n) => {
      const seat = seats[n];
      const learner = ctx.state.accountByUserName(row.username)
        || ctx.state.addAccount({ userName: row.username, password: newPassword(), firstName: row.fullName, lastName: '', kind: 'learner' });
      Object.assign(seat, {
        studentId: learner.id,
        username: row.username,
        fullName: row.fullName,
        className: row.className === undefined ? null : row.className,
        assignedAt: nowText(),
        assignedBy: centre.ownerUsername,
        leftAt: null,
        seatCode: row.seatCode === undefined ? null : row.seatCode,
      });
      return ctx.state.seatDto(seat, newPassword());
    });
  },

  desktopUsernameCheck({ username }, ctx) {
    signedIn(ctx);
    const account = ctx.state.accountByUserName(username);
    const problem = usernameProblem(username);
    const hasActiveSeat = ctx.state.centres.some((c) => c.seats.some((s) => s.username === username && !s.leftAt));
    return {
      available: !account && !problem,
      exists: Boolean(account),
      fullName: account ? `${account.firstName} ${account.lastName}`.trim() : null,
      hasActiveSeat,
      problem,
    };
  },

  desktopSeatChangeRequest({ seatId, kind, requestedName, reason }, ctx) {
    const seat = ownSeat(ctx, seatId);
    const request = {
      id: ctx.state.nextId('change'),
      seatId,
      kind,
      requestedName: requestedName === undefined ? null : requestedName,
      reason: reason === undefined ? null : reason,
      status: 'pending',
      createdAt: nowText(),
      decidedAt: null,
    };
    ctx.state.changeRequests.push(request);
    if (kind === 'spelling') seat.spellingRequest = request;
    return request;
  },

  desktopSeatWebsitePassword({ seatId }, ctx) {
    return ctx.state.seatDto(ownSeat(ctx, seatId), newPassword());
  },
};

module.exports = { rootValue };
