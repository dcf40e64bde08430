// Whole journeys through the shipped Zandrel.exe under Wine, across all of its windows at once:
// the start window, the first-run wizard, the main window with its update and game start, the
// notification area, and the demo add-on service behind the proxy setting. The steps are the run
// script's own (scripts/lib/journey.mjs); the per-window tests prove the details.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { PACKAGE_PATH, PROGRAM_PATH, startService } from '../../demo/service.mjs';
import {
  Probe, config, installProgram, launchBrowser, listFiles, readSettings, settingsOf, sleep,
  winPath, writeSettings,
} from '../../scripts/lib/harness.mjs';
import { Journey, STATUS } from '../../scripts/lib/journey.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

let service;
let browser;
let probe;
let handlers;
let journey;

before(async () => {
  service = await startService();
  browser = await launchBrowser(service.port);
  probe = await Probe.start();
  handlers = await probe.recordWebAddresses(path.join(config.work, 'browser'));
});

after(async () => {
  await journey?.stop();
  await probe?.restoreWebHandlers(handlers);
  await probe?.close();
  await browser?.close();
  await service?.stop();
});

// A fresh installation and a journey over it, the last one's program ended; screenshots under
// work/screenshots/<name>.
async function newJourney(name) {
  await journey?.stop();
  const install = installProgram({ folder: path.join(config.work, name), addonFolder: true });
  journey = new Journey({
    install, service, browser, probe, shots: path.join(config.work, 'screenshots', name),
  });
  return journey;
}

// The program's own requests since the last clearRequests, in order: counters and downloads.
const programRequests = () => service.requests().map((r) => r.path)
  .filter((p) => p.startsWith('/api/') || p.startsWith('/download/'));

const sampleFiles = () => listFiles(path.join(root, 'demo', 'addons'));
const catalogueRecords = () => service.catalogue().split('||').map((r) => r.split('^^'));

test('first start: wizard, update, manager, game start, tray, exit; the next start is quiet',
  async () => {
    service.clearRequests();
    const j = await newJourney('first-start');
    const { install } = j;
    const [program, firstAddon] = catalogueRecords();

    await j.start();
    await j.wizard(winPath(install.launcher));
    await j.mainShown();
    const { state, status } = await j.updateEnds();
    assert.deepEqual([state, status], [2, STATUS.done]);
    assert.deepEqual(listFiles(install.addonFolder), sampleFiles());
    const settings = readSettings(install.settingsFile);
    assert.deepEqual(settings, {
      Zandrel: {
        Version: program[7], AutoUpdatePlugin: '1', AutoStartGame: '0',
        PluginInfo: service.catalogue(),
      },
      PATH: { PathType: '1', CustomPath: winPath(install.launcher) },
      UPLOAD: { Upload: '1' },
    });

    // The add-on manager lists what was installed.
    const rows = await j.openManager();
    assert.deepEqual(rows, service.addons.map((a) => [a.name, a.folder, a.description, a.author]));
    await j.closeManager();

    const record = await j.startGame();
    assert.equal(record.split('\t')[0].toLowerCase(), winPath(install.launcher).toLowerCase());
    await j.inTray();
    assert.equal(await j.exitFromTray(), 0);
    assert.equal(await probe.trayIcon(j.hwnd), false);
    assert.deepEqual(programRequests(), [
      '/api/GetAllPlugins',
      '/api/SavePluginStatics/ClientStartCount/1',
      PACKAGE_PATH,
      `/api/DownloadPlugins/${firstAddon[0]}`,
      '/api/SavePluginStatics/AutoUpdateCount/1',
      '/api/SavePluginStatics/ManualStartCount/1',
    ]);
    assert.deepEqual(j.run.pages[104].dialogs, []);
    assert.deepEqual(j.run.pages[105].errors, []);

    // The next start: no wizard, nothing offered, nothing downloaded, the add-ons as they were.
    service.clearRequests();
    await j.start();
    await j.mainShown();
    await j.expect('the up-to-date status', 30_000,
      async () => (await j.status()) === STATUS.upToDate);
    await sleep(2000);
    assert.equal((await probe.wizard(j.pid)).hwnd, 0);
    assert.deepEqual(programRequests(),
      ['/api/GetAllPlugins', '/api/SavePluginStatics/ClientStartCount/1']);
    assert.deepEqual(j.run.pages[104].dialogs, []);
    assert.equal((await j.run.statusTexts(105)).includes(STATUS.updating), false);
    assert.deepEqual(listFiles(install.addonFolder), sampleFiles());
    await j.closeToTray();
    assert.equal(await j.exitFromTray(), 0);
  });

