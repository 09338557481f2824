'use strict';
// The fake online service: GraphQL on POST /graphql, test control under /__control/.
// Listens on 127.0.0.1 with a port from the system, prints "port N" once ready,
// and ends when its standard input closes or on SIGTERM.
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const { buildSchema, execute, parse, validate, GraphQLError, Kind } = require('graphql');
const { State } = require('./state');
const { rootValue } = require('./resolvers');
const { operationTexts } = require('./operations');
const { checkVariables, checkOperationInput } = require('./checks');
const { Journal, Scripts, handleControl, performAction, sendJson } = require('./control');

const kMaxBody = 64 * 1024 * 1024;

const schema = buildSchema(fs.readFileSync(path.join(__dirname, 'schema.graphql'), 'utf8'));

function errorBody(code, errors) {
  return {
    errors: errors.map((e) => {
      const json = e instanceof GraphQLError ? e.toJSON() : { message: String(e) };
      json.extensions = { ...(json.extensions || {}), code };
      return json;
    }),
  };
}

// The single root field of a document that holds one anonymous operation, or a problem text.
function rootFieldOf(document) {
  const ops = document.definitions.filter((d) => d.kind === Kind.OPERATION_DEFINITION);
  if (ops.length !== 1 || document.definitions.length !== 1) return { problem: 'the document must hold exactly one operation and nothing else' };
  const op = ops[0];
  const fields = op.selectionSet.selections;
  if (fields.length !== 1 || fields[0].kind !== Kind.FIELD) return { op, problem: 'the operation must have exactly one root field' };
  return {
    op,
    field: fields[0].name.value,
    problem: op.name ? `the operation must be anonymous, it is named ${op.name.value}` : null,
  };
}

function headerProblems(headers) {
  const problems = [];
  if (headers['content-type'] !== 'application/json') {
    problems.push(`content-type is ${JSON.stringify(headers['content-type'])}, not "application/json"`);
  }
  const authorization = headers.authorization;
  if (authorization !== undefined && !/^Bearer \S+$/.test(authorization)) {
    problems.push(`authorization ${JSON.stringify(authorization)} is not "Bearer " and a token`);
  }
  return problems;
}

function bearerToken(headers) {
  const m = /^Bearer (\S+)$/.exec(headers.authorization || '');
  return m ? m[1] : null;
}

