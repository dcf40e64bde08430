// Runs the built Zandrel.exe under Wine against the demo add-on service, as scripts/run.sh asks:
//
//   node scripts/run.mjs --build DIR (--walk | --display) [--readme-screenshots]
//
// --walk (no display of the user's; X is Xvfb): walks a first start as a user would, saves a
// screenshot of every window and page passed, and ends with a summary. --display: opens every
// page the program announces as an app window of Chromium for the user to click, and waits until
// the program ends (its notification menu's exit) or Ctrl-C. Everything it started is ended on
// the way out, the Wine server of the run's prefix included.
//
// The run's Wine prefix, program and game live under DIR/run; the port of the service is a free
// one unless ZANDREL_DEMO_PORT names one (a taken port is passed over).
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { PACKAGE_PATH, startService } from '../demo/service.mjs';
import {
  Probe, ProgramRun, config, configure, installProgram, launchBrowser, listFiles, openedAddresses,
  readSettings, sleep, startPacingProxy, winPath,
} from './lib/harness.mjs';
import { CHROMIUM, launchAppWindows } from './lib/browser.mjs';
import {
  Journey, MAIN_TITLE, START_TITLE, StepFailed, addonFolders,
} from './lib/journey.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
// The package comes in pieces this far apart, so that the update can be seen under way.
const PACKAGE_PACE_MS = 1200;
// The screenshots the README shows, by the names the walk gives them.
const README_SHOTS = ['start-page', 'wizard-2-location', 'main-page-updating', 'manager'];

const say = (text) => console.log(`==> ${text}`);
const detail = (text) => console.log(`    ${text}`);

function fail(text) {
  console.error(`run.sh: ${text}`);
  process.exitCode = 1;
}

function parseArguments(args) {
  const options = { readme: false };
  for (let i = 0; i < args.length; i++) {
    if (args[i] === '--build') options.build = path.resolve(args[++i] ?? '');
    else if (args[i] === '--walk' || args[i] === '--display') options.mode = args[i].slice(2);
    else if (args[i] === '--readme-screenshots') options.readme = true;
    else throw new Error(`unknown argument "${args[i]}"`);
  }
  if (!options.build || !options.mode) {
    throw new Error('usage: node scripts/run.mjs --build DIR (--walk | --display) ' +
      '[--readme-screenshots]');
  }
  return options;
}

const options = parseArguments(process.argv.slice(2));
const runDir = path.join(options.build, 'run');
const prefix = path.join(runDir, 'wineprefix');
const shots = path.join(runDir, 'screenshots');
const drive = path.join(prefix, 'drive_c');
configure({
  zandrel: path.join(options.build, 'bin', 'Zandrel.exe'),
  probe: path.join(options.build, 'tests', 'program', 'zandrel_probe.exe'),
  standIns: path.join(options.build, 'demo'),
  wineRun: path.join(root, 'cmake', 'wine-run.sh'),
  winePrefix: prefix,
  work: runDir,
});

// ----- what is running, ended once on every way out -----

const running = {};
let cleaning = null;

function winePrefixTool(command) {
  spawnSync(path.join(root, 'cmake', 'wine-prefix.sh'), [command], {
    env: { ...process.env, WINEPREFIX: prefix }, stdio: 'ignore',
  });
}

function cleanUp() {
  cleaning ??= (async () => {
    const quietly = (work) => Promise.race([Promise.resolve().then(work).catch(() => {}),
      sleep(10_000)]);
    await quietly(() => running.journey?.stop());
    await quietly(() => running.appWindows?.close());
    await quietly(() => running.probe?.close());
    await quietly(() => running.browser?.close());
    await quietly(() => running.pacing?.close());
    await quietly(() => running.service?.stop());
    winePrefixTool('stop');
  })();
  return cleaning;
}

for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
  process.on(signal, async () => {
    console.log('');
    say('stopping: ending the program, Wine, Chromium and the service');
    await cleanUp();
    process.exit(130);
  });
}

// ----- the pieces -----