test('the service down at start, then a package gone: the program says so and a retry succeeds',
  async () => {
    const j = await newJourney('failures');
    const { install } = j;

    // First start without the service: the wizard still runs, the main page shows, and the
    // update the user asks for fails visibly.
    await service.stop();
    try {
      await j.start();
      await j.wizard(winPath(install.launcher), { autoUpdate: false });
      await j.mainShown();
      const { state, status } = await j.clickUpdate();
      assert.deepEqual([state, status], [3, STATUS.failed]);
      await sleep(1000);
      assert.equal(j.running, true);
      assert.equal(readSettings(install.settingsFile).Zandrel.PluginInfo, undefined);
      assert.deepEqual(listFiles(install.addonFolder), []);
      await j.closeToTray();
      assert.equal(await j.exitFromTray(), 0);
    } finally {
      await service.start();
    }

    // The service is back; the package turns into a 404 while the main page is up.
    service.clearRequests();
    await j.start();
    await j.mainShown();
    await j.expect('the out-of-date status', 30_000,
      async () => (await j.status()) === STATUS.outOfDate);
    service.setPackageMissing(true);
    try {
      const { state, status } = await j.clickUpdate();
      assert.deepEqual([state, status], [3, STATUS.failed]);
      assert.equal(j.running, true);
      assert.deepEqual(listFiles(install.addonFolder), []);
    } finally {
      service.setPackageMissing(false);
    }

    // The user tries again.
    const { state, status } = await j.clickUpdate();
    assert.deepEqual([state, status], [2, STATUS.done]);
    assert.deepEqual(listFiles(install.addonFolder), sampleFiles());
    assert.equal(readSettings(install.settingsFile).Zandrel.PluginInfo, service.catalogue());
    const [, firstAddon] = catalogueRecords();
    assert.deepEqual(programRequests(), [
      '/api/GetAllPlugins',
      '/api/SavePluginStatics/ClientStartCount/1',
      PACKAGE_PATH,
      PACKAGE_PATH,
      `/api/DownloadPlugins/${firstAddon[0]}`,
      '/api/SavePluginStatics/ManualUpdateCount/1',
    ]);
    assert.deepEqual(j.run.pages[105].errors, []);
    await j.closeToTray();
    assert.equal(await j.exitFromTray(), 0);
  });

test('a newer program offered: declined it waits; accepted the program swaps itself and runs anew',
  async () => {
    const j = await newJourney('program-update');
    const { install } = j;
    writeSettings(install.settingsFile, settingsOf({ autoUpdate: '0' })(winPath(install.launcher)));
    const oldProgram = fs.readFileSync(install.program);
    // The same program, with a version above the installed one.
    const newProgram = fs.readFileSync(process.env.ZANDREL_NEW_PROGRAM);
    const question = '发现的新版本，确认更新吗？';
    const file = (name) => path.join(install.folder, name);
    service.offerProgram({ file: process.env.ZANDREL_NEW_PROGRAM, version: '1.1.0.0' });
    try {
      // Declined: the start goes on with the program as it is.
      service.clearRequests();
      await j.start();
      await j.mainShown();
      assert.deepEqual(j.run.pages[104].dialogs, [question]);
      assert.deepEqual(programRequests(),
        ['/api/GetAllPlugins', '/api/SavePluginStatics/ClientStartCount/1']);
      assert.equal(readSettings(install.settingsFile).Zandrel.Version, '1.0.0.0');
      assert.ok(fs.readFileSync(install.program).equals(oldProgram));
      await j.closeToTray();
      assert.equal(await j.exitFromTray(), 0);

      // Accepted at the next start.
      service.clearRequests();
      await j.start({ acceptDialogs: true });
      const first = j.pid;
      await j.programUpdate();
      await j.mainShown();
      assert.notEqual(j.pid, first);
      assert.deepEqual(j.run.pages[104].dialogs, []);
      assert.ok(fs.readFileSync(install.program).equals(newProgram));
      assert.deepEqual(['Zandrel.old.exe', 'Zandrel.new.exe'].filter((n) => fs.existsSync(file(n))),
        []);
      assert.equal(readSettings(install.settingsFile).Zandrel.Version, '1.1.0.0');
      assert.deepEqual(programRequests(), [
        '/api/GetAllPlugins',
        PROGRAM_PATH,
        '/api/SavePluginStatics/ClientUpdateCount/1',
        '/api/GetAllPlugins',
        '/api/SavePluginStatics/ClientStartCount/1',
      ]);
      await j.closeToTray();
      await j.exitFromTray();
    } finally {
      service.offerProgram(null);
    }
  });
