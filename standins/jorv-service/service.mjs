// Stand-in for the Jorv service: one JSON object per line on the standard
// streams, as the interface expects of the real service. It is not part of
// Kelto. Node 18 or later.
//
// Its environment is fixed (PATH and LANG only), so tests steer it through
// files in its working folder:
//   standin-control.json  read before every request; {"rules": {<method or
//                         "guest.call:<guest method>">: rule}, "instances":
//                         [...]} where a rule is {"mode": "drop" (act, no
//                         reply), "hold" (neither), "exit" (exit 3 at once),
//                         "late" (reply after "delayMs"), "raw" (write
//                         "line" instead of the reply), "times": n (default
//                         every time)}.
//   standin-log.jsonl     written: the start (argv, working folder,
//                         environment) and every request; the vault key only
//                         as its SHA-256.
// and through test methods: "standin.emit" {"events": [...], "lines":
// [texts], "bytes": Base64, "repeat": {"text", "count", "newline"},
// "bigEvent": {"lineLength", "char"}} writes events, raw text or bytes; "standin.hold" {"method", "mode", "times", "delayMs", "line"} adds a
// rule; "standin.echo" answers its params; "standin.blob" {"size"} answers a
// text of that many "x".
//
// Instances, sessions and field data live in "<vaultPath>/standin-vault.json".

import { createHash, randomBytes } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';

const cwd = process.cwd();
const logPath = path.join(cwd, 'standin-log.jsonl');
const controlPath = path.join(cwd, 'standin-control.json');

function log(entry) {
  fs.appendFileSync(logPath, JSON.stringify(entry) + '\n');
}

function digest(text) {
  return createHash('sha256').update(String(text)).digest('hex');
}

log({ start: { argv: process.argv.slice(1), cwd, env: { ...process.env }, pid: process.pid } });

let account = null;
let vaultPath = null;
const rules = new Map();
const ruleUses = new Map();

function readControl() {
  try {
    return JSON.parse(fs.readFileSync(controlPath, 'utf8'));
  } catch {
    return {};
  }
}

function ruleFor(name, control) {
  const fromFile = control.rules && control.rules[name];
  const rule = rules.get(name) || fromFile;
  if (!rule) return null;
  const used = ruleUses.get(name) || 0;
  if (typeof rule.times === 'number' && used >= rule.times) return null;
  ruleUses.set(name, used + 1);
  return rule;
}

// ---- vault ------------------------------------------------------------------

function vaultFile() {
  return path.join(vaultPath, 'standin-vault.json');
}

function loadVault() {
  try {
    return JSON.parse(fs.readFileSync(vaultFile(), 'utf8'));
  } catch {
    return { sessions: {}, data: {}, dispatched: {} };
  }
}

function saveVault(vault) {
  const temp = vaultFile() + '.tmp';
  fs.writeFileSync(temp, JSON.stringify(vault), { mode: 0o600 });
  fs.renameSync(temp, vaultFile());
}

function defaultInstances() {
  return [{ id: 'inst-1', title: '示例应用', kind: 'flutter' }];
}

function dataOf(vault, instanceId) {
  if (!vault.data[instanceId]) {
    vault.data[instanceId] = { fields: {}, revision: 1, epoch: 'e1', digest: digest('{}') };
  }
  return vault.data[instanceId];
}

// ---- output -----------------------------------------------------------------

function write(object) {
  process.stdout.write(JSON.stringify(object) + '\n');
}

class ServiceError extends Error {
  constructor(code, message = '') {
    super(message);
    this.code = code;
  }
}

// ---- methods ----------------------------------------------------------------

function isObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

function initialize(params) {
  const a = params.account;
  if (!isObject(a) || !/^[0-9a-f]{64}$/.test(a.accountId || '')) throw new ServiceError('INVALID_ACCOUNT');
  if (typeof a.deviceId !== 'string' || a.deviceId === '') throw new ServiceError('INVALID_ACCOUNT');
  if (!Number.isInteger(a.generation)) throw new ServiceError('INVALID_ACCOUNT');
  const key = Buffer.from(String(params.key || ''), 'base64');
  if (key.length !== 32) throw new ServiceError('INVALID_KEY');
  const vault = String(params.vaultPath || '');
  if (!path.isAbsolute(vault) || fs.realpathSync(vault) !== vault) throw new ServiceError('INVALID_VAULT');
  const mode = fs.statSync(vault).mode & 0o777;
  if (!isObject(params.host)) throw new ServiceError('INVALID_HOST');
  account = a;
  vaultPath = vault;
  log({
    method: 'initialize',
    scope: a.accountId,
    deviceId: a.deviceId,
    generation: a.generation,
    vaultPath: vault,
    vaultMode: mode.toString(8),
    keyDigest: digest(params.key),
    host: params.host,
  });
  return { available: { notifications: params.host.nativeNotifications === true, sharing: true } };
}

