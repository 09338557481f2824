'use strict';
// Checks the signed description of a computer that comes with a check-in.
const crypto = require('node:crypto');

// DER prefix of an Ed25519 SubjectPublicKeyInfo; the raw 32-byte key follows it.
const kEd25519SpkiPrefix = Buffer.from('302a300506032b6570032100', 'hex');

// RFC 3339 in UTC written with +00:00; a fraction only when not zero, of 3, 6 or 9 digits.
const kTimestamp = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.(\d{3}|\d{6}|\d{9}))?\+00:00$/;

function decodeBase64(text, bytes) {
  if (typeof text !== 'string' || !/^[A-Za-z0-9+/]*={0,2}$/.test(text)) return null;
  const raw = Buffer.from(text, 'base64');
  // Only the canonical padded form is accepted, so a re-encoding must give the text back.
  if (raw.length !== bytes || raw.toString('base64') !== text) return null;
  return raw;
}

function timestampProblem(timestamp) {
  const m = kTimestamp.exec(timestamp);
  if (!m) return `timestamp "${timestamp}" is not RFC 3339 UTC written with +00:00`;
  const fraction = m[2];
  if (fraction !== undefined) {
    if (/^0+$/.test(fraction)) return `timestamp "${timestamp}" has a zero fraction`;
    if (fraction.length > 3 && fraction.endsWith('000')) {
      return `timestamp "${timestamp}" has a fraction longer than needed`;
    }
  }
  if (Number.isNaN(Date.parse(timestamp))) return `timestamp "${timestamp}" is not a real time`;
  return null;
}

// Returns { ok: true, publicKey } or { ok: false, reason } for a DesktopDeviceInput.
function verifyDevice(device) {
  const publicKey = decodeBase64(device.publicKey, 32);
  if (!publicKey) return { ok: false, reason: 'publicKey is not 32 bytes in padded standard Base64' };
  const signature = decodeBase64(device.signature, 64);
  if (!signature) return { ok: false, reason: 'signature is not 64 bytes in padded standard Base64' };
  let key;
  try {
    key = crypto.createPublicKey({
      key: Buffer.concat([kEd25519SpkiPrefix, publicKey]),
      format: 'der',
      type: 'spki',
    });
  } catch (e) {
    return { ok: false, reason: `publicKey is not an Ed25519 key: ${e.message}` };
  }
  const message = Buffer.from(`${device.deviceId}|${device.timestamp}`, 'utf8');
  if (!crypto.verify(null, message, key, signature)) {
    return { ok: false, reason: 'signature does not verify over deviceId|timestamp' };
  }
  return { ok: true, publicKey: device.publicKey };
}

module.exports = { verifyDevice, timestampProblem, kEd25519SpkiPrefix };
