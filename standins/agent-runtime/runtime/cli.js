#!/usr/bin/env node
// Stand-in for the agent runtime (test and demo equipment, not part of Kelto).
//
//   cli.js bridge --stdin        one request line, then control lines
//   cli.js bridge --kelto-warm   waits for one claim line, applies its
//                                environment, then acts as a run
//
// Writes scripted event lines; the prompt picks a scenario ("scenario:<name>").
// When KELTO_STANDIN_RECORD_DIR is set, what it received is written there.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const http = require('node:http');
const readline = require('node:readline');
const { spawn } = require('node:child_process');

const mode = process.argv.includes('--kelto-warm') ? 'warm' : 'stdin';
const recordDir = process.env.KELTO_STANDIN_RECORD_DIR || '';
const started = Date.now();

function record(name, text) {
  if (!recordDir) return;
  try {
    fs.mkdirSync(recordDir, { recursive: true });
    fs.appendFileSync(path.join(recordDir, name), text);
  } catch (_) { /* recording is best effort */ }
}

function emit(event) {
  process.stdout.write(JSON.stringify(event) + '\n');
}

record(`started-${process.pid}.json`, JSON.stringify({ pid: process.pid, mode, started }) + '\n');

const rl = readline.createInterface({ input: process.stdin, crlfDelay: Infinity });
const waiters = [];
let request = null;
let aborted = false;
let scenario = '';
let deaf = false;         // replay step {"deaf": true}
const abortHelpers = [];  // replay step {"spawnOnAbort": [...]}

function waitFor(type) {
  return new Promise((resolve) => waiters.push({ type, resolve }));
}

rl.on('line', (line) => {
  if (request === null) {
    let first;
    try { first = JSON.parse(line); } catch (_) { process.exit(64); }
    if (mode === 'warm') {
      record('claim.jsonl', line + '\n');
      for (const [k, v] of Object.entries(first.environment || {})) process.env[k] = String(v);
      request = first.request || {};
    } else {
      record('request.jsonl', line + '\n');
      request = first;
    }
    if (mode === 'stdin' && typeof request.command === 'string') {
      oneShot().catch((error) => {
        emit({ type: 'error', error: String(error && error.message || error) });
        process.exit(2);
      });
      return;
    }
    run().catch((error) => {
      emit({ type: 'error', error: String(error && error.message || error) });
      process.exit(2);
    });
    return;
  }
  record('controls.jsonl', line + '\n');
  let control;
  try { control = JSON.parse(line); } catch (_) { return; }
  if (control && control.command === 'permission_resume_live') control.type = 'permission_resume_live';
  if (control.type === 'abort') {
    for (const helper of abortHelpers) helper.stdin.write('abort\n');
    if (scenario === 'ignore-abort' || deaf) return;
    aborted = true;
    emit({ type: 'aborted', reason: control.reason });
    setTimeout(() => process.exit(0), 10);
    return;
  }
  const index = waiters.findIndex((w) => w.type === control.type);
  if (index >= 0) waiters.splice(index, 1)[0].resolve(control);
});

function sleep(ms) { return new Promise((r) => setTimeout(r, ms)); }

function spawnReady(code, options) {
  return new Promise((resolve) => {
    const child = spawn(process.execPath, ['-e', code], options);
    if (child.stdout) {
      child.stdout.once('data', () => resolve(child));
    } else {
      setTimeout(() => resolve(child), 200);
    }
  });
}