function needAccount() {
  if (!account) throw new ServiceError('NOT_INITIALIZED');
}

function guestCall(params) {
  needAccount();
  const vault = loadVault();
  const session = vault.sessions[params.sessionId];
  if (!session) throw new ServiceError('SESSION_CLOSED');
  const request = params.request || {};
  const input = isObject(request.input) ? request.input : {};
  const data = dataOf(vault, session.instanceId);
  switch (request.method) {
    case 'query':
      return { fields: data.fields, revision: data.revision, epoch: data.epoch, digest: data.digest, role: 'editor' };
    case 'dispatch': {
      const key = String(input.key || '');
      if (vault.dispatched[key]) return vault.dispatched[key];
      if (input.revision !== data.revision || input.epoch !== data.epoch || input.digest !== data.digest) {
        throw new ServiceError('DATA_CONFLICT');
      }
      data.fields = { ...data.fields, ...(isObject(input.input) ? input.input : {}) };
      data.revision += 1;
      data.digest = digest(JSON.stringify(data.fields));
      const result = { committed: true, revision: data.revision };
      vault.dispatched[key] = result;
      saveVault(vault);
      log({ commit: { key, revision: data.revision } });
      return result;
    }
    case 'subscribe':
    case 'unsubscribe':
      return null;
    default:
      throw new ServiceError('METHOD_DENIED');
  }
}

// ---- studio designs ---------------------------------------------------------
// Drafts of the studio live in "<vaultPath>/standin-studio.json", apart from
// the vault's other data: {"drafts": [{id, title, revision, document,
// savedAt}], "saves": n}. "studio.list" gives the most recently saved first.

function studioFile() {
  return path.join(vaultPath, 'standin-studio.json');
}

function loadStudio() {
  try {
    return JSON.parse(fs.readFileSync(studioFile(), 'utf8'));
  } catch {
    return { drafts: [], saves: 0 };
  }
}

function saveStudio(studio) {
  const temp = studioFile() + '.tmp';
  fs.writeFileSync(temp, JSON.stringify(studio), { mode: 0o600 });
  fs.renameSync(temp, studioFile());
}

function studioDraft(studio, id) {
  const draft = studio.drafts.find((d) => d.id === id);
  if (!draft) throw new ServiceError('STUDIO_NOT_FOUND');
  return draft;
}

const studioMethods = {
  'studio.list': () =>
    [...loadStudio().drafts]
      .sort((a, b) => b.savedAt - a.savedAt)
      .map(({ id, title, revision }) => ({ id, title, revision })),
  'studio.get': (params) => {
    const draft = studioDraft(loadStudio(), String(params.id));
    return { id: draft.id, revision: draft.revision, document: draft.document };
  },
  'studio.save': (params) => {
    if (!isObject(params.document)) throw new ServiceError('INVALID_STUDIO_DOCUMENT');
    const studio = loadStudio();
    let draft;
    if (params.id === undefined) {
      if (params.expectedRevision !== 0) throw new ServiceError('STUDIO_CONFLICT');
      draft = { id: 'draft-' + randomBytes(6).toString('hex'), revision: 0 };
      studio.drafts.push(draft);
    } else {
      draft = studioDraft(studio, String(params.id));
      if (params.expectedRevision !== draft.revision) throw new ServiceError('STUDIO_CONFLICT');
    }
    draft.revision += 1;
    draft.title = typeof params.document.title === 'string' ? params.document.title : '';
    draft.document = params.document;
    draft.savedAt = ++studio.saves;
    saveStudio(studio);
    return { id: draft.id, revision: draft.revision };
  },
  'studio.preview': (params) => {
    const draft = studioDraft(loadStudio(), String(params.id));
    if (params.revision !== draft.revision) throw new ServiceError('STUDIO_CONFLICT');
    return { instanceId: `preview-${draft.id}-${draft.revision}` };
  },
};

function studioCall(method, params) {
  needAccount();
  return studioMethods[method](params);
}

