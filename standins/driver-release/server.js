#!/usr/bin/env node
// Stand-in for the code-hosting service that serves the outside driver's
// release archive, over HTTPS on 127.0.0.1. Prints its port as the first line
// of standard output.
//
//   node server.js <key.pem> <cert.pem> <archive> <source path>
//
// GET <source path> answers the archive (200, its length announced). Every
// other path answers 404, except the redirect chain below.
//
// Control paths (for tests):
//   POST /__control/script  sets how the next downloads are answered, until
//                           the next script or reset:
//     {"redirects": n}      the source path redirects (302) n times along
//                           https://<assetHost>:<port>/asset/<k>?left=…,
//                           then the archive is served;
//     {"assetHost": name}   the host of that chain ("localhost");
//     {"location": url}     the source path redirects once to this address;
//     {"status": n}         that status with a short body instead;
//     {"auth": true}        401 with a Basic challenge;
//     {"length": n}         announce this Content-Length (the body is cut to it);
//     {"chunked": true}     no Content-Length (unknown length);
//     {"short": n}          chunked, ending cleanly after n bytes;
//     {"cut": n}            the connection is destroyed after n bytes;
//     {"stall": n}          after n bytes nothing more is sent, the
//                           connection stays open;
//     {"throttle": ms}      a pause of ms between 64 KiB chunks.
//   GET  /__control/log     every request so far: method, url, headers;
//   POST /__control/reset   forgets the script and the log.
// The server exits when its standard input closes.
'use strict';

const fs = require('node:fs');
const https = require('node:https');

const [keyPath, certPath, archivePath, sourcePath] = process.argv.slice(2);
if (!keyPath || !certPath || !archivePath || !sourcePath) {
  process.stderr.write('usage: server.js <key.pem> <cert.pem> <archive> <source path>\n');
  process.exit(2);
}

let script = {};
let log = [];
const held = new Set();

function json(res, status, value) {
  const body = Buffer.from(JSON.stringify(value));
  res.writeHead(status, { 'content-type': 'application/json', 'content-length': body.length });
  res.end(body);
}

function readBody(req) {
  return new Promise((resolve) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => resolve(Buffer.concat(chunks).toString('utf8')));
  });
}

function redirect(res, location) {
  res.writeHead(302, { location, 'content-length': 0 });
  res.end();
}

function serveArchive(req, res) {
  const size = fs.statSync(archivePath).size;
  const plan = script;
  let limit = size;
  const headers = { 'content-type': 'application/gzip' };
  if (typeof plan.short === 'number') {
    limit = Math.min(plan.short, size);
  } else if (plan.chunked) {
    // no length: chunked
  } else if (typeof plan.length === 'number') {
    headers['content-length'] = plan.length;
    limit = Math.min(plan.length, size);
  } else {
    headers['content-length'] = size;
  }
  res.writeHead(200, headers);
  res.flushHeaders();
  const stream = fs.createReadStream(archivePath, { highWaterMark: 64 * 1024, end: limit > 0 ? limit - 1 : 0 });
  let sent = 0;
  const stopAt = typeof plan.cut === 'number' ? plan.cut : typeof plan.stall === 'number' ? plan.stall : Infinity;
  stream.on('data', (chunk) => {
    if (limit === 0) return;
    const room = stopAt - sent;
    const part = room < chunk.length ? chunk.subarray(0, Math.max(room, 0)) : chunk;
    if (part.length > 0) res.write(part);
    sent += part.length;
    if (sent >= stopAt) {
      stream.destroy();
      if (typeof plan.cut === 'number') {
        setTimeout(() => res.socket && res.socket.destroy(), 20);
      } else {
        held.add(res.socket);
      }
      return;
    }
    if (plan.throttle) {
      stream.pause();
      setTimeout(() => stream.resume(), plan.throttle);
    }
  });
  stream.on('end', () => res.end());
}

function download(req, res, url) {
  const plan = script;
  const port = server.address().port;
  const assetHost = plan.assetHost || 'localhost';
  if (url.pathname === sourcePath) {
    if (plan.auth) {
      res.writeHead(401, { 'www-authenticate': 'Basic realm="release"', 'content-length': 0 });
      res.end();
      return;
    }
    if (typeof plan.status === 'number') {
      const body = Buffer.from('not here\n');
      res.writeHead(plan.status, { 'content-length': body.length });
      res.end(body);
      return;
    }
    if (typeof plan.location === 'string') {
      redirect(res, plan.location);
      return;
    }
    if (plan.redirects > 0) {
      redirect(res, `https://${assetHost}:${port}/asset/1?left=${plan.redirects - 1}&x=%2F`);
      return;
    }
    serveArchive(req, res);
    return;
  }
  const step = /^\/asset\/(\d+)$/.exec(url.pathname);
  if (step) {
    const left = Number(url.searchParams.get('left') || 0);
    if (left > 0) {
      redirect(res, `https://${assetHost}:${port}/asset/${Number(step[1]) + 1}?left=${left - 1}`);
      return;
    }
    serveArchive(req, res);
    return;
  }
  json(res, 404, { error: 'not_found' });
}

const server = https.createServer({ key: fs.readFileSync(keyPath), cert: fs.readFileSync(certPath) }, async (req, res) => {
  const url = new URL(req.url, 'https://127.0.0.1');
  const body = await readBody(req);
  if (url.pathname === '/__control/script' && req.method === 'POST') {
    try {
      script = JSON.parse(body) || {};
    } catch (_) {
      script = {};
    }
    json(res, 200, { ok: true });
    return;
  }
  if (url.pathname === '/__control/log' && req.method === 'GET') {
    json(res, 200, log);
    return;
  }
  if (url.pathname === '/__control/reset' && req.method === 'POST') {
    script = {};
    log = [];
    for (const socket of held) socket.destroy();
    held.clear();
    json(res, 200, {});
    return;
  }
  log.push({ method: req.method, url: req.url, headers: req.headers });
  download(req, res, url);
});

server.listen(0, '127.0.0.1', () => {
  process.stdout.write(`${server.address().port}\n`);
});

function stop() {
  for (const socket of held) socket.destroy();
  process.exit(0);
}
process.stdin.on('end', stop);
process.stdin.resume();
process.on('SIGTERM', stop);
