// The program's pages in Chromium. A small server serves res/ the way the loopback page host
// does (the resource table of pages.rc, "res:" addresses rewritten in texts), and a stand-in
// window.external with the bridge's property-read rule answers what each test sets and records
// every call. Screenshots of the pages land in SCREENSHOT_DIR.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchChromium, sleep } from '../../scripts/lib/browser.mjs';
import { decodePng } from '../../scripts/lib/png.mjs';
import { whiteHoles } from './holes.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const resDir = path.join(root, 'res');
const generatedDir = process.env.ZANDREL_GENERATED_RES_DIR;
const jqueryDir = process.env.ZANDREL_JQUERY_DIR || path.join(root, 'node_modules/jquery');
const shotDir = process.env.SCREENSHOT_DIR || fs.mkdtempSync(path.join(os.tmpdir(), 'pages-'));

// ----- the resource table: "<TYPE>/<id>" -> file -----

const ids = {};
for (const [, name, value] of fs.readFileSync(path.join(resDir, 'resource.h'), 'utf8')
  .matchAll(/^#define\s+(\w+)\s+(\d+)/gm)) ids[name] = value;

function findFile(name) {
  for (const dir of [resDir, generatedDir, jqueryDir]) {
    if (dir && fs.existsSync(path.join(dir, name))) return path.join(dir, name);
  }
  throw new Error(`pages.rc names ${name}, which is nowhere`);
}

const table = {};
for (const [, name, type, file] of fs.readFileSync(path.join(resDir, 'pages.rc'), 'utf8')
  .matchAll(/^(\w+)\s+(\w+)\s+"([^"]+)"/gm)) {
  assert.ok(ids[name], `${name} has no id in resource.h`);
  table[`${type.toUpperCase()}/${ids[name]}`] = findFile(file);
}

const site = fs.readFileSync(table['JS/212'], 'utf8');
const SITE = new Function(`${site}; return ZANDREL_SITE;`)();

// The loopback host's rewriting: res:/<type>/<id>, res:<id>, res://<module>/<type>/<id>.
function rewrite(text, prefix) {
  const token = /^#?[\w.-]+$/;
  const part = (t) => t.replace(/^#/, '').toUpperCase();
  return text.replace(/(?<!\w)res:(\/*)([^\s"'()<>]*)/gi, (all, slashes, rest) => {
    if (slashes.length < 1 || slashes.length > 3) return all;
    if (slashes.length >= 2) {
      const cut = rest.indexOf('/');
      if (cut <= 0) return all;
      rest = rest.slice(cut + 1);
    }
    const cut = rest.indexOf('/');
    const [type, id] = cut < 0 ? ['23', rest] : [rest.slice(0, cut), rest.slice(cut + 1)];
    return token.test(type) && token.test(id) ? `${prefix}${part(type)}/${part(id)}` : all;
  });
}

const TYPES = {
  23: 'text/html; charset=utf-8',
  CSS: 'text/css; charset=utf-8',
  JS: 'text/javascript; charset=utf-8',
  PNG: 'image/png',
};

const server = http.createServer((req, res) => {
  const found = /^\/res\/(\w+)\/(\d+)$/.exec(req.url);
  const file = found && table[`${found[1]}/${found[2]}`];
  if (!file || !TYPES[found[1]]) {
    res.writeHead(404).end();
    return;
  }
  let body = fs.readFileSync(file);
  if (TYPES[found[1]].startsWith('text/')) body = rewrite(body.toString('utf8'), '/res/');
  res.writeHead(200, { 'Content-Type': TYPES[found[1]], 'Cache-Control': 'no-store' }).end(body);
});

// ----- the stand-in window.external -----

// Runs in the page before its own scripts. A method without arguments is a getter, as in the
// program's bridge: the read calls it and yields a callable value that converts to the result,
// so a page must compare such reads with ==.
function installBridge({ methods, values }) {
  const calls = [];
  window.__bridge = { values, calls };
  const call = (name, args) => {
    calls.push({ name, args, at: performance.now() });
    // As in the program, a started update run is running from the call on.
    if (name === 'downloadPlngin') window.__bridge.values.getUpdateState = 1;
    const value = window.__bridge.values[name];
    return typeof value === 'function' ? value(...args) : value;
  };
  const external = {};
  for (const [name, argc] of Object.entries(methods)) {
    if (argc > 0) {
      external[name] = (...args) => call(name, args);
      continue;
    }
    Object.defineProperty(external, name, {
      enumerable: true,
      get() {
        const value = call(name, []);
        let fresh = true;
        const f = () => {
          if (fresh) {
            fresh = false;
            return value;
          }
          return call(name, []);
        };
        f.valueOf = f.toString = f[Symbol.toPrimitive] = () => value;
        return f;
      },
    });
  }
  Object.defineProperty(window, 'external', { value: Object.freeze(external) });
}

const PAGES = {
  start: {
    id: 104,
    size: { width: 648, height: 437 },
    methods: { checkUpdate: 0, getDownloadState: 0, confirmUpdate: 1, moveForm: 0,
      getVersionStart: 0 },
    values: { checkUpdate: 0, getDownloadState: 0, getVersionStart: '1.0.2.0' },
  },
  main: {
    id: 105,
    size: { width: 622, height: 497 },
    methods: { getDownloadPercent: 0, downloadPlngin: 0, clickedConfigButton: 0,
      clickedOpnemngpluginButton: 0, clickedCloseButton: 0, startGame: 0,
      getAutoUpdatePlugin: 0, getAutoStartGame: 0, clickedMineButton: 0, openWebSite: 1,
      checkPluginUpdate: 0, getMainVisiblity: 0, moveForm: 0, getVersionMain: 0, openSwitch: 0,
      closeSwitch: 0, getUpdateState: 0 },
    values: { getDownloadPercent: 0, getAutoUpdatePlugin: '0', getAutoStartGame: '0',
      checkPluginUpdate: 1, getMainVisiblity: 0, getVersionMain: '1.0.2.0', openSwitch: 0,
      getUpdateState: 0 },
  },
  manager: {
    id: 106,
    // Template 193 (316 x 210 dialog units) in pixels.
    size: { width: 474, height: 341 },
    methods: { clickButtonCancel: 0, clickButtonOK: 1, getPluginInfo: 0, getPluginEnabled: 0 },
    values: { getPluginInfo: '', getPluginEnabled: 'Addons ={}' },
  },
  agreement: {
    id: 198,
    // The wizard's browser control (279 x 100 dialog units) in pixels.
    size: { width: 419, height: 163 },
    methods: {},
    values: {},
  },
};

let browser;
let origin;

before(async () => {
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
  browser = await launchChromium();
  fs.mkdirSync(shotDir, { recursive: true });
});

after(async () => {
  await browser?.close();
  server.close();
});

// Opens a page with the stand-in bridge answering `values` (over the page's defaults). The
// remote frame gets a small dark page of its own; nothing leaves the machine.
async function open(name, values = {}, beforeLoad = null) {
  const spec = PAGES[name];
  const context = await browser.newContext({ viewport: spec.size, deviceScaleFactor: 1 });
  context.setDefaultTimeout(10_000);
  await context.route('**/*', (route) => {
    const url = route.request().url();
    if (url.startsWith(origin)) return route.continue();
    if (url === SITE.contentUrl) {
      return route.fulfill({ contentType: 'text/html; charset=utf-8',
        body: '<body style="margin:0;background:#0b2b2f;color:#f0d9a8">远程内容</body>' });
    }
    return route.abort();
  });
  await context.addInitScript(installBridge,
    { methods: spec.methods, values: { ...spec.values, ...values } });
  const page = await context.newPage();
  page.problems = [];
  page.on('pageerror', (error) => page.problems.push(`script error: ${error.message}`));
  page.on('response', (response) => {
    if (response.status() >= 400) page.problems.push(`${response.status()} ${response.url()}`);
  });
  page.on('requestfailed', (request) => {
    if (request.url().startsWith(origin)) page.problems.push(`failed ${request.url()}`);
  });
  if (beforeLoad) await beforeLoad(page);
  await page.goto(`${origin}/res/23/${spec.id}`);
  return page;
}

async function close(page) {
  assert.deepEqual(page.problems, []);
  await page.context().close();
}

const set = (page, values) => page.evaluate((v) => Object.assign(window.__bridge.values, v),
  values);
const calls = (page, name) => page.evaluate((n) => window.__bridge.calls
  .filter((c) => c.name === n).map((c) => c.args), name);
const text = (page, selector) => page.$eval(selector, (e) => e.textContent);
const barWidth = (page) => page.$eval('#update_process', (e) => e.style.width);

// ----- files -----

test('pages are UTF-8 with a byte-order mark and every address in the texts resolves', async () => {
  for (const id of [104, 105, 106, 198]) {
    const bytes = fs.readFileSync(table[`23/${id}`]);
    assert.deepEqual([...bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf], `page ${id}`);
    assert.ok(!bytes.toString('utf8').includes('\ufffd'), `page ${id}`);
  }
  const addresses = new Set();
  for (const [key, file] of Object.entries(table)) {
    if (!/^(23|CSS|JS)\//.test(key) || key === 'JS/196') continue;
    const rewritten = rewrite(fs.readFileSync(file, 'utf8'), `${origin}/res/`);
    assert.ok(!/(?<!\w)res:/i.test(rewritten), `${key} keeps an address it cannot serve`);
    for (const [address] of rewritten.matchAll(/http:\/\/127\.0\.0\.1:\d+\/res\/\w+\/\d+/g)) {
      addresses.add(address);
    }
  }
  assert.ok(addresses.size > 20);
  for (const address of addresses) {
    const response = await fetch(address);
    assert.equal(response.status, 200, address);
    assert.ok((await response.arrayBuffer()).byteLength > 0, address);
  }
});

test('the icon holds 16, 32, 48 and 256 pixel images; the bitmaps are 24-bit', () => {
  const icon = fs.readFileSync(path.join(resDir, 'images/zandrel.ico'));
  assert.equal(icon.readUInt16LE(2), 1);
  const sizes = [];
  for (let i = 0; i < icon.readUInt16LE(4); i++) {
    const entry = 6 + i * 16;
    sizes.push(icon[entry] || 256);
    const at = icon.readUInt32LE(entry + 12);
    assert.ok(at + icon.readUInt32LE(entry + 8) <= icon.length);
  }
  assert.deepEqual(sizes, [16, 32, 48, 256]);

  for (const [file, width, height] of [['wizard-side.bmp', 164, 314],
    ['wizard-small.bmp', 32, 32]]) {
    const bmp = fs.readFileSync(path.join(resDir, 'images', file));
    assert.equal(bmp.toString('latin1', 0, 2), 'BM');
    assert.equal(bmp.readUInt32LE(2), bmp.length);
    assert.deepEqual([bmp.readInt32LE(18), bmp.readInt32LE(22), bmp.readUInt16LE(28)],
      [width, height, 24], file);
  }
});

test('no picture of the shaped windows holds pure white inside its shape', () => {
  const used = new Set();
  for (const key of ['23/104', '23/105', 'CSS/167', 'CSS/164']) {
    for (const [, id] of fs.readFileSync(table[key], 'utf8').matchAll(/res:\/png\/#(\d+)/g)) {
      used.add(id);
    }
  }
  assert.ok(used.size >= 12);
  for (const id of used) {
    const { holes } = whiteHoles(decodePng(fs.readFileSync(table[`PNG/${id}`])));
    assert.deepEqual(holes.slice(0, 5), [], `picture ${id}`);
  }
});

// ----- start page -----

test('start page: the version as text, then the check half a second after the page is ready',
  async (t) => {
    const cases = [
      { name: 'no newer program', answer: 0, dialog: null, confirm: [[0]] },
      { name: 'newer program, update', answer: 1, dialog: 'accept', confirm: [[1]] },
      { name: 'newer program, declined', answer: 1, dialog: 'dismiss', confirm: [[0]] },
    ];
    for (const c of cases) {
      await t.test(c.name, async () => {
        const asked = [];
        const page = await open('start', { checkUpdate: c.answer,
          getVersionStart: '1.0.2.0<b>x</b>' }, (p) => p.on('dialog', (dialog) => {
          asked.push(dialog.message());
          return c.dialog === 'accept' ? dialog.accept() : dialog.dismiss();
        }));
        await page.waitForFunction(() => window.__bridge.calls
          .some((call) => call.name === 'confirmUpdate'));
        assert.deepEqual(await calls(page, 'confirmUpdate'), c.confirm);
        assert.deepEqual(asked, c.dialog ? ['发现的新版本，确认更新吗？'] : []);
        const late = await page.evaluate(() => {
          const check = window.__bridge.calls.find((call) => call.name === 'checkUpdate');
          const ready = performance.getEntriesByType('navigation')[0].domContentLoadedEventEnd;
          return check.at - ready;
        });
        assert.ok(late >= 490, `checked ${late} ms after ready`);
        assert.equal(await text(page, '#v'), '1.0.2.0<b>x</b>');
        assert.equal(await text(page, '#host'), SITE.serviceHost);

        if (c.confirm[0][0] === 1) {
          assert.equal(await text(page, '#update_info'), '更新中...');
          assert.ok(await page.isVisible('#update_bar'));
          await set(page, { getDownloadState: 0.5 });
          await page.waitForFunction(() =>
            document.getElementById('update_process').style.width === '91.5px');
        } else {
          assert.equal(await text(page, '#update_info'), '正在获取程序更新，请稍后...');
          assert.ok(!(await page.isVisible('#update_bar')));
        }
        await page.mouse.move(100, 100);
        await page.mouse.move(120, 110);
        assert.ok((await calls(page, 'moveForm')).length >= 1);
        await close(page);
      });
    }
  });

// ----- main page -----

const UP_TO_DATE = '您的插件是最新版本';
const OUT_OF_DATE = '插件已过期，点“更新插件”进行更新';

test('main page: the add-on state appears once the window may show', async (t) => {
  const cases = [
    { name: 'out of date', values: { checkPluginUpdate: 1 }, info: OUT_OF_DATE, bar: '0px',
      downloads: 0 },
    { name: 'up to date', values: { checkPluginUpdate: 0 }, info: UP_TO_DATE, bar: '183px',
      downloads: 0 },
    { name: 'out of date, automatic update',
      values: { checkPluginUpdate: 1, getAutoUpdatePlugin: '1' },
      info: '正在执行更新操作……', bar: '0px', downloads: 1 },
    { name: 'up to date, automatic update and start',
      values: { checkPluginUpdate: 0, getAutoUpdatePlugin: '1', getAutoStartGame: '1' },
      info: UP_TO_DATE, bar: '183px', downloads: 0, starts: 1 },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const page = await open('main', c.values);
      await sleep(200);
      assert.deepEqual(await calls(page, 'checkPluginUpdate'), []);
      assert.equal(await text(page, '#update_info'), OUT_OF_DATE);
      assert.equal(await text(page, '#v'), '');

      await set(page, { getMainVisiblity: 1 });
      await page.waitForFunction(() => document.getElementById('v').textContent !== '');
      assert.equal(await text(page, '#v'), '1.0.2.0');
      assert.equal(await text(page, '#update_info'), c.info);
      assert.equal(await barWidth(page) || '0px', c.bar);
      assert.equal((await calls(page, 'downloadPlngin')).length, c.downloads);
      assert.equal((await calls(page, 'startGame')).length, c.starts ?? 0);
      // The wait for the window ends once it may show.
      const reads = (await calls(page, 'getMainVisiblity')).length;
      await sleep(150);
      assert.equal((await calls(page, 'getMainVisiblity')).length, reads);
      await close(page);
    });
  }
});

test('main page: an update run followed to its end, then a second press', async () => {
  const page = await open('main', { getMainVisiblity: 1, getAutoStartGame: '1' });
  await page.waitForFunction(() => document.getElementById('v').textContent !== '');
  await page.click('#button-update');
  assert.equal((await calls(page, 'downloadPlngin')).length, 1);
  assert.equal(await text(page, '#update_info'), '正在执行更新操作……');

  await set(page, { getUpdateState: 1, getDownloadPercent: 0.5 });
  await page.waitForFunction(() =>
    document.getElementById('update_process').style.width === '91.5px');
  // While the package downloads, and while it is unpacked, the button does nothing.
  await page.click('#button-update');
  await set(page, { getDownloadPercent: 1 });
  await page.waitForFunction(() =>
    document.getElementById('update_info').textContent === '正在解压...');
  await page.click('#button-update');
  assert.equal((await calls(page, 'downloadPlngin')).length, 1);
  assert.equal((await calls(page, 'startGame')).length, 0);
  assert.equal(await text(page, '#update_info'), '正在解压...');

  await set(page, { getUpdateState: 2 });
  await page.waitForFunction(() =>
    document.getElementById('update_info').textContent === '插件更新完成！');
  assert.equal(await barWidth(page), '183px');
  const polls = (await calls(page, 'getUpdateState')).length;
  await sleep(150);
  assert.equal((await calls(page, 'getUpdateState')).length, polls);

  // The catalogue still says "out of date" (it is not reloaded), but the progress is 1.
  await page.click('#button-update');
  assert.equal(await text(page, '#update_info'), UP_TO_DATE);
  assert.equal((await calls(page, 'downloadPlngin')).length, 1);
  assert.equal((await calls(page, 'startGame')).length, 1);
  await close(page);
});

test('main page: a failed run names its cause, empties the bar, and the button tries again',
  async () => {
    const causes = [
      [3, '插件更新失败，请检查网络后重试'],
      [4, '部分插件文件无法写入，请关闭游戏后重试'],
      [5, '找不到游戏目录，请在设置中重新指定游戏位置'],
      [6, '插件包已损坏，请稍后重试'],
    ];
    for (const [state, said] of causes) {
      const page = await open('main', { getMainVisiblity: 1 });
      await page.waitForFunction(() => document.getElementById('v').textContent !== '');
      await page.click('#button-update');
      await set(page, { getUpdateState: 1, getDownloadPercent: state === 5 ? 0 : 1 });
      if (state !== 5) {
        await page.waitForFunction(() =>
          document.getElementById('update_info').textContent === '正在解压...');
      }
      await set(page, { getUpdateState: state, getDownloadPercent: 0 });
      await page.waitForFunction((t) =>
        document.getElementById('update_info').textContent === t, said);
      assert.equal(await barWidth(page), '0px');
      assert.ok(await page.$eval('#update_info', (e) => {
        const range = document.createRange();
        range.selectNodeContents(e);
        return range.getClientRects().length === 1 && e.scrollWidth <= e.clientWidth;
      }), 'the text stays on its one line, above the bar');
      const polls = (await calls(page, 'getUpdateState')).length;
      await sleep(150);
      assert.equal((await calls(page, 'getUpdateState')).length, polls);
      fs.writeFileSync(path.join(shotDir, `main-failed-${state}.png`), await page.screenshot());

      // The program puts the progress back to 0; the same button runs the update again.
      await page.click('#button-update');
      assert.equal((await calls(page, 'downloadPlngin')).length, 2);
      assert.equal(await text(page, '#update_info'), '正在执行更新操作……');
      await close(page);
    }
  });

test('main page: a page loaded during or after a run shows that run and starts none', async (t) => {
  const FAILED = '插件更新失败，请检查网络后重试';
  const cases = [
    { name: 'running', values: { getUpdateState: 1, getDownloadPercent: 0.5 },
      info: '正在执行更新操作……', bar: '91.5px' },
    { name: 'ended well', values: { getUpdateState: 2, getDownloadPercent: 1 },
      info: '插件更新完成！', bar: '183px' },
    { name: 'failed', values: { getUpdateState: 3 }, info: FAILED, bar: '0px' },
    { name: 'failed in a way the page has no words of its own for',
      values: { getUpdateState: 9 }, info: FAILED, bar: '0px' },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      // The user chose both automatic update and start; the catalogue still says out of date.
      const page = await open('main', { getMainVisiblity: 1, getAutoUpdatePlugin: '1',
        getAutoStartGame: '1', ...c.values });
      await page.waitForFunction(() => document.getElementById('v').textContent !== '');
      await page.waitForFunction((width) =>
        (document.getElementById('update_process').style.width || '0px') === width, c.bar);
      assert.equal(await text(page, '#update_info'), c.info);
      await sleep(150);
      assert.equal((await calls(page, 'downloadPlngin')).length, 0);
      assert.equal((await calls(page, 'startGame')).length, 0);
      if (c.name === 'running') {
        // Followed to its end.
        await set(page, { getUpdateState: 2, getDownloadPercent: 1 });
        await page.waitForFunction(() =>
          document.getElementById('update_info').textContent === '插件更新完成！');
        assert.equal(await barWidth(page), '183px');
      }
      await close(page);
    });
  }
});