async function serviceUp() {
  const log = (line) => {
    // The program's own requests; the browser's background traffic through the proxy is not.
    if (/ (\/api\/|\/download\/|\/main\/)/.test(line)) detail(`service: ${line}`);
  };
  const wanted = Number(process.env.ZANDREL_DEMO_PORT ?? 0);
  try {
    running.service = await startService({ port: wanted, log });
  } catch (error) {
    if (error.code !== 'EADDRINUSE') throw error;
    detail(`port ${wanted} is taken: the service takes a free one`);
    running.service = await startService({ port: 0, log });
  }
  say(`demo add-on service up on 127.0.0.1:${running.service.port}`);
  // Only the program's requests go through the pacing proxy; the pages' frame goes straight.
  running.pacing = await startPacingProxy(running.service.port, new Set([PACKAGE_PATH]),
    PACKAGE_PACE_MS);
  return running.service;
}

// The user's %LOCALAPPDATA% in the run's prefix: Wine names the user's folder after the user of
// this machine.
function localAppData() {
  const users = path.join(drive, 'users');
  const local = (name) => path.join(users, name, 'AppData', 'Local');
  const names = [process.env.USER, os.userInfo().username, ...fs.readdirSync(users)];
  const user = names.find((name) => name && name !== 'Public' && fs.existsSync(local(name)));
  if (!user) throw new Error(`the Wine prefix has no user folder with AppData\\Local in ${users}`);
  return local(user);
}

// The game under C:\Games\Quorvath and the program where a user installs a program of their
// own, %LOCALAPPDATA%\Programs\Zandrel: a folder the user can write, as the program's settings,
// downloads and self-update need. Both new; the add-ons land in the game folder, since the
// documents form of the add-on folder is removed.
function layOut() {
  const install = installProgram({
    folder: path.join(localAppData(), 'Programs', 'Zandrel'),
    gameFolder: path.join(drive, 'Games', 'Quorvath'),
    addonFolder: true,
  });
  const users = path.join(drive, 'users');
  for (const user of fs.existsSync(users) ? fs.readdirSync(users) : []) {
    fs.rmSync(path.join(users, user, 'Documents', 'QUORVATH'), { recursive: true, force: true });
    fs.rmSync(path.join(users, user, 'Desktop', 'Zandrel.lnk'), { force: true });
  }
  say('game and program laid out in the Wine prefix');
  detail(`game:    ${winPath(install.launcher)}  (add-on folder ${winPath(install.addonFolder)})`);
  detail(`program: ${winPath(install.program)}`);
  return install;
}

function desktopShortcuts() {
  const users = path.join(drive, 'users');
  return (fs.existsSync(users) ? fs.readdirSync(users) : [])
    .map((user) => path.join(users, user, 'Desktop', 'Zandrel.lnk'))
    .filter((file) => fs.existsSync(file)).map((file) => fs.realpathSync(file));
}

function summary(install, journey) {
  say('summary');
  const folders = addonFolders(install);
  if (folders.length) {
    detail(`add-ons installed in ${winPath(install.addonFolder)}:`);
    for (const folder of folders) {
      const files = listFiles(path.join(install.addonFolder, folder));
      detail(`  ${folder}: ${files.join(', ')}`);
    }
    detail(`  (on this machine: ${install.addonFolder})`);
  } else {
    detail('no add-ons were installed');
  }
  const settings = readSettings(install.settingsFile)?.Zandrel ?? {};
  const records = settings.PluginInfo ? settings.PluginInfo.split('||').length : 0;
  detail(`settings ${winPath(install.settingsFile)}: Version=${settings.Version ?? '(none)'}, ` +
    `PluginInfo=${records ? `the catalogue of ${records} records` : '(none)'}`);
  const requests = running.service.requests();
  const counters = requests.filter((r) => r.counter).map((r) => r.counter);
  detail(`counters the service received, in order: ${counters.join(', ') || 'none'}`);
  const downloads = requests.filter((r) => r.path.startsWith('/download/'));
  detail(`downloads served: ${downloads.map((r) => r.path).join(', ') || 'none'}`);
  const started = fs.existsSync(install.launcherRecord)
    ? fs.readFileSync(install.launcherRecord, 'utf8').split(/\r?\n/).filter(Boolean) : [];
  detail(started.length
    ? `the game's launcher stand-in started ${started.length} time(s): ${started[0].split('\t')[0]}`
    : 'the game\'s launcher stand-in was not started');
  for (const shortcut of desktopShortcuts()) detail(`desktop shortcut: ${shortcut}`);
  const opened = openedAddresses(path.join(runDir, 'browser'));
  if (opened.length) detail(`web addresses the program opened: ${opened.join(', ')}`);
  if (journey?.saved.length) {
    detail(`screenshots (${journey.saved.length}) in ${shots}:`);
    for (const file of journey.saved) detail(`  ${path.basename(file)}`);
  }
}

