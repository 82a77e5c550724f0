// Stand-in for the diagnostics watcher that ships in Kelto's runtime folder
// as runtime/bridge/desktop_diagnostics.mjs. It is not part of Kelto.
// Node 18 or later.
//
//   node desktop_diagnostics.mjs watch <diagnostics folder> <session> <pid> <build>
//
// records its arguments and environment in
// "<diagnostics folder>/standin-watcher/<session>.json" and then exits once
// the process <pid> has ended. It sends nothing anywhere and leaves the
// session and pending files as they are.

import fs from 'node:fs';
import path from 'node:path';

const kPollMs = 200;

function alive(pid) {
  try {
    process.kill(pid, 0);
  } catch (error) {
    return error.code === 'EPERM';
  }
  // A process that ended but was not reaped yet has ended all the same.
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2, stat.lastIndexOf(')') + 3) !== 'Z';
  } catch {
    return true;
  }
}

function record(folder, session) {
  // Only inside a folder that still exists: a test's throwaway home may be
  // gone already, and must not be made again.
  if (!fs.statSync(folder, { throwIfNoEntry: false })?.isDirectory()) return;
  const own = path.join(folder, 'standin-watcher');
  try {
    fs.mkdirSync(own, { mode: 0o700 });
  } catch (error) {
    if (error.code !== 'EEXIST') throw error;
  }
  const entry = { argv: process.argv.slice(1), env: { ...process.env }, pid: process.pid };
  fs.writeFileSync(path.join(own, `${session}.json`), JSON.stringify(entry), { mode: 0o600 });
}

const [command, folder, session, pidText] = process.argv.slice(2);
if (command !== 'watch' || !folder || !session || !/^[0-9]+$/.test(pidText ?? '')) process.exit(2);
const pid = Number(pidText);
try {
  record(folder, session);
} catch {
  process.exit(1);
}
const timer = setInterval(() => {
  if (!alive(pid)) {
    clearInterval(timer);
    process.exit(0);
  }
}, kPollMs);