test('main page: the update button follows a run that another page started', async () => {
  const page = await open('main', { getMainVisiblity: 1 });
  await page.waitForFunction(() => document.getElementById('v').textContent !== '');
  await set(page, { getUpdateState: 1, getDownloadPercent: 0.5 });
  await page.click('#button-update');
  await page.waitForFunction(() =>
    document.getElementById('update_process').style.width === '91.5px');
  assert.equal(await text(page, '#update_info'), '正在执行更新操作……');
  assert.equal((await calls(page, 'downloadPlngin')).length, 0);
  await set(page, { getUpdateState: 2, getDownloadPercent: 1 });
  await page.waitForFunction(() =>
    document.getElementById('update_info').textContent === '插件更新完成！');
  await close(page);
});

test('main page: nothing to update and no automatic start', async () => {
  const page = await open('main', { getMainVisiblity: 1, checkPluginUpdate: 0 });
  await page.waitForFunction(() => document.getElementById('v').textContent !== '');
  await page.click('#button-update');
  assert.equal(await text(page, '#update_info'), UP_TO_DATE);
  assert.equal((await calls(page, 'downloadPlngin')).length, 0);
  assert.equal((await calls(page, 'startGame')).length, 0);
  await close(page);
});

test('main page: buttons, menu and the remote frame', async () => {
  const page = await open('main');
  const rows = [
    ['#button-start', 'startGame', []],
    ['#button-minimise', 'clickedMineButton', []],
    ['#button-close', 'clickedCloseButton', []],
    ['#menu-plugins', 'clickedOpnemngpluginButton', []],
    ['#menu-config', 'clickedConfigButton', []],
    ['#menu-knowledge', 'openWebSite', [SITE.knowledgeUrl]],
    ['#menu-forum', 'openWebSite', [SITE.forumUrl]],
  ];
  for (const [selector, method, args] of rows) {
    const before = (await calls(page, method)).length;
    await page.click(selector);
    const after = await calls(page, method);
    assert.equal(after.length, before + 1, selector);
    assert.deepEqual(after.at(-1), args, selector);
  }
  assert.equal(page.url(), `${origin}/res/23/105`);
  assert.deepEqual(await page.$eval('#content', (frame) => {
    const box = frame.getBoundingClientRect();
    return [frame.src, box.width, box.height, frame.getAttribute('scrolling')];
  }), [SITE.contentUrl, 545, 230, 'no']);
  await close(page);
});

