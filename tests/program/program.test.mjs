// The shipped Zandrel.exe under Wine, from a user's point of view: each case runs a copy in a
// fresh folder against the demo add-on service (reached through the proxy setting, as the
// program's service host is fixed), shows its pages in Chromium through the loopback page host,
// and looks at the result through real views: the settings file, the add-on folder, the
// service's request log, the launcher stand-in's record, and the windows and the notification
// icon as the probe sees them.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { PACKAGE_PATH, startService } from '../../demo/service.mjs';
import {
  KEY, Probe, ProgramRun, config, installProgram, launchBrowser, listFiles, makeProgramFolder,
  readSettings, settingsOf, sleep, smallDrives, startPacingProxy, waitFor, winPath,
} from '../../scripts/lib/harness.mjs';
import { MAIN_TITLE, START_TITLE, STATUS } from '../../scripts/lib/journey.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const shots = path.join(config.work, 'screenshots');

let service;
let browser;
let probe;
let run;
let handlers;

before(async () => {
  fs.mkdirSync(shots, { recursive: true });
  service = await startService();
  browser = await launchBrowser(service.port);
  probe = await Probe.start();
  // The shell's web handler becomes a recorder (a copy of the launcher stand-in): opened
  // addresses are seen, and nothing reaches a browser of this machine.
  handlers = await probe.recordWebAddresses(path.join(config.work, 'browser'));
});

after(async () => {
  await run?.stop();
  await probe?.restoreWebHandlers(handlers);
  await probe?.close();
  await browser?.close();
  await service?.stop();
});

// The program's own requests, in order: the service's log without the page's remote frame.
const programRequests = () => service.requests()
  .map((r) => r.path)
  .filter((p) => p.startsWith('/api/') || p === PACKAGE_PATH);

// Every file of the sample add-ons, as the package carries them.
const sampleFiles = () => listFiles(path.join(root, 'demo', 'addons'));

async function start(name, settings, { proxyPort = service.port } = {}) {
  await run?.stop();
  service.clearRequests();
  const folder = makeProgramFolder(name, settings);
  run = new ProgramRun(folder, { proxyPort, browser }).start();
  await run.openPages();
  return folder;
}

const mainWindow = () => probe.window(MAIN_TITLE);
const waitMainVisible = (ms = 60_000) =>
  waitFor('the main window to show', ms, async () => (await mainWindow()).visible);
const status = () => run.text(105, '#update_info');
const waitStatus = (text, ms = 60_000) =>
  waitFor(`the status "${text}"`, ms, async () => (await status()) === text);
// Until the add-on package has started to arrive, and not yet all of it.
const waitDownloadUnderWay = () => waitFor('the download under way', 60_000, async () => {
  const p = await run.call(105, 'getDownloadPercent');
  return p > 0 && p < 1;
});

async function screenshots(name) {
  for (const id of [104, 105]) {
    await run.pages[id]?.screenshot({ path: path.join(shots, `${name}-page${id}.png`) });
  }
  await probe.screenshot(path.join(shots, `${name}-screen.png`));
}

async function closeProgram() {
  const { hwnd } = await mainWindow();
  if (hwnd) await probe.send('close', hwnd);
  assert.equal(await run.waitExit(15_000), 0);
}

