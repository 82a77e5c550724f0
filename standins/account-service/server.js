#!/usr/bin/env node
// Stand-in for the maker's account service on 127.0.0.1. Prints its port as
// the first line of standard output.
//
// Control paths (for tests):
//   POST /__control/script  {"path", "status", "body" (raw text), "headers",
//                            "headDelayMs", "bodyDelayMs", "cut": "head"|"body"}
//        queues the next reply of that path (method ignored);
//   GET  /__control/log     every request so far: method, path, headers, body
//                            (it holds passwords and tokens: never print it);
//   POST /__control/reset   forgets scripts and the log.
//
// Browser sign-in: GET /v1/auth/cli/start answers 302 to its "callback_url"
// with a fresh "code" and the given "state"; a script for that path with a
// member "authorize" changes what the redirect carries instead:
//   {"error": "access_denied"}  "error" in place of "code";
//   {"state": "other"}          that state in place of the given one;
//   {"path": "/favicon.ico"}    that path in place of the call-back's;
//   {"code": false}             no "code";
//   {"redirect": false}         no redirect at all (a page that stays).
// POST /v1/auth/cli/exchange checks grant_type, client_id and redirect_uri
// against the start, a known unused code and S256 of the verifier, and
// answers a token reply with an API key, else 400 {"error":"invalid_grant"}.
'use strict';

const crypto = require('node:crypto');
const http = require('node:http');

let scripts = new Map();
let log = [];
let counter = 0;
// code -> what the start was given
let grants = new Map();

function json(status, value) {
  return { status, body: JSON.stringify(value), headers: { 'content-type': 'application/json; charset=utf-8' } };
}

function parseBody(text) {
  try {
    return JSON.parse(text);
  } catch (_) {
    return null;
  }
}