// The remote frame's content as a hostile service could send it: on a click it opens a pop-up
// and tries to take over the whole window.
test('main page: the remote frame runs its scripts but cannot navigate the page', async () => {
  const site = new URL(SITE.contentUrl).origin;
  const content = `<body><p id="text">远程内容</p><script>
    document.body.dataset.origin = self.origin;
    fetch('/own.txt').then((r) => r.text()).then((t) => { document.body.dataset.fetched = t; });
    document.addEventListener('click', () => {
      window.open('${site}/popup.html');
      try { top.location.href = '${site}/taken.html'; } catch (error) { }
    });
  </script></body>`;
  const page = await open('main', {}, (p) => p.context().route(`${site}/**`, (route) => route.fulfill({
    contentType: route.request().url().endsWith('.txt') ? 'text/plain' : 'text/html',
    body: route.request().url() === SITE.contentUrl ? content : 'own',
  })));
  const frame = page.frameLocator('#content');
  const body = frame.locator('body[data-fetched]');
  await body.waitFor();
  assert.deepEqual(await body.evaluate((b) => ({ ...b.dataset })), { origin: site, fetched: 'own' });

  const popup = page.context().waitForEvent('page');
  await frame.locator('#text').click();
  assert.equal((await popup).url(), `${site}/popup.html`);
  await sleep(1000);
  assert.equal(page.url(), `${origin}/res/23/105`);
  assert.equal(await text(page, '#update_info'), '插件已过期，点“更新插件”进行更新');
  await close(page);
});