test('a start with settings updates the add-ons; the next start finds them current', async () => {
  // An older program version: the start page offers the newer one, and the user declines.
  const folder = await start('road', settingsOf({ version: '0.9.0.0' }));
  const catalogue = service.catalogue();
  const [program, first] = catalogue.split('||').map((record) => record.split('^^'));

  await waitMainVisible();
  await waitStatus(STATUS.done);
  assert.deepEqual(programRequests(), [
    '/api/GetAllPlugins',
    '/api/SavePluginStatics/ClientStartCount/1',
    PACKAGE_PATH,
    `/api/DownloadPlugins/${first[0]}`,
    '/api/SavePluginStatics/AutoUpdateCount/1',
  ]);
  assert.deepEqual(listFiles(folder.addonFolder), sampleFiles());
  const settings = readSettings(folder.settingsFile);
  assert.equal(settings.Zandrel.PluginInfo, catalogue);
  assert.equal(settings.Zandrel.Version, program[7]);
  assert.equal(await run.text(105, '#v'), '0.9.0.0');  // as recorded when the window showed
  assert.equal(await run.call(105, 'getUpdateState'), 2);
  // Out of date when the window showed, then the automatic update.
  const seen = await run.statusTexts(105);
  assert.equal(seen[0], STATUS.outOfDate);
  assert.ok(seen.indexOf(STATUS.updating) > 0, seen.join(' / '));
  assert.equal(seen.at(-1), STATUS.done);
  // The start window has handed over: hidden, the main window layered and in front.
  const main = await mainWindow();
  assert.equal(main.layered, true);
  assert.equal((await probe.window(START_TITLE)).visible, false);
  assert.deepEqual(run.pages[105].errors, []);
  assert.deepEqual(run.pages[104].errors, []);
  assert.deepEqual(run.pages[104].dialogs, ['发现的新版本，确认更新吗？']);
  await screenshots('updated');
  await closeProgram();

  service.clearRequests();
  run = new ProgramRun(folder, { proxyPort: service.port, browser }).start();
  await run.openPages();
  await waitMainVisible();
  await waitStatus(STATUS.upToDate);
  await sleep(2000);
  assert.deepEqual(programRequests(),
    ['/api/GetAllPlugins', '/api/SavePluginStatics/ClientStartCount/1']);
  assert.equal(await run.call(105, 'getUpdateState'), 0);
  assert.equal((await run.statusTexts(105)).includes(STATUS.updating), false);
  assert.deepEqual(run.pages[104].dialogs, []);  // the recorded version is the catalogue's now
  await screenshots('current');
  await closeProgram();
});

test('without the service the start goes on and the program keeps running', async () => {
  // A port where nothing listens.
  const closed = await startPacingProxy(service.port, new Set());
  const port = closed.port;
  await closed.close();
  const folder = await start('no-service', settingsOf(), { proxyPort: port });
  await waitMainVisible();
  // One empty record and no stored catalogue: out of date, and the update cannot run.
  await waitFor('the failed update', 30_000, async () =>
    (await run.call(105, 'getUpdateState')) === 3);
  assert.notEqual(await status(), STATUS.done);
  assert.equal(readSettings(folder.settingsFile).Zandrel.PluginInfo, undefined);
  await sleep(1000);
  assert.equal(run.running, true);
  await screenshots('no-service');
  await closeProgram();
});

test('a service that never answers holds the start only until its deadline', async () => {
  await run?.stop();
  service.setHang(true);
  try {
    await start('hang', settingsOf({ autoUpdate: '0' }));
    await waitFor('the held catalogue request', 30_000, () =>
      service.requests().some((r) => r.path === '/api/GetAllPlugins'));
    const held = performance.now();
    await waitFor('the start to go on', 45_000, () =>
      service.requests().some((r) => r.path === '/api/SavePluginStatics/ClientStartCount/1'));
    const waited = performance.now() - held;
    assert.ok(waited < 40_000, `the catalogue request was given up after ${waited} ms`);
  } finally {
    // Held requests are dropped: the start counter fails at once.
    service.setHang(false);
  }
  await waitMainVisible();
  assert.equal(run.running, true);
  await closeProgram();
});

test('a package that is no zip fails the update visibly; the button then tries again', async () => {
  service.setPackageMissing(true);
  let folder;
  try {
    folder = await start('missing-package', settingsOf());
    await waitMainVisible();
    await waitFor('the failed update', 60_000, async () =>
      (await run.call(105, 'getUpdateState')) === 3);
    await sleep(500);
    assert.notEqual(await status(), STATUS.done);
    assert.deepEqual(programRequests(),
      ['/api/GetAllPlugins', '/api/SavePluginStatics/ClientStartCount/1', PACKAGE_PATH]);
    const settings = readSettings(folder.settingsFile);
    assert.equal(settings.Zandrel.PluginInfo, undefined);
    assert.equal(settings.Zandrel.Version, '1.0.0.0');
    assert.deepEqual(listFiles(folder.addonFolder), []);
    await screenshots('failed');
  } finally {
    service.setPackageMissing(false);
  }

  await run.pages[105].click('#button-update');
  await waitStatus(STATUS.done);
  assert.deepEqual(listFiles(folder.addonFolder), sampleFiles());
  assert.equal(readSettings(folder.settingsFile).Zandrel.PluginInfo, service.catalogue());
  await closeProgram();
});

