// The wizard with the loopback page host: the agreement page's document in Chromium, and a
// screenshot of the wizard's window on every page and of the settings dialog (kept in the build
// tree to look at).
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launchChromium, sleep, waitFor } from '../../scripts/lib/browser.mjs';
import { winPath } from '../../scripts/lib/harness.mjs';

const show = process.env.SETUP_SHOW;
const wineRun = process.env.WINE_RUN;
const shots = process.env.SCREENSHOT_DIR;

// Screenshots of the X screen need imagemagick's import; asked once, without it none are taken.
const hasImport = (() => {
  try {
    execFileSync('import', ['-version'], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
})();

let tmp, browser;

before(async () => {
  tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'wizard-'));
  fs.mkdirSync(shots, { recursive: true });
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  fs.rmSync(tmp, { recursive: true, force: true });
});

// Shows the wizard on one page (or "settings": the settings dialog); run(rect, announced) looks
// at it; then the window is closed.
async function onPage(page, run) {
  const dir = fs.mkdtempSync(path.join(tmp, `page${page}-`));
  const ready = path.join(dir, 'ready');
  const quit = path.join(dir, 'quit');
  const announce = path.join(dir, 'pages.txt');
  const program = spawn(wineRun, [show, String(page), winPath(ready), winPath(quit)], {
    env: { ...process.env, ZANDREL_PAGE_HOST: 'loopback', ZANDREL_PAGE_HOST_FILE: announce },
    stdio: 'ignore',
  });
  const exited = new Promise((resolve) => program.on('exit', resolve));
  try {
    // The line is whole once its line feed is there: the file exists, empty, a moment before.
    const rect = await waitFor('the wizard', 90_000, () => {
      const line = fs.existsSync(ready) ? fs.readFileSync(ready, 'utf8') : '';
      return line.endsWith('\n') && line.trim().split(' ').map(Number);
    });
    const announced = () => Object.fromEntries((fs.existsSync(announce)
      ? fs.readFileSync(announce, 'utf8') : '').split('\n').filter(Boolean)
      .map((line) => line.split('\t')));
    await run(rect, announced);
  } finally {
    fs.writeFileSync(quit, '');
    const code = await Promise.race([exited, sleep(30_000).then(() => 'still running')]);
    if (code === 'still running') program.kill('SIGKILL');
    assert.equal(code, 0);
  }
}

function screenshot(name, [x, y, width, height]) {
  if (!hasImport) return;
  execFileSync('import', ['-window', 'root', '-crop', `${width}x${height}+${x}+${y}`,
    path.join(shots, name)]);
}

test('the agreement shows its text in the browser and runs nothing', async () => {
  await onPage(3, async (rect, announced) => {
    const url = await waitFor('the agreement\'s address', 30_000, () => announced()['198']);
    screenshot('wizard-page-4.png', rect);
    const context = await browser.newContext({ viewport: { width: 480, height: 260 } });
    const page = await context.newPage();
    const requests = [];
    page.on('request', (request) => requests.push(request.url()));
    await page.goto(url);
    const seen = await page.evaluate(() => ({
      title: document.title,
      heading: document.querySelector('h1')?.textContent,
      headingShown: (() => {
        const box = document.querySelector('h1')?.getBoundingClientRect();
        return Boolean(box && box.width > 0 && box.height > 0);
      })(),
      text: document.body.innerText,
      scripts: document.scripts.length,
      handlers: [...document.querySelectorAll('*')]
        .filter((e) => [...e.attributes].some((a) => a.name.startsWith('on'))).length,
      links: document.links.length,
      images: document.images.length,
      external: Object.keys(window.external ?? {}).length,
    }));
    await page.screenshot({ path: path.join(shots, 'agreement.png'), fullPage: true });
    await context.close();

    assert.equal(seen.title, 'Zandrel用户服务协议');
    assert.equal(seen.heading, 'Zandrel用户服务协议');
    assert.ok(seen.headingShown);
    for (const words of ['一、服务内容', '二、程序向插件服务发送的内容', 'ClientStartCount',
      '七、其他']) assert.ok(seen.text.includes(words), words);
    assert.ok(!seen.text.includes('\uFFFD'));
    assert.deepEqual([seen.scripts, seen.handlers, seen.links, seen.images, seen.external],
      [0, 0, 0, 0, 0]);
    // The document itself, nothing more.
    assert.deepEqual(requests, [url]);
  });
});

test('a screenshot of the wizard on each of its other pages', async () => {
  for (const page of [0, 1, 2, 4]) {
    await onPage(page, async (rect) => {
      assert.ok(rect[2] > 300 && rect[3] > 200, `wizard rectangle ${rect}`);
      screenshot(`wizard-page-${page + 1}.png`, rect);
    });
  }
});

test('a screenshot of the settings dialog', async () => {
  await onPage('settings', async (rect) => {
    assert.ok(rect[2] > 300 && rect[3] > 300, `dialog rectangle ${rect}`);
    screenshot('settings.png', rect);
  });
});