// The service's page with two forms: one sent to its own site, one that aims at the whole window.
test('main page: the remote frame sends its forms, but none moves the page', async () => {
  const site = new URL(SITE.contentUrl).origin;
  const content = `<body>
    <form id="own" method="post" action="${site}/sent"><input name="q" value="问候">
      <button>发送</button></form>
    <form id="top" target="_top" action="${site}/taken"><button>离开</button></form>
  </body>`;
  const requests = [];
  const page = await open('main', {}, (p) => p.context().route(`${site}/**`, (route) => {
    const request = route.request();
    requests.push({ method: request.method(), path: new URL(request.url()).pathname,
      body: request.postData() });
    return route.fulfill({ contentType: 'text/html; charset=utf-8',
      body: request.url() === SITE.contentUrl ? content : '<p id="answer">已收到</p>' });
  }));
  // The frame's permissions, as the browser took them: forms are the only addition to its
  // scripts, its own site and its pop-ups.
  assert.deepEqual(await page.$eval('#content', (f) => [...f.sandbox].sort()),
    ['allow-forms', 'allow-popups', 'allow-same-origin', 'allow-scripts']);
  const frame = page.frameLocator('#content');

  await frame.locator('#top button').click();
  await sleep(1000);
  assert.equal(page.url(), `${origin}/res/23/105`);
  assert.equal(requests.some((r) => r.path === '/taken'), false);

  await frame.locator('#own button').click();
  await frame.locator('#answer').waitFor();
  assert.deepEqual(requests.filter((r) => r.path === '/sent'),
    [{ method: 'POST', path: '/sent', body: `q=${encodeURIComponent('问候')}` }]);
  assert.equal(page.url(), `${origin}/res/23/105`);
  assert.equal(await text(page, '#update_info'), '插件已过期，点“更新插件”进行更新');
  await close(page);
});