function handle(method, params) {
  if (Object.hasOwn(studioMethods, method)) return studioCall(method, params);
  switch (method) {
    case 'initialize':
      return initialize(params);
    case 'apps.list': {
      needAccount();
      const control = readControl();
      return control.instances !== undefined ? control.instances : defaultInstances();
    }
    case 'apps.open': {
      needAccount();
      const vault = loadVault();
      const sessionId = 'session-' + randomBytes(6).toString('hex');
      vault.sessions[sessionId] = { instanceId: String(params.instanceId || '') };
      saveVault(vault);
      return { sessionId, instanceId: params.instanceId, package: { assets: {} } };
    }
    case 'session.close': {
      needAccount();
      const vault = loadVault();
      delete vault.sessions[params.sessionId];
      saveVault(vault);
      return null;
    }
    case 'guest.call':
      return guestCall(params);
    case 'notifications.nativeClaim':
      needAccount();
      return { id: 'note-1', instanceId: 'inst-1', title: '提醒', body: '该喝水了', requestRef: params.requestRef };
    case 'notifications.nativeComplete':
      needAccount();
      return null;
    case 'maintenance.backup':
    case 'maintenance.restore':
      needAccount();
      return {
        state: 'succeeded',
        operation: method.slice('maintenance.'.length),
        encrypted: true,
        activeVaultChanged: false,
        path: String(params.destination || ''),
      };
    case 'standin.emit':
      for (const event of params.events || []) write(event);
      for (const line of params.lines || []) process.stdout.write(line + '\n');
      if (params.bytes) process.stdout.write(Buffer.from(String(params.bytes), 'base64'));
      if (params.bigEvent) {
        // One event line of exactly "lineLength" characters, then another line, in one write.
        const { lineLength, char = 'x' } = params.bigEvent;
        const head = '{"event":"big","v":"';
        const body = String(char).repeat(lineLength - head.length - 2);
        process.stdout.write(head + body + '"}\n{"event":"after"}\n');
      }
      if (params.repeat) {
        const { text, count, newline } = params.repeat;
        process.stdout.write(String(text).repeat(count) + (newline ? '\n' : ''));
      }
      return null;
    case 'standin.hold':
      rules.set(String(params.method), params);
      ruleUses.delete(String(params.method));
      return null;
    case 'standin.echo':
      return params;
    default:
      throw new ServiceError('METHOD_NOT_FOUND');
  }
}

function redacted(method, params) {
  if (method === 'initialize' || method.startsWith('maintenance.')) {
    const copy = { ...params };
    if ('key' in copy) copy.key = { sha256: digest(copy.key) };
    return copy;
  }
  return params;
}

function reply(id, run) {
  try {
    write({ id, ok: true, value: run() });
  } catch (error) {
    if (error instanceof ServiceError) write({ id, ok: false, error: { code: error.code, message: error.message } });
    else write({ id, ok: false, error: { code: 'INTERNAL', message: String(error && error.message) } });
  }
}

// "standin.blob" answers a text of `size` "x". Its line is written from one
// piece of "x" made once for the process: stringifying a 30 MiB text, or even
// filling a fresh 30 MiB buffer, would take longer than the reading it is
// there to measure. Writes to standard output leave in order.
const blobPiece = Buffer.alloc(1 << 20, 'x');
function writeBlob(id, size) {
  const n = Number(size) || 0;
  if (!Number.isInteger(n) || n < 0) return reply(id, () => 'x'.repeat(n));
  process.stdout.write(JSON.stringify({ id, ok: true, value: '' }).slice(0, -2));
  for (let left = n; left > 0; left -= blobPiece.length) {
    process.stdout.write(left >= blobPiece.length ? blobPiece : blobPiece.subarray(0, left));
  }
  process.stdout.write('"}\n');
}

function onLine(line) {
  if (line.trim() === '') return;
  let request;
  try {
    request = JSON.parse(line);
  } catch {
    log({ badLine: line.length });
    return;
  }
  const { id, method } = request;
  const params = isObject(request.params) ? request.params : {};
  const name = method === 'guest.call' && isObject(params.request) ? `guest.call:${params.request.method}` : method;
  const bulk = method === 'standin.echo' || method === 'standin.blob';
  // "initialize" logs its own entry, with the key's digest only.
  if (!bulk && method !== 'initialize') log({ id, method, params: redacted(String(method), params) });
  if (method === 'service.shutdown') {
    write({ id, ok: true, value: null });
    process.exitCode = 0;
    process.stdout.end(() => process.exit(0));
    return;
  }
  if (method === 'standin.blob') return writeBlob(id, params.size);
  const rule = bulk ? null : ruleFor(name, readControl());
  if (!rule) return reply(id, () => handle(method, params));
  switch (rule.mode) {
    case 'hold':
      return;
    case 'exit':
      process.exit(3);
      return;
    case 'drop':
      try {
        handle(method, params);
      } catch {
        // A dropped reply hides the failure too.
      }
      return;
    case 'late':
      setTimeout(() => reply(id, () => handle(method, params)), Number(rule.delayMs) || 0);
      return;
    case 'raw':
      process.stdout.write(String(rule.line) + '\n');
      return;
    default:
      return reply(id, () => handle(method, params));
  }
}

// Lines are cut by hand: readline would also split at "\r".
let pending = '';
process.stdin.setEncoding('utf8');
process.stdin.on('data', (chunk) => {
  pending += chunk;
  let at;
  while ((at = pending.indexOf('\n')) >= 0) {
    const line = pending.slice(0, at);
    pending = pending.slice(at + 1);
    onLine(line);
  }
});
process.stdin.on('end', () => {
  log({ end: true });
  process.stdout.end(() => process.exit(0));
});