test('a second start brings the first window forward and ends; the tray menu works', async () => {
  const folder = await start('tray', settingsOf({ autoUpdate: '0' }));
  await waitMainVisible();
  const { hwnd, pid } = await mainWindow();

  // The second start finds the lock there, and then (as when the first copy runs elevated) a
  // lock that it may not even open.
  for (const lock of ['exists', 'may not be opened']) {
    // The page's close button hides the window into the notification area.
    await run.call(105, 'clickedCloseButton');
    assert.equal((await mainWindow()).visible, false);
    assert.equal(await probe.trayIcon(hwnd), true);
    if (lock === 'exists') await probe.screenshot(path.join(shots, 'tray-screen.png'));
    else assert.equal((await probe.send('denylock', 'CZandrelApp')).denied, true);

    // The user works in another program, where another window of the same title is shown:
    // that one is not brought forward.
    assert.equal((await probe.send('foreground')).foreground, true);
    const decoy = await probe.send('decoy', 'Zandrel');
    const second = new ProgramRun(folder, { proxyPort: service.port, browser }).start();
    try {
      assert.equal(await second.waitExit(30_000), 0, lock);
    } finally {
      await second.stop();
      await probe.send('close', decoy.hwnd);
    }
    const shown = await mainWindow();
    assert.equal(shown.hwnd, hwnd, lock);
    assert.equal(shown.pid, pid, lock);
    assert.equal(shown.visible, true, lock);
    assert.equal(shown.iconic, false, lock);
    assert.equal(shown.foreground, true, lock);
    assert.equal(fs.existsSync(second.announce), false, lock);  // it showed no window of its own
  }

  // A minimised first window is restored to its normal size by the next start.
  await probe.send('minimize', hwnd);
  await waitFor('the window minimised', 10_000, async () => (await mainWindow()).iconic);
  const third = new ProgramRun(folder, { proxyPort: service.port, browser }).start();
  try {
    assert.equal(await third.waitExit(30_000), 0);
  } finally {
    await third.stop();
  }
  const restored = await mainWindow();
  assert.equal(restored.hwnd, hwnd);
  assert.equal(restored.visible, true);
  assert.equal(restored.iconic, false);

  // Menu: show the window (first item).
  await run.call(105, 'clickedCloseButton');
  await probe.trayMenu(hwnd, [KEY.down, KEY.enter]);
  await waitFor('the window shown from the menu', 10_000, async () => (await mainWindow()).visible);

  // Menu: start the game (second item): the launcher starts and the window hides.
  service.clearRequests();
  await probe.trayMenu(hwnd, [KEY.down, KEY.down, KEY.enter]);
  const record = await waitFor('the launcher to start', 20_000, () =>
    fs.existsSync(folder.launcherRecord) && fs.readFileSync(folder.launcherRecord, 'utf8'));
  const [launcherPath, launcherFolder] = record.split('\t');
  assert.equal(launcherPath.toLowerCase(), winPath(folder.launcher).toLowerCase());
  // It runs in its own folder, not in the program's.
  assert.equal(launcherFolder.toLowerCase(), winPath(path.dirname(folder.launcher)).toLowerCase());
  await waitFor('the window to hide', 10_000, async () => !(await mainWindow()).visible);
  await probe.screenshot(path.join(shots, 'game-started-screen.png'));
  // The launcher's window takes the keyboard while it shows: the user waits for it to go.
  await waitFor('the launcher window to close', 20_000, async () =>
    !(await probe.send('class', 'ZandrelDemoLauncher')).shown);
  await sleep(1000);

  // Menu: exit (last item): the program ends and its icon goes with it.
  await probe.trayMenu(hwnd, [KEY.up, KEY.enter]);
  assert.equal(await run.waitExit(15_000), 0);
  assert.equal(await probe.trayIcon(hwnd), false);
});