test('main page: the multi-client box is ticked only when the program agrees', async () => {
  const page = await open('main');
  const face = await page.$('span.checkbox');
  const box = await face.boundingBox();
  const at = [box.x + box.width / 2, box.y + box.height / 2];
  const look = () => face.evaluate((e) => [e.style.backgroundPosition,
    document.getElementById('multi-client').checked]);
  const press = async () => {
    await page.mouse.move(...at);
    await page.mouse.down();
  };
  assert.deepEqual([box.width, box.height], [19, 25]);
  assert.ok(!(await page.isVisible('#multi-client')));
  assert.deepEqual(await look(), ['0px 0px', false]);

  // The notice cancelled: the box stays clear.
  await press();
  assert.deepEqual(await look(), ['0px -25px', false]);
  await page.mouse.up();
  assert.deepEqual(await look(), ['0px 0px', false]);
  assert.deepEqual(await calls(page, 'openSwitch'), [[]]);

  // The notice confirmed, then the box cleared again.
  await set(page, { openSwitch: 1 });
  await press();
  await page.mouse.up();
  assert.deepEqual(await look(), ['0px -50px', true]);
  await press();
  assert.deepEqual(await look(), ['0px -75px', true]);
  await page.mouse.up();
  assert.deepEqual(await look(), ['0px 0px', false]);
  assert.equal((await calls(page, 'openSwitch')).length, 2);
  assert.equal((await calls(page, 'closeSwitch')).length, 1);

  // Released elsewhere on the page: the box shows its state again, the switch is not asked.
  await press();
  await page.mouse.move(250, 470);
  await page.mouse.up();
  assert.deepEqual(await look(), ['0px 0px', false]);
  assert.equal((await calls(page, 'openSwitch')).length, 2);
  await close(page);
});