function base64url(buffer) {
  return buffer.toString('base64').replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

function isLoopbackCallback(text) {
  try {
    const url = new URL(text);
    return url.protocol === 'http:' && url.hostname === '127.0.0.1';
  } catch (_) {
    return false;
  }
}

// The authorisation page's answer, as if the user had pressed "授权访问".
function startReply(query, authorize) {
  const callback = query.get('callback_url') || '';
  if (!isLoopbackCallback(callback) || query.get('code_challenge_method') !== 'S256' || !query.get('code_challenge')) {
    return json(400, { error: 'invalid_request' });
  }
  const plan = authorize || {};
  if (plan.redirect === false) {
    return { status: 200, body: '<!DOCTYPE html><title>ZEMTREL</title>', headers: { 'content-type': 'text/html' } };
  }
  counter += 1;
  const code = `code-${counter}-${base64url(crypto.randomBytes(12))}`;
  grants.set(code, {
    callbackUrl: callback,
    clientId: query.get('client_id') || '',
    state: query.get('state') || '',
    challenge: query.get('code_challenge'),
    scope: query.get('scope') || '',
    used: false,
  });
  const target = new URL(callback);
  if (typeof plan.path === 'string') target.pathname = plan.path;
  const params = new URLSearchParams();
  if (typeof plan.error === 'string') params.set('error', plan.error);
  else if (plan.code !== false) params.set('code', code);
  params.set('state', typeof plan.state === 'string' ? plan.state : query.get('state') || '');
  target.search = params.toString();
  return { status: 302, body: '', headers: { location: target.toString() } };
}

// The verdict on an exchange, also written to the log entry as "pkce".
function exchangeReply(body, entry) {
  const invalid = json(400, { error: 'invalid_grant' });
  if (!body || typeof body !== 'object') return invalid;
  const grant = typeof body.code === 'string' ? grants.get(body.code) : undefined;
  if (body.grant_type !== 'authorization_code' || !grant || grant.used) return invalid;
  if (body.client_id !== grant.clientId || body.redirect_uri !== grant.callbackUrl) return invalid;
  if (typeof body.code_verifier !== 'string') return invalid;
  grant.used = true;
  const challenge = base64url(crypto.createHash('sha256').update(body.code_verifier, 'utf8').digest());
  if (challenge !== grant.challenge) {
    entry.pkce = 'mismatch';
    return invalid;
  }
  entry.pkce = 'verified';
  counter += 1;
  const n = counter;
  return json(200, {
    access_token: `access-b${n}`,
    refresh_token: `refresh-b${n}`,
    token_type: 'Bearer',
    expires_in: 3600,
    scope: grant.scope,
    zemtrel_api_key: `zk-b${n}`,
    user: { id: 'acct-browser', email: 'browser@zemtrel.test', name: 'browser' },
  });
}

function defaultReply(method, path, body) {
  counter += 1;
  const n = counter;
  if (method === 'POST' && path === '/v1/auth/login') {
    const email = body && typeof body.email === 'string' ? body.email : '';
    if (!body || body.password === 'wrong') {
      return json(401, { error: { message: '邮箱或密码错误。', code: 'invalid_credentials' } });
    }
    return json(200, {
      access_token: `access-${n}`,
      refresh_token: `refresh-${n}`,
      token_type: 'Bearer',
      expires_in: 3600,
      scope: 'profile:read vorn:run api:invoke usage:read',
      zemtrel_api_key: `zk-${n}`,
      user: { id: `acct-${email}`, email, name: email.split('@')[0] },
    });
  }
  if (method === 'POST' && path === '/oauth/token') {
    if (!body || body.grant_type !== 'refresh_token' || !body.refresh_token) {
      return json(400, { error: 'invalid_grant' });
    }
    return json(200, { access_token: `access-r${n}`, refresh_token: `refresh-r${n}`, expires_in: 3600 });
  }
  if (method === 'POST' && path === '/oauth/revoke') return json(200, {});
  if (method === 'GET' && path.startsWith('/v1/services/kelto/notifications')) return json(200, { notifications: [] });
  if (method === 'GET' && path === '/api/account/wendrix') {
    return json(200, { service: { name: 'Kelto', enabled: true, quota: 100, used: 0 } });
  }
  return json(404, { error: { message: 'not found', code: 'not_found' } });
}

function send(res, reply) {
  const headDelay = reply.headDelayMs || 0;
  const bodyDelay = reply.bodyDelayMs || 0;
  setTimeout(() => {
    if (reply.cut === 'head') {
      res.socket.destroy();
      return;
    }
    const payload = Buffer.from(reply.bodyBase64 !== undefined ? Buffer.from(reply.bodyBase64, 'base64') : reply.body || '');
    res.writeHead(reply.status || 200, Object.assign({ 'content-length': payload.length }, reply.headers || {}));
    res.flushHeaders();
    setTimeout(() => {
      if (reply.cut === 'body') {
        res.write(payload.subarray(0, Math.floor(payload.length / 2)));
        setTimeout(() => res.socket.destroy(), 20);
        return;
      }
      res.end(payload);
    }, bodyDelay);
  }, headDelay);
}

const server = http.createServer((req, res) => {
  const chunks = [];
  req.on('data', (c) => chunks.push(c));
  req.on('end', () => {
    const text = Buffer.concat(chunks).toString('utf8');
    const path = req.url.split('?')[0];
    if (path === '/__control/script' && req.method === 'POST') {
      const script = parseBody(text) || {};
      const queue = scripts.get(script.path) || [];
      queue.push(script);
      scripts.set(script.path, queue);
      send(res, json(200, { queued: queue.length }));
      return;
    }
    if (path === '/__control/log' && req.method === 'GET') {
      send(res, json(200, log));
      return;
    }
    if (path === '/__control/reset' && req.method === 'POST') {
      scripts = new Map();
      log = [];
      grants = new Map();
      send(res, json(200, {}));
      return;
    }
    const body = parseBody(text);
    const entry = { method: req.method, path: req.url, headers: req.headers, body: body === null ? text : body };
    log.push(entry);
    const queue = scripts.get(path);
    const script = queue && queue.length > 0 ? queue.shift() : undefined;
    if (req.method === 'GET' && path === '/v1/auth/cli/start' && (!script || script.authorize)) {
      const query = new URL(req.url, 'http://127.0.0.1').searchParams;
      send(res, startReply(query, script && script.authorize));
      return;
    }
    if (script) {
      send(res, script);
      return;
    }
    if (req.method === 'POST' && path === '/v1/auth/cli/exchange') {
      send(res, exchangeReply(body, entry));
      return;
    }
    send(res, defaultReply(req.method, path, body));
  });
});

server.listen(0, '127.0.0.1', () => {
  process.stdout.write(`${server.address().port}\n`);
});

process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
process.on('SIGTERM', () => process.exit(0));