// ----- the two ways to run -----

async function walk(install, journey) {
  await journey.start();
  await journey.wizard(winPath(install.launcher));
  await journey.mainShown();
  await journey.shotWindow(MAIN_TITLE, 'main-window');
  const { state, status } = await journey.updateEnds();
  if (state !== 2) throw new StepFailed(`the add-on update did not succeed: "${status}"`);
  await journey.openManager();
  await journey.closeManager();
  await journey.startGame();
  await journey.inTray();
  await journey.exitFromTray();
}

// Every page the program announces, as an app window of Chromium at the page's size, until the
// program ends. The main page opens once the start window has handed over and no wizard shows,
// as a user meets it; the others show at once with their windows. (A window takes its title
// from its page, so the start window is known only once its page is open.)
async function display(run) {
  running.appWindows = launchAppWindows(path.join(runDir, 'chromium-profile'),
    [`--proxy-server=http://127.0.0.1:${running.service.port}`]);
  const ready = {
    105: async () => {
      const start = await running.probe.window(START_TITLE);
      return start.hwnd && !start.visible && !(await running.probe.wizard(start.pid)).hwnd;
    },
  };
  const opened = new Set();
  while (run.running) {
    for (const [index, [id, url, width, height]] of run.announced().entries()) {
      if (opened.has(index)) continue;
      if (ready[id] && !(await ready[id]())) continue;
      opened.add(index);
      try {
        await running.appWindows.open(url, [Number(width) || 680, Number(height) || 540]);
        detail(`page ${id} opened in Chromium`);
      } catch (error) {
        detail(`page ${id} could not be opened in Chromium: ${error.message.split('\n')[0]}`);
      }
    }
    await sleep(200);
  }
}

async function main() {
  if (!fs.existsSync(CHROMIUM)) {
    fail(`Chromium is missing (${CHROMIUM}): run "sudo bash scripts/setup.sh" first`);
    return;
  }
  for (const file of [config.zandrel, config.probe, config.standIns]) {
    if (!fs.existsSync(file)) {
      fail(`${file} is missing: the build did not make it`);
      return;
    }
  }
  fs.mkdirSync(runDir, { recursive: true });
  fs.rmSync(shots, { recursive: true, force: true });

  // A program of an earlier run that was not ended goes now.
  winePrefixTool('stop');
  say(`Wine prefix ${prefix}${fs.existsSync(prefix) ? '' : ' (made on first use, about 20 s)'}`);
  winePrefixTool('start');

  const service = await serviceUp();
  const install = layOut();
  running.probe = await Probe.start();
  // Web addresses the program opens are recorded, not handed to a browser of this machine.
  await running.probe.recordWebAddresses(path.join(runDir, 'browser'));

  if (options.mode === 'walk') {
    running.browser = await launchBrowser(service.port);
    const journey = new Journey({
      install, service, browser: running.browser, probe: running.probe,
      proxyPort: running.pacing.port, shots, note: say,
    });
    running.journey = journey;
    say('starting Zandrel.exe under Wine (headless: the walk of a first start)');
    try {
      await walk(install, journey);
    } finally {
      summary(install, journey);
    }
    if (options.readme) copyReadmeShots(journey);
  } else {
    const run = new ProgramRun(install, { proxyPort: running.pacing.port }).start();
    running.journey = { stop: () => run.stop() };
    say('Zandrel.exe started under Wine: its pages open as Chromium windows');
    detail('"退出" in its notification-area menu, or Ctrl-C here, ends the run');
    await display(run);
    if (!cleaning) say(`the program ended (exit code ${run.exitCode})`);
    summary(install, null);
  }
}

function copyReadmeShots(journey) {
  const docs = path.join(root, 'docs', 'screenshots');
  fs.mkdirSync(docs, { recursive: true });
  for (const name of README_SHOTS) {
    const file = journey.saved.find((saved) => path.basename(saved) === `${name}.png`);
    if (file) fs.copyFileSync(file, path.join(docs, `${name}.png`));
  }
  say(`README screenshots refreshed in ${docs}`);
}

try {
  await main();
} catch (error) {
  fail(error instanceof StepFailed ? `a step of the walk failed: ${error.message}`
    : error.message.split('\n')[0]);
  if (process.env.ZANDREL_RUN_DEBUG) console.error(error);
} finally {
  await cleanUp();
}