// ----- manager page -----

test('manager page: the stored catalogue as rows of text', async (t) => {
  const long = '很长的描述'.repeat(400) + 'x'.repeat(2000);
  const cases = [
    { name: 'no stored catalogue', info: '', rows: [] },
    { name: 'the program only', info: '0^^Zandrel^^^^^^http://x/Zandrel.new.exe^^^^^^1.0.2.0',
      rows: [] },
    { name: 'trailing separator',
      info: '0^^Zandrel||7^^界面增强^^小明^^整理界面^^http://x/a.zip^^UIPlus^^^^1.2||',
      rows: [['7', '界面增强', 'UIPlus', '整理界面', '小明'], ['', '', '', '', '']] },
    { name: 'three fields', info: '0||9^^Three^^Author',
      rows: [['9', 'Three', '', '', 'Author']] },
    { name: 'markup in the text',
      info: '0||5"x^^<img src=x onerror="window.ran=1"><b>B</b>^^<i>a</i>^^<script>window.ran=2</script>',
      rows: [['5"x', '<img src=x onerror="window.ran=1"><b>B</b>', '',
        '<script>window.ran=2</script>', '<i>a</i>']] },
    { name: 'a very long text', info: `0||1^^Long^^A^^${long}^^u^^F`,
      rows: [['1', 'Long', 'F', long, 'A']] },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const page = await open('manager', { getPluginInfo: c.info });
      await page.waitForFunction(() => document.readyState === 'complete');
      await sleep(50);
      const seen = await page.$$eval('#plugin-list tr', (rows) => rows.map((row) => {
        const cells = [...row.cells].map((cell) => cell.textContent);
        const box = row.querySelector('input.plugin-enable');
        return [box.getAttribute('plugin'), ...cells];
      }));
      assert.deepEqual(seen, c.rows);
      assert.deepEqual(await page.evaluate(() => [window.ran,
        document.querySelectorAll('#plugin-list img, #plugin-list b, #plugin-list i, #plugin-list script').length,
        document.querySelectorAll('#plugin-list input:checked').length]), [undefined, 0, 0]);
      // The list scrolls on its own, downwards only.
      assert.ok(await page.$eval('#plugin-area', (e) => e.scrollWidth <= e.clientWidth));
      assert.deepEqual(await calls(page, 'getPluginEnabled'), []);
      await close(page);
    });
  }
});