// The launcher starts recorded by the stand-in, one line each.
const launcherStarts = (folder) => (fs.existsSync(folder.launcherRecord)
  ? fs.readFileSync(folder.launcherRecord, 'utf8').split(/\r?\n/).filter(Boolean) : []);
const startCounters = () => programRequests().filter((p) => /StartCount\//.test(p)
  && !p.includes('ClientStartCount'));

test('exit from the menu while a dialog is open cancels it and ends the program', async (t) => {
  // The settings dialog's "AutoStartGame" box, its launcher path and its OK button.
  const [AUTO_START_BOX, PATH_BOX, OK] = [1010, 1012, 1];
  const cases = [
    { name: 'the settings dialog', open: 'clickedConfigButton',
      change: (dialog) => probe.press(dialog, AUTO_START_BOX) },
    // OK with a launcher that is not there: the dialog stays, under a box that says so.
    { name: 'a message box over the settings dialog', open: 'clickedConfigButton',
      change: async (dialog, pid) => {
        await probe.type(dialog, PATH_BOX, 'C:\\nowhere\\quorvathpatchchinese.exe');
        await probe.press(dialog, OK);
        await waitFor('the box over the settings', 10_000,
          async () => (await probe.messageBox(pid)).hwnd);
      } },
    { name: 'the add-on manager', open: 'clickedOpnemngpluginButton' },
    { name: 'the multi-client notice', open: 'openSwitch' },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const folder = await start(`exit-${c.open}`, settingsOf({ autoUpdate: '0' }));
      await waitMainVisible();
      const { hwnd, pid } = await mainWindow();
      await sleep(500);
      const settings = fs.readFileSync(folder.settingsFile);
      // The dialog runs inside the page's call: the call is not waited for.
      await run.pages[105].evaluate((name) => {
        setTimeout(() => window.external[name](), 0);
      }, c.open);
      const dialog = await waitFor(`${c.name} to show`, 30_000, async () =>
        (await probe.dialogs(pid)).find((w) => w.hwnd !== hwnd));
      await c.change?.(dialog.hwnd, pid);
      await sleep(500);
      await probe.screenshot(path.join(shots, `exit-over-${c.name.replaceAll(' ', '-')}.png`));

      const asked = performance.now();
      await probe.trayMenu(hwnd, [KEY.up, KEY.enter]);
      assert.equal(await run.waitExit(15_000), 0);
      const took = run.exitedAt - asked;
      assert.ok(took < 2_500, `ended ${Math.round(took)} ms after exit`);
      assert.deepEqual(fs.readFileSync(folder.settingsFile), settings);
      assert.equal(await probe.trayIcon(hwnd), false);
    });
  }
});

test('a page loaded again during a slow update follows it; the run starts the game once',
  async () => {
    // The package (two pieces and a bit) takes about five seconds.
    const pacing = await startPacingProxy(service.port, new Set([PACKAGE_PATH]), 2_500);
    try {
      const folder = await start('reload', settingsOf({ autoStart: '1' }),
        { proxyPort: pacing.port });
      await waitMainVisible();
      await waitDownloadUnderWay();
      await run.pages[105].reload({ waitUntil: 'domcontentloaded' });
      // The reloaded page shows the bar moving, then the end of the run.
      const bar = () => run.pages[105].$eval('#update_process',
        (e) => parseFloat(e.style.width || '0'));
      await waitFor('the bar to show the download', 30_000, async () => {
        const width = await bar();
        return width > 0 && width < 183;
      });
      await waitStatus(STATUS.done);
      assert.ok((await run.statusTexts(105)).includes(STATUS.updating));
      assert.equal(await bar(), 183);
      await waitFor('the launcher to start', 20_000, () => launcherStarts(folder).length > 0);

      // Loaded again after the run: the done text, and neither a run nor a start.
      await run.pages[105].reload({ waitUntil: 'domcontentloaded' });
      await waitStatus(STATUS.done);
      await sleep(5_000);
      assert.equal(launcherStarts(folder).length, 1);
      assert.deepEqual(startCounters(), ['/api/SavePluginStatics/AutoStartCount/1']);
      assert.equal(programRequests().filter((p) => p === PACKAGE_PATH).length, 1);
      assert.deepEqual(run.pages[105].errors, []);
      await screenshots('reloaded');
    } finally {
      await pacing.close();
    }
  });

