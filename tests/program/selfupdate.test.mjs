// The shipped Zandrel.exe updates itself under Wine: the start page offers a newer program and
// the user says yes. A whole new program is swapped in and started, and the old one ends; a file
// that is no program is refused in one box, and the start goes on as if the user had declined.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { PROGRAM_PATH, startService } from '../../demo/service.mjs';
import {
  Probe, ProgramRun, config, launchBrowser, makeProgramFolder, readSettings, settingsOf,
  startPacingProxy, waitFor,
} from '../../scripts/lib/harness.mjs';

const shots = path.join(config.work, 'screenshots');
const newProgramFile = process.env.ZANDREL_NEW_PROGRAM;
// The new program's file carries this at its end, so that the files tell the programs apart.
const NEW_TAG = Buffer.from('ZANDREL-NEW-PROGRAM');
const NEW_VERSION = '1.1.0.0';

let service;
let proxy;
let browser;
let probe;
let run;

before(async () => {
  fs.mkdirSync(shots, { recursive: true });
  service = await startService();
  // The program's file comes in slowly enough for the bar to be seen under way.
  proxy = await startPacingProxy(service.port, new Set([PROGRAM_PATH]), 20);
  browser = await launchBrowser(proxy.port);
  probe = await Probe.start();
});

after(async () => {
  // The new program is not this test's child: its main window is asked to close.
  const main = await probe?.window('Zandrel').catch(() => null);
  if (main?.hwnd) await probe.send('close', main.hwnd);
  await run?.stop();
  await probe?.close();
  await browser?.close();
  await proxy?.close();
  await service?.stop();
});

// The program's own requests, in order: the service's log without the main page's frame.
const programRequests = () => service.requests().map((r) => r.path)
  .filter((p) => p.startsWith('/api/') || p === PROGRAM_PATH);

function programFolder(name) {
  return makeProgramFolder(name, settingsOf({ autoUpdate: '0' }));
}

async function startSayingYes(folder) {
  await run?.stop();
  service.clearRequests();
  run = new ProgramRun(folder, { proxyPort: proxy.port, browser, acceptDialogs: true }).start();
  await run.openPages();
}

test('the program swaps in the new program, which starts and removes the old one', async () => {
  const newProgram = Buffer.concat([fs.readFileSync(newProgramFile), NEW_TAG]);
  const offered = path.join(config.work, 'offered-Zandrel.exe');
  fs.writeFileSync(offered, newProgram);
  service.offerProgram({ file: offered, version: NEW_VERSION });
  const folder = programFolder('selfupdate');
  const oldProgram = fs.readFileSync(path.join(folder.folder, 'Zandrel.exe'));
  await startSayingYes(folder);
  const startPage = run.pages[104];

  // The user said yes: the bar follows the download.
  const bar = () => startPage.evaluate(() =>
    [document.getElementById('update_info').textContent,
      parseFloat(document.getElementById('update_process').style.width) || 0]);
  await waitFor('the bar under way', 60_000, async () => {
    const [text, width] = await bar();
    return text === '更新中...' && width > 20 && width < 160;
  });
  await startPage.screenshot({ path: path.join(shots, 'selfupdate-under-way-page104.png') });
  assert.deepEqual(startPage.dialogs, ['发现的新版本，确认更新吗？']);
  assert.deepEqual(startPage.errors, []);
  // The new program announces its pages to the same file, after the old one's.
  const own = run.announced().length;

  // The old program ends after it has started the new one; the main window never showed.
  await waitFor('the old program to end', 120_000, () => !run.running);
  assert.equal(run.exitCode, 0);
  assert.equal(fs.readFileSync(path.join(folder.folder, 'Zandrel.exe')).equals(newProgram), true);
  assert.equal(readSettings(folder.settingsFile).Zandrel.Version, NEW_VERSION);

  // The new program's own start: no newer program now, the old file goes, the main window
  // shows.
  await run.stop();
  run = run.successor(own);
  await run.openPages();
  const page = run.pages[104];
  await waitFor('the new main window', 60_000, async () => (await probe.window('Zandrel')).visible);
  assert.equal(fs.existsSync(path.join(folder.folder, 'Zandrel.old.exe')), false);
  assert.equal(fs.existsSync(path.join(folder.folder, 'Zandrel.new.exe')), false);
  assert.equal(oldProgram.equals(fs.readFileSync(path.join(folder.folder, 'Zandrel.exe'))), false);
  assert.equal(await page.evaluate(() => document.getElementById('v').textContent), NEW_VERSION);
  assert.deepEqual(programRequests(), [
    '/api/GetAllPlugins',
    PROGRAM_PATH,
    '/api/SavePluginStatics/ClientUpdateCount/1',
    '/api/GetAllPlugins',
    '/api/SavePluginStatics/ClientStartCount/1',
  ]);
  assert.deepEqual(page.errors, []);

  const main = await probe.window('Zandrel');
  await probe.send('close', main.hwnd);
  await waitFor('the new program to end', 30_000, async () => !(await probe.window('Zandrel')).hwnd);
});

// Files that are no whole program: each is refused in one box before any rename, and the start
// goes on with the program and its settings as they were.
const refusedOffers = [
  { name: 'a text file', reason: '下载的文件不是 Windows 程序。',
    data: () => Buffer.from('Zandrel 1.1.0.0\r\n') },
  { name: 'the first 64 KB of the real program', reason: '下载的程序文件不完整或已损坏。',
    data: () => fs.readFileSync(newProgramFile).subarray(0, 0x10000) },
];

for (const [index, offer] of refusedOffers.entries()) {
  test(`${offer.name} is refused in one box, and the start goes on`, async () => {
    const offered = path.join(config.work, `offered-refused-${index}`);
    fs.writeFileSync(offered, offer.data());
    service.offerProgram({ file: offered, version: NEW_VERSION });
    const folder = programFolder(`selfupdate-refused-${index}`);
    const programBefore = fs.readFileSync(path.join(folder.folder, 'Zandrel.exe'));
    const settingsBefore = fs.readFileSync(folder.settingsFile);
    await startSayingYes(folder);

    const box = await waitFor('the box', 60_000, async () => {
      const shown = await probe.messageBox();
      return shown.hwnd && shown;
    });
    await probe.screenshot(path.join(shots, `selfupdate-refused-${index}-screen.png`));
    assert.deepEqual([box.caption, box.text],
      ['Zandrel', `下载新版本失败，将继续使用当前版本。\n${offer.reason}`]);
    await probe.send('close', box.hwnd);

    await waitFor('the main window', 60_000, async () => (await probe.window('Zandrel')).visible);
    assert.equal((await probe.messageBox()).hwnd, 0);
    assert.deepEqual(programRequests(), [
      '/api/GetAllPlugins',
      PROGRAM_PATH,
      '/api/SavePluginStatics/ClientStartCount/1',
    ]);
    assert.equal(fs.readFileSync(path.join(folder.folder, 'Zandrel.exe')).equals(programBefore),
      true);
    assert.equal(fs.readFileSync(folder.settingsFile).equals(settingsBefore), true);
    assert.equal(fs.existsSync(path.join(folder.folder, 'Zandrel.new.exe')), false);
    assert.equal(fs.existsSync(path.join(folder.folder, 'Zandrel.old.exe')), false);

    await probe.send('close', (await probe.window('Zandrel')).hwnd);
    await waitFor('the program to end', 30_000, () => !run.running);
    assert.equal(run.exitCode, 0);
  });
}