test('manager page: header, hidden inputs, OK text and cancel', async () => {
  const page = await open('manager',
    { getPluginInfo: '0||7^^A^^^^^^^^a||12^^B^^^^^^^^b' });
  assert.equal(await page.title(), 'Zandrel-插件管理');
  assert.deepEqual(await page.$$eval('#plugins th', (cells) => cells.map((c) => c.textContent)),
    ['插件名称', '文件夹', '描述', '作者']);
  assert.equal(await text(page, '#heading'), '插件列表');
  assert.equal(await text(page, '.tabs li.current'), '基本插件');
  assert.deepEqual(await page.$$eval('input', (inputs) => inputs.map((e) => e.offsetParent)),
    [null, null, null, null]);

  await page.click('#button-ok');
  await page.evaluate(() => document.getElementById('select-all').click());
  await page.click('#button-ok');
  await page.evaluate(() => document.getElementById('select-none').click());
  await page.evaluate(() => { document.querySelectorAll('input.plugin-enable')[1].checked = true; });
  await page.click('#button-ok');
  assert.deepEqual(await calls(page, 'clickButtonOK'),
    [['{}'], ['{7="enabled",12="enabled",}'], ['{12="enabled",}']]);
  await page.click('#button-cancel');
  assert.deepEqual(await calls(page, 'clickButtonCancel'), [[]]);
  await close(page);
});