test('the start button during an update run: the run starts the game only when it started none',
  async (t) => {
    const cases = [
      { name: 'the launcher starts', launcherAway: false },
      // The click hides the window and counts, but no launcher starts: the run's own start at
      // its end then stands.
      { name: 'the launcher is not there at the click', launcherAway: true },
    ];
    for (const c of cases) {
      await t.test(c.name, async () => {
        // The package (two pieces and a bit) takes about five seconds.
        const pacing = await startPacingProxy(service.port, new Set([PACKAGE_PATH]), 2_500);
        try {
          const folder = await start(`start-during-run-${c.launcherAway ? 'away' : 'there'}`,
            settingsOf({ autoStart: '1' }), { proxyPort: pacing.port });
          const away = `${folder.launcher}.away`;
          await waitMainVisible();
          await waitDownloadUnderWay();
          if (c.launcherAway) fs.renameSync(folder.launcher, away);
          await run.pages[105].click('#button-start');
          // The counter follows the setting, whatever asked for the start.
          await waitFor('the click\'s counter', 20_000, () => startCounters().length === 1);
          assert.deepEqual(startCounters(), ['/api/SavePluginStatics/AutoStartCount/1']);
          await waitFor('the window to hide', 10_000, async () => !(await mainWindow()).visible);
          if (c.launcherAway) {
            assert.equal(launcherStarts(folder).length, 0);
            fs.renameSync(away, folder.launcher);
          }
          await waitFor('the run to end', 60_000, async () =>
            (await run.call(105, 'getUpdateState')) === 2);
          // The run's own start would come right after its end.
          await sleep(5_000);
          assert.equal(launcherStarts(folder).length, 1);
          assert.deepEqual(startCounters(),
            Array(c.launcherAway ? 2 : 1).fill('/api/SavePluginStatics/AutoStartCount/1'));
        } finally {
          await pacing.close();
        }
      });
    }
  });

test('exit during a slow download ends the program within a bound', async () => {
  const pacing = await startPacingProxy(service.port, new Set([PACKAGE_PATH]), 400);
  try {
    const folder = await start('slow-exit', settingsOf(), { proxyPort: pacing.port });
    await waitMainVisible();
    await waitDownloadUnderWay();
    const { hwnd } = await mainWindow();
    await run.call(105, 'clickedCloseButton');
    const asked = performance.now();
    await probe.trayMenu(hwnd, [KEY.up, KEY.enter]);
    assert.equal(await run.waitExit(15_000), 0);
    assert.ok(run.exitedAt - asked < 10_000, `ended ${run.exitedAt - asked} ms after exit`);
    assert.equal(programRequests().some((p) => p.startsWith('/api/DownloadPlugins')), false);
    assert.equal(readSettings(folder.settingsFile).Zandrel.PluginInfo, undefined);
    assert.equal(fs.existsSync(folder.launcherRecord), false);
  } finally {
    await pacing.close();
  }
});

test('exit while an update run waits for its counter ends the program within a bound', async () => {
  const folder = await start('held-counter', settingsOf({ autoUpdate: '0' }));
  await waitMainVisible();
  const settingsBefore = fs.readFileSync(folder.settingsFile);
  // The package arrives whole; the run's counter after it never gets an answer.
  service.holdCounters(true);
  try {
    await run.pages[105].click('#button-update');
    await waitFor('the run to wait for its counter', 60_000, () =>
      programRequests().some((p) => p.startsWith('/api/DownloadPlugins/')));
    const { hwnd } = await mainWindow();
    await run.call(105, 'clickedCloseButton');
    assert.equal(await probe.trayIcon(hwnd), true);
    const asked = performance.now();
    await probe.trayMenu(hwnd, [KEY.up, KEY.enter]);
    assert.equal(await run.waitExit(15_000), 0);
    assert.ok(run.exitedAt - asked < 10_000, `ended ${run.exitedAt - asked} ms after exit`);
    assert.equal(await probe.trayIcon(hwnd), false);
    // The update is not recorded as done: the next start offers it again.
    assert.equal(fs.readFileSync(folder.settingsFile).equals(settingsBefore), true);
    assert.equal(readSettings(folder.settingsFile).Zandrel.PluginInfo, undefined);
    assert.equal(programRequests().some((p) => p.includes('UpdateCount')), false);
  } finally {
    service.holdCounters(false);
  }
});

