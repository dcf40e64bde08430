// The stand-ins for the game's programs under Wine: the launcher records its start and closes its
// window by itself, the idle processes end with their lifetime, and the keeper brings back a
// login process that is ended.
import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { waitFor, winPath } from '../../scripts/lib/harness.mjs';

const demoDir = process.env.DEMO_DIR;
const wineRun = process.env.WINE_RUN;
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'demo-stand-ins-'));
const started = [];

after(() => {
  for (const child of started) if (child.exitCode === null) child.kill('SIGKILL');
  fs.rmSync(tmp, { recursive: true, force: true });
});

// Runs a Windows program under Wine; resolves its exit code, or null when ms pass first.
function run(program, args, { cwd = tmp, ms = 60_000 } = {}) {
  const child = spawn(wineRun, [program, ...args], { cwd, stdio: 'ignore' });
  started.push(child);
  const exited = new Promise((resolve) => {
    const timer = setTimeout(() => resolve(null), ms);
    child.on('exit', (code) => {
      clearTimeout(timer);
      resolve(code);
    });
  });
  return { child, exited };
}

// Linux process ids of the running login stand-ins started from folder (Wine shows a process
// by its Windows command line).
function loginProcesses(folder) {
  const prefix = `${winPath(folder)}\\qzklogin.exe`.toLowerCase();
  return execFileSync('ps', ['-eo', 'pid=,args='], { encoding: 'utf8' }).split('\n')
    .map((line) => /^\s*(\d+)\s+(.*)$/.exec(line)).filter(Boolean)
    .filter(([, , args]) => args.toLowerCase().startsWith(prefix))
    .map(([, pid]) => Number(pid));
}

test('the stand-ins start, record, end by themselves and come back', async () => {
  // The launcher, installed in a game folder and started from another folder, twice at once.
  const game = path.join(tmp, 'game');
  const elsewhere = path.join(tmp, 'elsewhere');
  fs.mkdirSync(game);
  fs.mkdirSync(elsewhere);
  const launcher = path.join(game, 'quorvathpatchchinese.exe');
  fs.copyFileSync(path.join(demoDir, 'quorvathpatchchinese.exe'), launcher);
  const launches = [run(launcher, [], { cwd: elsewhere }),
    run(launcher, ['第二次', 'b c'], { cwd: elsewhere })];

  // Meanwhile: an idle stand-in ends with its lifetime; a malformed lifetime ends it at once.
  assert.equal(await run(path.join(demoDir, 'quorvath.exe'), ['--lifetime', '1']).exited, 0);
  assert.equal(await run(path.join(demoDir, 'quorvath.exe'), ['--lifetime', 'soon']).exited, 2);

  // The launcher's window closes by itself within a few seconds.
  assert.deepEqual(await Promise.all(launches.map((launch) => launch.exited)), [0, 0]);
  const lines = fs.readFileSync(path.join(game, 'launcher-started.txt'), 'utf8').split('\r\n');
  assert.equal(lines.pop(), '');
  assert.equal(lines.length, 2);
  const fields = lines.map((line) => line.split('\t')).sort((a, b) => a[2].length - b[2].length);
  for (const [program, folder] of fields) {
    assert.equal(program, winPath(launcher));
    assert.equal(folder, winPath(elsewhere));
  }
  assert.match(fields[0][2], /quorvathpatchchinese\.exe"?\s*$/);
  assert.match(fields[1][2], /quorvathpatchchinese\.exe"? 第二次 "b c"$/);

  // The keeper starts a login stand-in again whenever it is ended, and ends with its lifetime.
  const keeper = run(path.join(demoDir, 'qzklogin-keeper.exe'), ['--lifetime', '12'],
    { ms: 40_000 });
  const [first] = await waitFor('the login stand-in', 20_000, () => {
    const found = loginProcesses(demoDir);
    return found.length === 1 && found;
  });
  process.kill(first, 'SIGKILL');
  await waitFor('the login stand-in back', 10_000, () => {
    const found = loginProcesses(demoDir);
    return found.length === 1 && found[0] !== first;
  });
  assert.equal(await keeper.exited, 0);
  assert.deepEqual(loginProcesses(demoDir), []);
});
