'use strict';
// What tests use to steer and inspect the fake: the journal of requests and
// failures, the scripted answers, and the plain-JSON control endpoints.

const kActionTypes = ['error', 'null-data', 'html', 'body', 'stall', 'close', 'hold'];

class Journal {
  constructor() {
    this.clear();
  }

  clear() {
    this.requests = [];
    this.failures = [];
  }

  recordRequest(req, body) {
    const entry = {
      id: this.requests.length + 1,
      at: new Date().toISOString(),
      method: req.method,
      path: req.url,
      headers: { ...req.headers },
      rawHeaders: [...req.rawHeaders],
      body,
      query: null,
      operationName: null,
      operation: null,
      variables: null,
    };
    this.requests.push(entry);
    return entry;
  }

  recordFailure(request, kind, message) {
    this.failures.push({
      requestId: request ? request.id : null,
      operation: request ? request.operation : null,
      kind,
      message,
    });
  }
}

// Scripted answers: an ordered list; a request takes the first entry that
// matches its operation ("*" matches every GraphQL request, "probe" a GET).
class Scripts {
  constructor() {
    this.entries = [];
  }

  clear() {
    this.entries = [];
  }

  add(script) {
    if (!script || typeof script.operation !== 'string') throw new Error('script: operation must be a text');
    const times = script.times === undefined ? 1 : script.times;
    if (!Number.isInteger(times) || times < 1) throw new Error('script: times must be a positive integer');
    const action = script.action;
    if (!action || !kActionTypes.includes(action.type)) {
      throw new Error(`script: action.type must be one of ${kActionTypes.join(', ')}`);
    }
    this.entries.push({ operation: script.operation, remaining: times, action });
  }

  take(operation, isProbe) {
    const entry = this.entries.find((e) => e.remaining > 0
      && (e.operation === operation || (isProbe ? e.operation === 'probe' : e.operation === '*')));
    if (!entry) return null;
    entry.remaining -= 1;
    this.entries = this.entries.filter((e) => e.remaining > 0);
    return entry.action;
  }

  pending() {
    return this.entries.map((e) => ({ operation: e.operation, remaining: e.remaining, action: e.action }));
  }
}

function sendJson(res, status, value) {
  const text = JSON.stringify(value);
  res.writeHead(status, { 'content-type': 'application/json', 'content-length': Buffer.byteLength(text) });
  res.end(text);
}

// Answers a request as the script says. Stalled responses are handed to
// `stalled` so that a reset or shutdown can release them.
function performAction(action, req, res, stalled) {
  switch (action.type) {
    case 'error': {
      const error = { message: action.message || 'scripted error' };
      const extensions = action.extensions || (action.code === undefined ? undefined : { code: action.code });
      if (extensions !== undefined) error.extensions = extensions;
      sendJson(res, action.status || 200, { errors: action.errors || [error], data: null });
      return;
    }
    case 'null-data':
      sendJson(res, action.status || 200, { data: null });
      return;
    case 'html': {
      const status = action.status || 502;
      const text = action.body || `<html><head><title>${status}</title></head><body><h1>${status} Bad Gateway</h1></body></html>`;
      res.writeHead(status, { 'content-type': 'text/html', 'content-length': Buffer.byteLength(text) });
      res.end(text);
      return;
    }
    case 'body': {
      const text = action.text !== undefined ? action.text : JSON.stringify(action.json === undefined ? null : action.json);
      res.writeHead(action.status || 200, {
        'content-type': action.contentType || 'application/json',
        'content-length': Buffer.byteLength(text),
      });
      res.end(text);
      return;
    }
    case 'stall': {
      stalled.add(res);
      res.on('close', () => stalled.delete(res));
      if (action.ms !== undefined) {
        const timer = setTimeout(() => req.socket.destroy(), action.ms);
        res.on('close', () => clearTimeout(timer));
      }
      return;
    }
    case 'close':
      req.socket.destroy();
      return;
    default:
      throw new Error(`unknown action ${action.type}`);
  }
}

// Handles one request under /__control/. `fake` holds state, journal, scripts,
// releaseStalled(), releaseHeld() and shutdown().
function handleControl(fake, req, res, bodyText, url) {
  const route = `${req.method} ${url.pathname}`;
  let body = null;
  if (bodyText.trim() !== '') {
    try {
      body = JSON.parse(bodyText);
    } catch (e) {
      sendJson(res, 400, { error: `body is not JSON: ${e.message}` });
      return;
    }
  }
  try {
    switch (route) {
      case 'POST /__control/reset':
        fake.releaseStalled();
        fake.state.reset();
        fake.journal.clear();
        fake.scripts.clear();
        sendJson(res, 200, { ok: true });
        return;
      case 'POST /__control/seed':
        fake.state.seed(body || {});
        sendJson(res, 200, { ok: true });
        return;
      case 'POST /__control/script':
        for (const script of Array.isArray(body) ? body : [body]) fake.scripts.add(script);
        sendJson(res, 200, { ok: true, pending: fake.scripts.pending() });
        return;
      case 'POST /__control/release':
        sendJson(res, 200, { ok: true, released: fake.releaseHeld() });
        return;
      case 'GET /__control/scripts':
        sendJson(res, 200, fake.scripts.pending());
        return;
      case 'GET /__control/requests': {
        const operation = url.searchParams.get('operation');
        const list = fake.journal.requests.filter((r) => operation === null || r.operation === operation);
        sendJson(res, 200, list);
        return;
      }
      case 'POST /__control/requests/clear':
        fake.journal.clear();
        sendJson(res, 200, { ok: true });
        return;
      case 'GET /__control/failures':
        sendJson(res, 200, fake.journal.failures);
        return;
      case 'GET /__control/results':
        sendJson(res, 200, fake.state.results);
        return;
      case 'GET /__control/usage':
        sendJson(res, 200, fake.state.usage);
        return;
      case 'GET /__control/state':
        sendJson(res, 200, fake.state.snapshot());
        return;
      case 'POST /__control/shutdown':
        sendJson(res, 200, { ok: true });
        res.on('finish', () => fake.shutdown());
        return;
      default:
        sendJson(res, 404, { error: `no control endpoint ${route}` });
    }
  } catch (e) {
    sendJson(res, 400, { error: e.message });
  }
}

module.exports = { Journal, Scripts, handleControl, performAction, sendJson };