test('openWebSite opens web addresses only', async () => {
  const folder = await start('web', settingsOf({ autoUpdate: '0' }));
  await waitMainVisible();
  const { launcher } = folder;
  const opened = path.join(config.work, 'browser', 'launcher-started.txt');
  fs.rmSync(opened, { force: true });
  const refused = [
    `file:///${winPath(launcher).replaceAll('\\', '/')}`,
    winPath(launcher),
    `\\\\?\\${winPath(launcher)}`,
    `\\\\localhost\\Z$${winPath(launcher).slice(2)}`,
    'javascript:alert(1)',
    '',
  ];
  const web = ['http://addons.zandrel.example/news', 'HTTPS://addons.zandrel.example/secure'];
  for (const address of [...refused, ...web]) await run.call(105, 'openWebSite', address);
  const lines = await waitFor('both web addresses opened', 30_000, () => {
    const text = fs.existsSync(opened) ? fs.readFileSync(opened, 'utf8') : '';
    const found = text.split(/\r?\n/).filter(Boolean);
    return found.length >= 2 && found;
  });
  await sleep(2000);
  const commandLines = fs.readFileSync(opened, 'utf8').split(/\r?\n/).filter(Boolean)
    .map((line) => line.split('\t')[2]);
  assert.equal(lines.length, 2);
  for (const address of web) {
    assert.ok(commandLines.some((line) => line.endsWith(`"${address}"`)), address);
  }
  assert.equal(fs.existsSync(folder.launcherRecord), false);

  // The menu's home page is the service's root.
  const { hwnd } = await mainWindow();
  await run.call(105, 'clickedCloseButton');
  await probe.trayMenu(hwnd, [KEY.down, KEY.down, KEY.down, KEY.enter]);
  await waitFor('the home page opened', 20_000, () =>
    fs.readFileSync(opened, 'utf8').includes('"http://addons.zandrel.example/"'));
  await closeProgram();
});

test('a program folder that refuses writes is named in one box, and the program ends', async (t) => {
  const drives = smallDrives();
  if (drives.missing) {
    t.skip(drives.missing);
    return;
  }
  await run?.stop();
  // A first start (the wizard's first write would fail) and a user's folder moved there.
  for (const [name, settings] of [['first', undefined], ['settled', settingsOf()]]) {
    service.clearRequests();
    const folder = installProgram({
      folder: path.join(drives.writable, name), settings,
      gameFolder: path.join(config.work, 'read-only-game'),
    });
    const before = listFiles(folder.folder).map((file) =>
      [file, fs.readFileSync(path.join(folder.folder, file))]);
    const shownFolder = `${drives.readOnlyRoot}${name}`;
    run = new ProgramRun(folder, {
      proxyPort: service.port, browser, program: `${shownFolder}\\Zandrel.exe`,
    }).start();

    const box = await waitFor('the box', 60_000, async () => {
      const shown = await probe.messageBox();
      return shown.hwnd && shown;
    });
    await sleep(500);  // painted
    await probe.screenshot(path.join(shots, `read-only-${name}-screen.png`));
    assert.equal(box.caption, 'Zandrel');
    assert.equal(box.text, `Zandrel 无法在自己所在的文件夹中保存文件：\n${shownFolder}\n\n` +
      '设置、插件更新和程序更新都要写入这个文件夹。请把 Zandrel 移到一个您可以写入的文件夹' +
      '（不要放在 Program Files 等受保护的文件夹中）后重新启动。程序现在将退出。');
    assert.equal(run.running, true);
    await probe.send('close', box.hwnd);
    assert.equal(await run.waitExit(15_000), 0);

    // Nothing else was shown, asked or written.
    assert.equal((await probe.messageBox()).hwnd, 0);
    assert.equal((await mainWindow()).hwnd, 0);
    assert.deepEqual(programRequests(), []);
    assert.deepEqual(listFiles(folder.folder).map((file) =>
      [file, fs.readFileSync(path.join(folder.folder, file))]), before);
  }
});
