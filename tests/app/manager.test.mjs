// The add-on manager end to end: the real window (ManagerHost.cpp under Wine, loopback page host)
// over a real settings file, its page in Chromium calling window.external.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { launchChromium, sleep, waitFor } from '../../scripts/lib/browser.mjs';
import { writeSettings } from '../../scripts/lib/harness.mjs';

const host = process.env.MANAGER_HOST;
const wineRun = process.env.WINE_RUN;
const work = process.env.MANAGER_WORK;
const screenshots = process.env.SCREENSHOT_DIR;

// The settings file with a recorded version and, where given, a stored catalogue.
function writeCatalogueSettings(file, pluginInfo) {
  const zandrel = { Version: '1.0.2.0' };
  if (pluginInfo !== undefined) zandrel.PluginInfo = pluginInfo;
  writeSettings(file, { Zandrel: zandrel });
}

let browser;

before(async () => {
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
});

// One run of the manager in a folder of its own; settings(file) prepares its settings.
async function startManager(name, settings) {
  const folder = path.join(work, name);
  fs.rmSync(folder, { recursive: true, force: true });
  fs.mkdirSync(folder, { recursive: true });
  fs.copyFileSync(host, path.join(folder, 'manager_host.exe'));
  const settingsFile = path.join(folder, 'Zandrel.ini');
  settings?.(settingsFile);
  const announce = path.join(folder, 'pages.txt');
  const program = spawn(wineRun, [path.join(folder, 'manager_host.exe')], {
    env: {
      ...process.env,
      ZANDREL_PAGE_HOST: 'loopback',
      ZANDREL_PAGE_HOST_FILE: announce,
    },
    stdio: 'ignore',
  });
  const exited = new Promise((resolve) => program.on('exit', resolve));
  const url = await waitFor('the manager page', 90_000, () => {
    if (!fs.existsSync(announce)) return null;
    const line = fs.readFileSync(announce, 'utf8').split('\n').find((l) => l.startsWith('106\t'));
    return line?.split('\t')[1];
  });
  // Template 193 (316 x 210 dialog units) in pixels.
  const context = await browser.newContext({ viewport: { width: 474, height: 341 } });
  context.setDefaultTimeout(30_000);
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (error) => page.errors.push(error.message));
  return {
    folder, settingsFile, page, url,
    async load() {
      await page.goto(url);
      await page.waitForFunction(() => document.readyState === 'complete');
    },
    // The window's result and caption once it has ended.
    async ended() {
      const code = await Promise.race([exited, sleep(30_000).then(() => 'running')]);
      if (code === 'running') program.kill('SIGKILL');
      await context.close();
      const result = path.join(folder, 'result.txt');
      return fs.existsSync(result) ? fs.readFileSync(result, 'utf8').split('\t') : null;
    },
  };
}

const rows = (page) => page.$$eval('#plugin-list tr', (trs) => trs.map((tr) =>
  [tr.querySelector('input.plugin-enable')?.getAttribute('plugin'),
    ...[...tr.cells].map((cell) => cell.textContent)]));

test('the stored catalogue becomes rows of text; OK ends the window and writes nothing', async (t) => {
  // A catalogue longer than an ordinary settings value: the window lists it whole, up to the
  // last add-on.
  const first = `1^^长^^甲^^${'描'.repeat(6000)}^^http://x/1.zip^^Long`;
  const long = `0^^Zandrel||${first}||2^^Next^^乙^^${'e'.repeat(8000)}^^http://x/2.zip^^Next` +
    '||3^^Last^^丙^^the end^^http://x/3.zip^^Last';
  const cases = [
    { name: 'absent', info: undefined, rows: [] },
    { name: 'record 0 only', info: '0^^Zandrel^^^^^^http://x/Zandrel.new.exe^^^^^^1.0.2.0',
      rows: [] },
    { name: 'a trailing separator',
      info: '0^^Zandrel||7^^界面增强^^小明^^整理界面，显示更多信息^^http://x/a.zip^^UIPlus^^^^1.2||',
      rows: [['7', '界面增强', 'UIPlus', '整理界面，显示更多信息', '小明'], ['', '', '', '', '']] },
    { name: 'three fields', info: '0^^Zandrel||9^^地图标注^^Q',
      rows: [['9', '地图标注', '', '', 'Q']] },
    { name: 'markup in a name',
      info: '0||5^^<img src=x onerror="window.ran=1"><b>B</b>^^<i>a</i>^^<script>window.ran=2</script>',
      rows: [['5', '<img src=x onerror="window.ran=1"><b>B</b>', '',
        '<script>window.ran=2</script>', '<i>a</i>']] },
    { name: 'a very long text', info: long, screenshot: 'manager-long.png',
      rows: [['1', '长', 'Long', '描'.repeat(6000), '甲'],
        ['2', 'Next', 'Next', 'e'.repeat(8000), '乙'], ['3', 'Last', 'Last', 'the end', '丙']] },
  ];
  const run = await startManager('table', (file) => fs.rmSync(file, { force: true }));
  for (const c of cases) {
    await t.test(c.name, async () => {
      if (c.info !== undefined) writeCatalogueSettings(run.settingsFile, c.info);
      await run.load();
      assert.deepEqual(await rows(run.page), c.rows);
      assert.deepEqual(await run.page.evaluate(() => [window.ran,
        document.querySelectorAll('#plugin-list img, #plugin-list b, #plugin-list script').length]),
      [undefined, 0]);
      // Long texts wrap: the list scrolls downwards only.
      assert.ok(await run.page.$eval('#plugin-area', (e) => e.scrollWidth <= e.clientWidth));
      assert.deepEqual(run.page.errors, []);
      if (c.screenshot) {
        fs.mkdirSync(screenshots, { recursive: true });
        await run.page.screenshot({ path: path.join(screenshots, c.screenshot) });
      }
    });
  }

  writeCatalogueSettings(run.settingsFile,
    '0^^Zandrel||7^^界面增强^^小明^^整理界面，显示更多信息^^u^^UIPlus||8^^地图标注^^Q^^在地图上标出任务地点^^u^^MapMarks||9^^<b>标记</b>^^R^^^^u');
  await run.load();
  fs.mkdirSync(screenshots, { recursive: true });
  await run.page.screenshot({ path: path.join(screenshots, 'manager.png') });
  const before = fs.readFileSync(run.settingsFile);
  await run.page.click('#button-ok', { noWaitAfter: true });
  // IDCANCEL (2), and the caption of the template, not the page's title.
  assert.deepEqual(await run.ended(), ['2', '']);
  assert.deepEqual(fs.readFileSync(run.settingsFile), before);
});

test('Cancel ends the window and writes nothing', async () => {
  const run = await startManager('cancel',
    (file) => writeCatalogueSettings(file, '0||7^^A^^^^^^^^a'));
  const before = fs.readFileSync(run.settingsFile);
  await run.load();
  assert.deepEqual(await rows(run.page), [['7', 'A', 'a', '', '']]);
  await run.page.click('#button-cancel', { noWaitAfter: true });
  assert.deepEqual(await run.ended(), ['2', '']);
  assert.deepEqual(fs.readFileSync(run.settingsFile), before);
  assert.deepEqual(fs.readdirSync(run.folder).sort(),
    ['Zandrel.ini', 'manager_host.exe', 'pages.txt', 'result.txt']);
});
