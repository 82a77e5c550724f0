#!/usr/bin/env node
// A raw HTTP/1.1 client for the workspace endpoint's tests, for what curl
// cannot send: a body that stops half-way, a head without its body, duplicate
// headers, garbage bytes. Node 18+, node:net only.
//
// Usage: node raw_http_client.js '<plan as JSON>'
//   {"port": 1234,
//    "steps": [{"send": "text"} | {"sendBase64": "..."} | {"sendRepeat": ["x", 1000]}
//              | {"waitMs": 50} | {"waitForFile": "/path"} | {"mark": "name"}],
//    "holdMs": 3000}
// Prints one JSON line per mark ({"event":"mark","name":…}) once the bytes
// before it are handed to the socket, and a last line when the server has
// closed the connection or holdMs passed after the last step:
//   {"event":"done","closed":"end"|"reset"|"timeout"|"error",
//    "interim":[100],"status":400,"headers":{…},"body":"…","rawBase64":"…"}
'use strict';

const fs = require('node:fs');
const net = require('node:net');

const plan = JSON.parse(process.argv[2] || '{}');
const received = [];
let finished = false;
let holdTimer = null;

function parse(raw) {
  const out = { interim: [], status: 0, headers: {}, body: '' };
  let at = 0;
  for (;;) {
    const end = raw.indexOf('\r\n\r\n', at);
    if (end < 0) return out;
    const lines = raw.subarray(at, end).toString('latin1').split('\r\n');
    const status = Number((lines[0] || '').split(' ')[1] || 0);
    at = end + 4;
    if (status >= 100 && status < 200) {
      out.interim.push(status);
      continue;
    }
    out.status = status;
    for (const line of lines.slice(1)) {
      const colon = line.indexOf(':');
      if (colon > 0) out.headers[line.slice(0, colon).trim().toLowerCase()] = line.slice(colon + 1).trim();
    }
    const length = Number(out.headers['content-length'] || 0);
    out.body = raw.subarray(at, at + length).toString('utf8');
    return out;
  }
}

function finish(closed) {
  if (finished) return;
  finished = true;
  if (holdTimer) clearTimeout(holdTimer);
  const raw = Buffer.concat(received);
  const line = { event: 'done', closed, ...parse(raw), rawBase64: raw.toString('base64') };
  process.stdout.write(JSON.stringify(line) + '\n', () => process.exit(0));
  socket.destroy();
}

const socket = net.connect({ host: '127.0.0.1', port: plan.port, allowHalfOpen: Boolean(plan.allowHalfOpen) });
socket.on('data', (chunk) => received.push(chunk));
socket.on('end', () => {
  if (!plan.allowHalfOpen) finish('end');
});
socket.on('close', () => finish('end'));
socket.on('error', (error) => finish(error.code === 'ECONNRESET' ? 'reset' : 'error'));

function write(bytes) {
  return new Promise((resolve) => {
    if (socket.destroyed) return resolve();
    socket.write(bytes, () => resolve());
  });
}

async function run() {
  await new Promise((resolve) => socket.once('connect', resolve));
  for (const step of plan.steps || []) {
    if (finished) return;
    if (step.send !== undefined) await write(Buffer.from(step.send, 'utf8'));
    if (step.sendBase64 !== undefined) await write(Buffer.from(step.sendBase64, 'base64'));
    if (step.sendRepeat !== undefined) await write(Buffer.from(String(step.sendRepeat[0]).repeat(step.sendRepeat[1]), 'utf8'));
    if (step.waitMs !== undefined) await new Promise((resolve) => setTimeout(resolve, step.waitMs));
    if (step.waitForFile !== undefined) {
      while (!fs.existsSync(step.waitForFile) && !finished) await new Promise((resolve) => setTimeout(resolve, 10));
    }
    if (step.mark !== undefined) process.stdout.write(JSON.stringify({ event: 'mark', name: step.mark }) + '\n');
  }
  holdTimer = setTimeout(() => finish('timeout'), plan.holdMs === undefined ? 3000 : plan.holdMs);
}

run().catch((error) => {
  process.stderr.write(String(error && error.stack || error) + '\n');
  finish('error');
});