// ----- agreement -----

test('the agreement is plain text: no scripts, links or pictures; it names what is sent',
  async () => {
    const page = await open('agreement');
    const seen = await page.evaluate(() => ({
      heading: document.querySelector('h1').textContent,
      active: document.querySelectorAll('script, a, img, iframe, object, embed, link').length,
      text: document.body.innerText,
    }));
    assert.equal(seen.heading, 'Zandrel用户服务协议');
    assert.equal(seen.active, 0);
    assert.ok(!seen.text.includes('\ufffd'));
    for (const named of ['api/GetAllPlugins', 'ClientStartCount', 'ClientUpdateCount',
      'api/DownloadPlugins/', 'AutoUpdateCount', 'ManualUpdateCount', 'AutoStartCount',
      'ManualStartCount', 'Zandrel.ini']) {
      assert.ok(seen.text.includes(named), named);
    }
    await close(page);
  });

// ----- what the user sees -----

test('screenshots: the shaped pages are white only around their shapes', async () => {
  const shots = [
    ['start', { checkUpdate: 1, getDownloadState: 0.4 }, async (page) => {
      await page.waitForFunction(() =>
        document.getElementById('update_process').style.width !== '');
    }, (page) => page.on('dialog', (dialog) => dialog.accept())],
    ['main', { getMainVisiblity: 1 }, async (page) => {
      await page.waitForFunction(() => document.getElementById('v').textContent !== '');
      await page.click('#button-update');
      await set(page, { getUpdateState: 1, getDownloadPercent: 0.6, openSwitch: 1 });
      await page.click('span.checkbox');
      await page.mouse.move(600, 480);
    }],
    ['manager', { getPluginInfo: '0^^Zandrel||7^^界面增强^^小明^^整理界面，显示更多信息^^u^^UIPlus||8^^地图标注^^Q^^在地图上标出任务地点^^u^^MapMarks' }, null],
    ['agreement', {}, null],
  ];
  for (const [name, values, prepare, beforeLoad] of shots) {
    const page = await open(name, values, beforeLoad);
    if (prepare) await prepare(page);
    await page.waitForFunction(() => document.fonts.status === 'loaded');
    await sleep(300);
    // The agreement whole, at the width of the wizard's browser control.
    const shot = await page.screenshot({ fullPage: name === 'agreement' });
    fs.writeFileSync(path.join(shotDir, `${name}.png`), shot);
    if (name === 'start' || name === 'main') {
      const picture = decodePng(shot);
      const { holes, margin } = whiteHoles(picture);
      assert.deepEqual(holes.slice(0, 5), [], `${name}: white inside the shape`);
      assert.ok(margin > 0, `${name}: no white margin for the colour key`);
      // The cut corners are transparent.
      const corner = [...picture.rgba.subarray(0, 3)];
      assert.deepEqual(corner, [255, 255, 255], `${name}: top left corner`);
    }
    await close(page);
  }
});