function descendants(pid) {
  const out = [];
  let entries = [];
  try { entries = fs.readdirSync('/proc'); } catch (_) { return out; }
  const parentOf = new Map();
  for (const e of entries) {
    if (!/^\d+$/.test(e)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${e}/stat`, 'utf8');
      const rest = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      parentOf.set(Number(e), Number(rest[1]));
    } catch (_) { /* gone */ }
  }
  const walk = (p) => {
    for (const [child, parent] of parentOf) if (parent === p) { out.push(child); walk(child); }
  };
  walk(pid);
  return out;
}

function callWorkspace(body) {
  return new Promise((resolve) => {
    const endpoint = process.env.KELTO_WORKSPACE_ENDPOINT;
    if (!endpoint) return resolve({ status: 0, body: '' });
    const url = new URL(endpoint);
    const data = Buffer.from(JSON.stringify(body));
    const req = http.request({
      host: url.hostname, port: url.port, path: url.pathname, method: 'POST',
      headers: { 'Content-Type': 'application/json', 'Content-Length': data.length,
                 Authorization: `Bearer ${process.env.KELTO_WORKSPACE_TOKEN || ''}` },
    }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, body: Buffer.concat(chunks).toString('utf8') }));
    });
    req.on('error', (e) => resolve({ status: -1, body: String(e.message) }));
    req.end(data);
  });
}

// A scripted run: each line of scenarios/<name>.jsonl goes out as written,
// except the steps {"wait": "<control type>"}, {"sleepMs": n}, {"exit": n},
// {"deaf": true}, {"callWorkspace": {...}}, {"spawnOnAbort": [...]} and
// {"writeFile": {"path", "text"}}.
const replaySteps = ['wait', 'sleepMs', 'exit', 'deaf', 'callWorkspace', 'spawnOnAbort', 'writeFile'];

// Writes a file under the request's workspace root, as a run's tool would;
// a path that leaves the root is refused.
function writeWorkspaceFile(step) {
  const root = path.resolve(String(request.workspaceRoot || ''));
  const target = path.resolve(root, String(step.path || ''));
  if (!request.workspaceRoot || !target.startsWith(root + path.sep)) {
    emit({ type: 'error', error: `writeFile outside the workspace: ${step.path}` });
    return;
  }
  fs.mkdirSync(path.dirname(target), { recursive: true });
  fs.writeFileSync(target, String(step.text ?? ''));
}
function replayStep(line) {
  let value;
  try { value = JSON.parse(line); } catch (_) { return null; }
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return null;
  const keys = Object.keys(value);
  if (keys.length !== 1 || !replaySteps.includes(keys[0])) return null;
  return value;
}

// A child of the runtime that starts `command` on every abort line the
// runtime receives and records the new process's id (a descendant that
// appears only once the stop has begun).
function startAbortHelper(command) {
  const code = `
    const fs = require('node:fs');
    const path = require('node:path');
    const { spawn } = require('node:child_process');
    const [file, ...args] = ${JSON.stringify(command)};
    const dir = process.env.KELTO_STANDIN_RECORD_DIR || '';
    process.stdin.on('data', () => {
      const child = spawn(file, args, { stdio: 'ignore' });
      if (dir) fs.appendFileSync(path.join(dir, 'spawned-on-abort.jsonl'), JSON.stringify({ pid: child.pid }) + '\\n');
    });
    process.stdout.write('ready');`;
  const helper = spawn(process.execPath, ['-e', code], { stdio: ['pipe', 'pipe', 'ignore'] });
  record('descendants.jsonl', JSON.stringify({ pid: helper.pid }) + '\n');
  abortHelpers.push(helper);
  // Listening before the run goes on.
  return new Promise((resolve) => helper.stdout.once('data', () => {
    helper.stdout.destroy();
    resolve();
  }));
}

async function replay(name) {
  let text;
  try {
    text = fs.readFileSync(path.join(__dirname, '..', 'scenarios', `${name}.jsonl`), 'utf8');
  } catch (_) {
    emit({ type: 'error', error: `unknown replay scenario ${name}` });
    setTimeout(() => process.exit(2), 10);
    return;
  }
  for (const line of text.split('\n')) {
    if (aborted && !deaf) return;
    if (line.trim() === '') continue;
    const step = replayStep(line);
    if (step === null) {
      process.stdout.write(line + '\n');
    } else if ('wait' in step) {
      await waitFor(String(step.wait));
    } else if ('sleepMs' in step) {
      await sleep(Number(step.sleepMs) || 0);
    } else if ('deaf' in step) {
      deaf = Boolean(step.deaf);
      if (deaf) process.on('SIGTERM', () => {});
    } else if ('callWorkspace' in step) {
      const body = Object.assign({ workspace_root: request.workspaceRoot }, step.callWorkspace);
      const reply = await callWorkspace(body);
      record('workspace-replies.jsonl', JSON.stringify(reply) + '\n');
    } else if ('spawnOnAbort' in step) {
      await startAbortHelper(step.spawnOnAbort);
    } else if ('writeFile' in step) {
      writeWorkspaceFile(step.writeFile || {});
    } else {
      process.stdout.write('', () => process.exit(Number(step.exit) || 0));
      return;
    }
  }
  if (!aborted || deaf) process.stdout.write('', () => process.exit(0));
}

// An answer delta whose line is `bytes` long (without its newline): mixed
// Chinese and ASCII text, padded with ASCII to the exact length.
function sizedDeltaLine(bytes) {
  const shell = (text) => JSON.stringify({ type: 'stream', event: { type: 'message.delta', text } });
  const sentence = 'Kelto 正在整理这一步的结果，the runtime streams its answer. ';
  let text = '';
  while (Buffer.byteLength(shell(text + sentence)) <= bytes) text += sentence;
  text += 'x'.repeat(Math.max(0, bytes - Buffer.byteLength(shell(text))));
  return shell(text);
}

// n events as fast as the reader takes them, then the answer: small ones, or
// answer deltas of `bytes` a line.
async function flood(n, bytes) {
  const small = JSON.stringify({ type: 'stream', event: { type: 'message.delta', text: 'x' } });
  const line = (bytes > 0 ? sizedDeltaLine(bytes) : small) + '\n';
  // Written in batches of about 1 MiB at most, 1,000 lines at most.
  const per = Math.max(1, Math.min(1000, Math.floor((1 << 20) / line.length)));
  const batch = line.repeat(per);
  let sent = 0;
  while (sent < n) {
    const count = Math.min(per, n - sent);
    const chunk = count === per ? batch : line.repeat(count);
    sent += count;
    if (!process.stdout.write(chunk)) await new Promise((r) => process.stdout.once('drain', r));
  }
  emit({ type: 'result', result: { answer: `flooded ${n}` } });
  process.stdout.write('', () => process.exit(0));
}

// ---- one-shot commands ------------------------------------------------------
// The request's texts pick a misbehaviour with "scenario:<name>".

let stdinClosed = false;
const stdinClosedWaiters = [];
rl.on('close', () => {
  stdinClosed = true;
  for (const resolve of stdinClosedWaiters.splice(0)) resolve();
});
function untilStdinCloses() {
  return stdinClosed ? Promise.resolve() : new Promise((resolve) => stdinClosedWaiters.push(resolve));
}

function readMcpConfig() {
  const file = process.env.KELTO_MCP_CONFIG_PATH || '';
  if (!file) return { path: '', servers: [] };
  try {
    const config = JSON.parse(fs.readFileSync(file, 'utf8'));
    const servers = config.mcpServers || config.servers || {};
    const ids = Array.isArray(servers)
      ? servers.map((s) => String(s.server_id || s.id || s.name || ''))
      : Object.keys(servers);
    return { path: file, servers: ids };
  } catch (error) {
    return { path: file, servers: [], error: String(error.message) };
  }
}

function commandAnswer(command) {
  const prompt = String(request.prompt || '');
  switch (command) {
    case 'runtime_log_sync':
      return { type: 'runtime_log_sync', status: 'ok', uploaded: 3 };
    case 'generate_title': {
      const title = /scenario:title:(.*)$/s.exec(prompt);
      if (title) return { type: 'generated_title', title: title[1] };
      if (prompt.includes('scenario:no-title')) return { type: 'status', error: 'Bearer sk-title-secret-0123456789 refused' };
      return { type: 'generated_title', title: '  Stand-in title  ' };
    }
    case 'jorv_acceptance_plan':
      return { type: 'jorv_acceptance_plan', plan: { steps: ['open', 'check'] } };
    case 'memory_clear_session':
      return { type: 'memory_clear_session', deleted: '4' };
    case 'memory_delete':
      return { type: 'memory_delete', deleted: true };
    case 'native_capabilities':
      return { type: 'native_capabilities',
               native_availability: { browser: { available: true }, desktop: { available: false, reason: 'no_display' } },
               env_names: Object.keys(process.env).sort() };
    case 'model_ping':
      return { type: 'model_ping', status: scenario === 'ping-down' ? 'down' : 'ok' };
    case 'reload_skills':
      return { type: 'reload_skills', status: 'ok', skill_count: 7, owner: process.env.KELTO_EXTENSION_OWNER || '' };
    case 'goal_control':
      return { type: 'goal_control', status: 'paused' };
    case 'transcribe_audio':
      if (scenario === 'asr-error') return { type: 'asr_error', error: 'asr service refused' };
      if (scenario === 'asr-invalid') return { type: 'asr_result' };
      return { type: 'asr_result', text: '  你好，世界  ' };
    case 'memory_summary':
      if (scenario === 'memory-empty') {
        return { type: 'memory_summary', stats: { total: 0 }, session: { total: 0 }, recent: [],
                 context: { estimated_tokens: 0, window_tokens: 0 } };
      }
      return { type: 'memory_summary', stats: { total: 5 }, session: { total: 2 },
               recent: [{ id: 'm1', label: 'fact', value: 'likes tea' }, { id: 'm2', value: 'uses vim' }],
               context: { estimated_tokens: 50000, window_tokens: 200000, layers: { system: 1200 } } };
    case 'runtime_info': {
      const info = { type: 'runtime_info', model: 'auto', context_window: 128000.7,
                     catalog_available: scenario === 'catalog',
                     models: [{ value: 'auto', label: 'Auto' }, { value: 'm1', label: 'Model 1', deploymentId: 'd1' },
                              { value: '', label: 'Nameless' }],
                     catalog_snapshot: { fetchedAt: Date.now(), gateway: { catalogVersion: 1, defaultModel: 'm1',
                       models: [{ deploymentId: 'd1', reasoningLevels: ['low', 'high'] }] } } };
      if (scenario === 'no-snapshot') {
        delete info.catalog_snapshot;
        delete info.context_window;
      }
      return info;
    }
    case 'mcp_catalog': {
      const config = readMcpConfig();
      return { type: 'mcp_catalog', status: 'ok', config_path: config.path,
               tools: config.servers.map((id) => ({ server_id: id, name: `${id}.echo` })) };
    }
    case 'mcp_probe': {
      const config = readMcpConfig();
      const id = String(request.serverId || '');
      if (scenario === 'probe-negative') return { type: 'mcp_probe', server_id: id, status: 'ready', tool_count: -1 };
      if (scenario === 'probe-unknown') return { type: 'mcp_probe', server_id: id, status: 'unknown', tool_count: 1 };
      if (scenario === 'probe-secret') {
        return { type: 'mcp_probe', server_id: id, status: 'failed', tool_count: 0,
                 error: `refused ${process.env.KELTO_STANDIN_PROBE_SECRET || ''}` };
      }
      return { type: 'mcp_probe', server_id: id, status: config.servers.includes(id) ? 'ready' : 'failed',
               tool_count: config.servers.includes(id) ? 2 : 0 };
    }
    default:
      return { type: 'error', error: `unknown command ${command}` };
  }
}

async function oneShot() {
  const command = request.command;
  // The account token counts too: runtime_info has no text of its own.
  const texts = [request.prompt, request.model, request.sessionId, request.audioPath, request.serverId,
                 process.env.ZEMTREL_ACCOUNT_TOKEN].map((t) => String(t || '')).join(' ');
  const match = /scenario:([a-z0-9-]+)/.exec(texts);
  scenario = match ? match[1] : '';
  if (scenario === 'title-slow') await untilStdinCloses();
  const answer = commandAnswer(command);
  switch (scenario) {
    case 'trailing-blank':
      process.stdout.write(JSON.stringify({ type: 'status', note: 'first' }) + '\n' + JSON.stringify(answer) + '\n\n  \n');
      break;
    case 'non-json':
      process.stdout.write(JSON.stringify(answer) + '\nnot json at all\n');
      break;
    case 'huge-output': {
      // One byte over the limit, from a process that stays alive with a
      // child of its own: the runner must kill the whole tree.
      const child = spawn(process.execPath, ['-e', 'setInterval(() => {}, 1000)'], { stdio: 'ignore' });
      record('descendants.jsonl', JSON.stringify({ pid: child.pid }) + '\n');
      process.stdout.write('x'.repeat(4194305));
      await sleep(600000);
      return;
    }
    case 'exit-1':
    case 'asr-error':
      process.stdout.write(JSON.stringify(answer) + '\n', () => process.exit(1));
      return;
    case 'sleep':
      await sleep(600000);
      return;
    case 'late':
      await sleep(1500);
      process.stdout.write(JSON.stringify(answer) + '\n', () => process.exit(0));
      return;
    default:
      process.stdout.write(JSON.stringify(answer) + '\n');
  }
  process.stdout.write('', () => process.exit(0));
}

async function run() {
  const goal = String(request.goal || '');
  const replayMatch = /scenario:replay:([a-z0-9-]+)/.exec(goal);
  const match = /scenario:([a-z0-9-]+)/.exec(goal);
  scenario = replayMatch ? 'replay' : (match ? match[1] : 'answer');
  const floodMatch = /^flood-(\d+)(?:-(\d+))?$/.exec(scenario);
  const env = {};
  for (const [k, v] of Object.entries(process.env)) {
    if (/^(KELTO_|ZEMTREL_|MORSK_|WENDRIX_)/.test(k) && k !== 'KELTO_STANDIN_RECORD_DIR') env[k] = v;
  }
  record(`env-${process.pid}.json`, JSON.stringify(env) + '\n');

  emit({ type: 'runtime_ready', mode });
  if (floodMatch) {
    await flood(Number(floodMatch[1]), Number(floodMatch[2] || 0));
    return;
  }
  switch (scenario) {
    case 'stderr-echo':
      process.stderr.write(`request ${JSON.stringify(request)}\nenvironment ${JSON.stringify(process.env)}\n`);
      emit({ type: 'error', error: `echo ${String(request.goal || '')}` });
      emit({ type: 'result', result: { answer: 'echoed' } });
      setTimeout(() => process.exit(0), 20);
      return;
    case 'replay':
      await replay(replayMatch[1]);
      return;
    case 'non-json':
      process.stdout.write('this is not json\n');
      await sleep(5000);
      return;
    case 'protocol-2':
      emit({ protocol_version: 2, type: 'status' });
      await sleep(5000);
      return;
    case 'error-exit':
      emit({ type: 'error', error: 'model quota exhausted' });
      process.stderr.write('stderr detail\n');
      setTimeout(() => process.exit(3), 20);
      return;
    case 'stderr-exit':
      process.stderr.write('  only stderr detail  \n');
      setTimeout(() => process.exit(3), 20);
      return;
    case 'crash':
      process.kill(process.pid, 'SIGKILL');
      return;
    case 'no-answer':
      emit({ type: 'result', result: { answer: '   ' } });
      process.exit(0);
      return;
    case 'unknown':
      emit({ type: 'mystery.kind', payload: { a: 1 } });
      emit({ type: 'permission_request' });
      emit({ type: 'result' });
      emit({ noType: true });
      emit({ type: 'result', result: { answer: 'still fine' } });
      process.exit(0);
      return;
    case 'huge-line':
      process.stdout.write('x'.repeat(64 * 1024 * 1024 + 16));
      await sleep(600000);
      return;
    case 'secret-error':
      emit({ type: 'error', error: `upstream refused ${process.env.STANDIN_SECRET_ECHO || 'sk-live-123'}` });
      setTimeout(() => process.exit(3), 20);
      return;
    case 'catalog':
      emit({ type: 'catalog_snapshot',
             snapshot: { fetchedAt: Date.now(), gateway: { catalogVersion: 1 }, models: [{ id: 'm1' }] } });
      emit({ type: 'result', result: { answer: 'catalog sent' } });
      process.exit(0);
      return;
    case 'sleep':
      await sleep(600000);
      return;
    case 'hold-stdout': {
      spawn(process.execPath, ['-e', 'setTimeout(() => {}, 3000)'], { stdio: ['ignore', 'inherit', 'ignore'] });
      emit({ type: 'result', result: { answer: 'held answer' } });
      setTimeout(() => process.exit(0), 20);
      return;
    }
    case 'ignore-abort': {
      const stubborn = await spawnReady(
        "process.on('SIGTERM', () => {}); process.stdout.write('ready'); setInterval(() => {}, 1000);",
        { stdio: ['ignore', 'pipe', 'ignore'] });
      const detached = await spawnReady(
        "process.stdout.write('ready'); setInterval(() => {}, 1000);",
        { stdio: ['ignore', 'pipe', 'ignore'], detached: true });
      detached.stdout.destroy();
      stubborn.stdout.destroy();
      detached.unref();
      process.on('SIGTERM', () => {});
      emit({ type: 'standin_pids', pids: [process.pid, ...descendants(process.pid)],
             detached: detached.pid, stubborn: stubborn.pid });
      await sleep(600000);
      return;
    }
    case 'live-permission': {
      emit({ type: 'permission_pending', pending_id: 'pend-1', task_id: 'task-1', request_id: 'req-1',
             action: 'write_file', risk: 'medium' });
      const resume = await waitFor('permission_resume_live');
      emit({ type: 'permission_resume_live', pending_id: resume.pendingId, ok: true,
             result: { accepted: true, executed: true, next_status: 'approved', decision: resume.decision } });
      emit({ type: 'result', result: { answer: `resumed ${resume.decision}` } });
      process.exit(0);
      return;
    }
    case 'dialogue': {
      emit({ type: 'permission_request', request: { id: 'perm-1', tool: 'shell' } });
      const permission = await waitFor('permission_response');
      emit({ type: 'clarification_request', request: { id: 42, question: 'Which?' } });
      const clarification = await waitFor('clarification_response');
      emit({ type: 'result', result: { answer: `${permission.action}/${clarification.answer}` } });
      process.exit(0);
      return;
    }
    case 'workspace': {
      const reply = await callWorkspace({ action: 'list_files', workspace_root: request.workspaceRoot });
      emit({ type: 'workspace_reply', status: reply.status, body: reply.body });
      emit({ type: 'result', result: { answer: `workspace ${reply.status}` } });
      process.exit(0);
      return;
    }
    default:
      break;
  }
  emit({ type: 'request_phase', stage: 'model_request_sent' });
  emit({ type: 'stream', event: { type: 'message.delta', text: 'Hel' } });
  emit({ type: 'stream', event: { type: 'message.delta', text: 'lo' } });
  emit({ type: 'stream', event: { type: 'message.completed', text: 'Hello' } });
  emit({ type: 'result', result: { state: 'completed', answer: '  Hello from the stand-in  ' } });
  if (!aborted) setTimeout(() => process.exit(0), 5);
}