function createFake() {
  const fake = {
    state: new State(),
    journal: new Journal(),
    scripts: new Scripts(),
    stalled: new Set(),
    held: [], // answers computed but kept back until released
    sockets: new Set(),
    server: null,
  };

  fake.releaseStalled = () => {
    for (const res of fake.stalled) res.socket?.destroy();
    fake.stalled.clear();
    for (const held of fake.held) held.res.socket?.destroy();
    fake.held = [];
  };

  fake.releaseHeld = () => {
    const held = fake.held;
    fake.held = [];
    for (const h of held) sendJson(h.res, 200, h.result);
    return held.length;
  };

  let closing = false;
  fake.shutdown = () => {
    if (closing) return;
    closing = true;
    fake.releaseStalled();
    for (const s of fake.sockets) s.destroy();
    fake.server.close(() => process.exit(0));
    // Exit even if something keeps the server from closing.
    setTimeout(() => process.exit(0), 1000).unref();
  };

  async function handleGraphql(req, res, bodyText) {
    const { journal } = fake;
    const record = journal.recordRequest(req, bodyText);
    const failure = (kind, message) => journal.recordFailure(record, kind, message);

    if (req.method === 'GET') {
      const action = fake.scripts.take('probe', true);
      if (action) {
        performAction(action, req, res, fake.stalled);
        return;
      }
      sendJson(res, 400, errorBody('BAD_REQUEST', ['GET carries no operation; POST {"query","variables"}']));
      return;
    }
    if (req.method !== 'POST') {
      failure('http', `method ${req.method} on /graphql`);
      sendJson(res, 405, errorBody('BAD_REQUEST', [`method ${req.method} not allowed`]));
      return;
    }
    for (const p of headerProblems(req.headers)) failure('header', p);

    let body;
    try {
      body = JSON.parse(bodyText);
    } catch (e) {
      failure('body', `body is not JSON: ${e.message}`);
      sendJson(res, 400, errorBody('BAD_REQUEST', [`body is not JSON: ${e.message}`]));
      return;
    }
    if (body === null || typeof body !== 'object' || typeof body.query !== 'string') {
      failure('body', 'body must be an object with a text "query"');
      sendJson(res, 400, errorBody('BAD_REQUEST', ['body must be an object with a text "query"']));
      return;
    }
    for (const k of Object.keys(body)) {
      if (k !== 'query' && k !== 'variables') failure('body', `body has the key ${k}; only query and variables are sent`);
    }
    record.query = body.query;
    record.variables = body.variables === undefined ? null : body.variables;
    record.operationName = body.operationName === undefined ? null : body.operationName;

    let document;
    try {
      document = parse(body.query);
    } catch (e) {
      failure('parse', e.message);
      sendJson(res, 200, errorBody('GRAPHQL_PARSE_FAILED', [e]));
      return;
    }
    const validationErrors = validate(schema, document);
    const root = rootFieldOf(document);
    record.operation = root.field || null;
    if (validationErrors.length > 0) {
      for (const e of validationErrors) failure('validation', e.message);
      sendJson(res, 200, errorBody('GRAPHQL_VALIDATION_FAILED', validationErrors));
      return;
    }
    if (root.problem) failure('protocol', root.problem);
    if (root.field && operationTexts[root.field] !== body.query) {
      failure('operation-text', operationTexts[root.field] === undefined
        ? `${root.field} is not an operation the desktop sends`
        : `the text of ${root.field} differs from the expected one`);
    }
    if (root.op) {
      const declared = root.op.variableDefinitions.map((d) => d.variable.name.value);
      for (const p of checkVariables(declared, body.variables)) failure('protocol', p);
    }
    for (const p of checkOperationInput(root.field, body.variables)) failure('protocol', p);

    const action = fake.scripts.take(root.field, false);
    if (action && !action.process && action.type !== 'hold') {
      performAction(action, req, res, fake.stalled);
      return;
    }

    const account = fake.state.accountByToken(bearerToken(req.headers));
    const result = await execute({
      schema,
      document,
      rootValue,
      contextValue: { state: fake.state, account, recordFailure: failure },
      variableValues: body.variables,
    });
    if (result.errors && !('data' in result)) {
      for (const e of result.errors) {
        failure('variables', e.message);
        e.extensions.code = 'BAD_USER_INPUT';
      }
    }
    for (const e of result.errors || []) {
      if (e.originalError && !(e.originalError instanceof GraphQLError)) {
        failure('internal', e.originalError.stack || e.message);
        e.extensions.code = 'INTERNAL_SERVER_ERROR';
      }
    }
    if (action && action.type === 'hold') {
      fake.held.push({ res, result });
      return;
    }
    if (action) {
      performAction(action, req, res, fake.stalled);
      return;
    }
    sendJson(res, 200, result);
  }

  fake.server = http.createServer((req, res) => {
    const chunks = [];
    let size = 0;
    req.on('data', (chunk) => {
      size += chunk.length;
      if (size > kMaxBody) {
        req.socket.destroy();
        return;
      }
      chunks.push(chunk);
    });
    req.on('end', () => {
      const bodyText = Buffer.concat(chunks).toString('utf8');
      const url = new URL(req.url, 'http://127.0.0.1');
      if (url.pathname.startsWith('/__control/')) {
        handleControl(fake, req, res, bodyText, url);
      } else if (url.pathname === '/graphql') {
        handleGraphql(req, res, bodyText).catch((e) => {
          fake.journal.recordFailure(null, 'internal', e.stack || String(e));
          if (!res.headersSent) sendJson(res, 500, errorBody('INTERNAL_SERVER_ERROR', [e.message]));
        });
      } else {
        sendJson(res, 404, { error: `nothing at ${url.pathname}` });
      }
    });
  });
  fake.server.on('connection', (socket) => {
    fake.sockets.add(socket);
    socket.on('close', () => fake.sockets.delete(socket));
  });
  return fake;
}

function main() {
  const fake = createFake();
  fake.server.listen(0, '127.0.0.1', () => {
    process.stdout.write(`port ${fake.server.address().port}\n`);
  });
  process.stdin.on('end', fake.shutdown);
  process.stdin.on('close', fake.shutdown);
  process.stdin.resume();
  process.on('SIGTERM', fake.shutdown);
}

if (require.main === module) main();

module.exports = { createFake, schema };
