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
'use strict';

const http = require('node:http');

let scripts = new Map();
let log = [];
let counter = 0;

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
      send(res, json(200, {}));
      return;
    }
    const body = parseBody(text);
    log.push({ method: req.method, path: req.url, headers: req.headers, body: body === null ? text : body });
    const queue = scripts.get(path);
    if (queue && queue.length > 0) {
      send(res, queue.shift());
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
