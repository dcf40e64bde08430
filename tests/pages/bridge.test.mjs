// The page bridge end to end: the demo program (under Wine, loopback page host) serves its
// HTML dialogs' pages, and Chromium loads them and calls window.external.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import {
  launchAppWindows, launchChromium, sleep, waitFor,
} from '../../scripts/lib/browser.mjs';

const demo = process.env.PAGE_HOST_DEMO;
const wineRun = process.env.WINE_RUN;

// A web site of the test's own on a loopback port: answers every path with a small page (one
// that frames ?src= for /wrap) and records the paths asked for.
async function startSite() {
  const site = { served: new Set() };
  site.server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://site');
    site.served.add(url.pathname);
    const src = url.searchParams.get('src');
    res.writeHead(200, { 'Content-Type': 'text/html' });
    res.end(src ? `<iframe src="${encodeURI(src)}"></iframe>` : '<p>site</p>');
  });
  await new Promise((resolve) => site.server.listen(0, '127.0.0.1', resolve));
  site.origin = `http://127.0.0.1:${site.server.address().port}`;
  return site;
}

let tmp, announce, program, exited, browser, urls, sizes, frameSite, otherSite;
const pages = {};

before(async () => {
  tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'page-bridge-'));
  announce = path.join(tmp, 'pages.txt');
  // The demo's pages may frame frameSite, and nothing else.
  frameSite = await startSite();
  otherSite = await startSite();
  program = spawn(wineRun, [demo], {
    env: {
      ...process.env, ZANDREL_PAGE_HOST: 'loopback', ZANDREL_PAGE_HOST_FILE: announce,
      PAGE_HOST_DEMO_FRAME_SOURCES: frameSite.origin,
    },
    stdio: 'ignore',
  });
  exited = new Promise((resolve) => program.on('exit', resolve));
  // id -> [address, width, height]
  const announced = await waitFor('the announced pages', 90_000, () => {
    if (!fs.existsSync(announce)) return null;
    const found = Object.fromEntries(fs.readFileSync(announce, 'utf8').split('\n')
      .filter(Boolean).map((line) => line.split('\t')).map(([id, ...rest]) => [id, rest]));
    return found['301'] && found['302'] && found['303'] ? found : null;
  });
  urls = Object.fromEntries(Object.entries(announced).map(([id, [url]]) => [id, url]));
  sizes = Object.fromEntries(Object.entries(announced).map(([id, [, w, h]]) => [id, [+w, +h]]));
  browser = await launchChromium();
  // Separate contexts: a page blocked in a call must not share a renderer with the other.
  for (const id of ['301', '302', '303']) {
    const context = await browser.newContext();
    context.setDefaultTimeout(30_000);
    pages[id] = await context.newPage();
    pages[id].errors = [];
    pages[id].on('pageerror', (error) => pages[id].errors.push(error.message));
    await pages[id].goto(urls[id]);
  }
});

after(async () => {
  try {
    await pages['301']?.evaluate(() => { window.external.quit(); });
  } catch {
    // The program may already be gone.
  }
  await browser?.close();
  if (program && program.exitCode === null) {
    await Promise.race([exited, sleep(20_000)]);
    if (program.exitCode === null) program.kill('SIGKILL');
  }
  frameSite?.server.close();
  otherSite?.server.close();
  fs.rmSync(tmp, { recursive: true, force: true });
});

// Calls a method the way the page's script would; answers its value or the error's text.
function run(page, name, ...args) {
  return page.evaluate(([name, args]) => {
    try {
      return { value: window.external[name](...args) };
    } catch (error) {
      return { error: String(error.message) };
    }
  }, [name, args]);
}

// The addresses carry the pages' tokens: the file that announces them is the user's alone.
test('the announcement file is readable by its user only', () => {
  assert.equal(fs.statSync(announce).mode & 0o777, 0o600);
});

test('values of every type cross the bridge', async () => {
  const page = pages['301'];
  assert.deepEqual(await run(page, 'getRatio'), { value: 0.25 });
  assert.deepEqual(await run(page, 'getCount'), { value: 42 });
  assert.deepEqual(await run(page, 'getText'),
    { value: '中文 "quoted" </script> \\ \u2028 😀' });
  assert.deepEqual(await run(page, 'twice', 21), { value: 42 });
  assert.deepEqual(await run(page, 'twice', -3.0), { value: -6 });
  // Text crosses unchanged both ways, lone surrogates and markup included.
  assert.equal(await page.evaluate(() => {
    const odd = 'a"b\\c</script><!--\ud800 \'+alert(1)+\'\u2029';
    return window.external.echo(odd) === odd;
  }), true);
});

test('wrong calls raise script errors and reach no method', async () => {
  const page = pages['301'];
  assert.match((await run(page, 'twice', 70000)).error, /argument 1/);
  assert.match((await run(page, 'twice', '3')).error, /argument 1/);
  assert.match((await run(page, 'twice')).error, /number of arguments/);
  assert.match((await run(page, 'fail')).error, /C:\\locked\.txt/);

  // Uncaught, the error stops the page's script as a script error.
  await page.evaluate(() => setTimeout(() => { window.external.fail(); window.after = 1; }));
  await waitFor('the script error', 10_000, () => page.errors.length > 0);
  assert.match(page.errors.at(-1), /C:\\locked\.txt/);
  assert.equal(await page.evaluate(() => window.after), undefined);
});

test('a method without arguments read without brackets gives its result', async () => {
  const page = pages['301'];
  const seen = await page.evaluate(() => {
    const e = window.external;
    return {
      early: window.earlyRead,
      count: e.getCount == 42,
      sum: e.getCount + 1,
      text: 'v' + e.getRatio,
      string: String(e.getText).slice(0, 2),
      // Each read and each call with brackets runs the method exactly once.
      calls: [e.next(), e.next(), e.next == 3, e.next(), Number(e.next)],
      names: Object.keys(e).length,
    };
  });
  assert.deepEqual(seen, {
    early: true, count: true, sum: 43, text: 'v0.25', string: '中文', calls: [1, 2, true, 4, 5],
    names: 12,
  });
});

test('the page loads its styles, scripts and pictures from the program', async () => {
  const page = pages['301'];
  assert.deepEqual(await page.evaluate(() => ({
    color: getComputedStyle(document.body).color,
    script: window.pageScriptRan,
    jquery: window.jQuery && window.jQuery.fn.jquery,
    picture: document.getElementById('dot').naturalWidth,
  })), { color: 'rgb(1, 2, 3)', script: true, jquery: '1.9.1', picture: 1 });
});

test('the window title follows the page title where the window asks for it', async () => {
  const title = () => pages['301'].evaluate(() => window.external.getWindowTitle());
  await waitFor('the first title', 10_000, async () => (await title()) === 'Bridge test 页面');
  await pages['301'].evaluate(() => { document.title = '新的 title'; });
  await waitFor('the changed title', 10_000, async () => (await title()) === '新的 title');
  // The second window keeps its own caption.
  assert.equal(await pages['302'].evaluate(() => window.external.getWindowTitle()),
    'Second window');
});

test('a plain browser control shows its document without window.external', async () => {
  assert.deepEqual(await pages['303'].evaluate(() => ({
    text: document.getElementById('plain').textContent,
    external: Object.keys(window.external ?? {}).length,
    bridge: document.scripts.length,
  })), { text: 'A document without window.external.', external: 0, bridge: 0 });
});

test('a modal dialog inside a call holds that call while other pages go on', async () => {
  let returned = false;
  const call = pages['301'].evaluate(() => window.external.runModal())
    .then((value) => { returned = true; return value; });
  await waitFor('the modal dialog', 20_000,
    () => pages['302'].evaluate(() => window.external.modalOpen() === 1));
  // The other window's page is served and answered meanwhile.
  assert.equal(await pages['302'].evaluate(() => window.external.getWindowTitle()),
    'Second window');
  await sleep(300);
  assert.equal(returned, false);
  await pages['302'].evaluate(() => window.external.closeModal(7));
  assert.equal(await call, 7);
  assert.equal(await pages['302'].evaluate(() => window.external.modalOpen()), 0);
});

// A raw request to the program's server.
function request(url, { method = 'GET', headers = {}, body } = {}) {
  return new Promise((resolve, reject) => {
    const defined = Object.fromEntries(Object.entries(headers).filter(([, v]) => v !== undefined));
    const req = http.request(url, { method, headers: defined, timeout: 10_000 }, (res) => {
      let data = '';
      res.on('data', (chunk) => { data += chunk; });
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: data }));
    });
    req.on('timeout', () => req.destroy(new Error('request timed out')));
    req.on('error', reject);
    req.end(body);
  });
}

// Sends chunks on a plain connection, one every dripMs, until the server closes it; answers the
// reply's status (0 for none) and the milliseconds until the close. Gives up after 20 s.
function raw(port, chunks, dripMs = 0) {
  return new Promise((resolve) => {
    const start = Date.now();
    const socket = net.connect(port, '127.0.0.1');
    let reply = '', closed = false, timer;
    const drip = (i) => {
      if (closed || i >= chunks.length) return;
      socket.write(chunks[i]);
      timer = setTimeout(() => drip(i + 1), dripMs);
    };
    socket.on('connect', () => drip(0));
    socket.on('data', (data) => { reply += data; });
    socket.on('error', () => {});
    socket.on('close', () => {
      closed = true;
      clearTimeout(timer);
      clearTimeout(limit);
      const status = /^HTTP\/1\.1 (\d{3}) /.exec(reply);
      resolve({ status: status ? Number(status[1]) : 0, ms: Date.now() - start });
    });
    const limit = setTimeout(() => socket.destroy(), 20_000);
  });
}

test('requests without a valid token, from a foreign origin or host are refused', async () => {
  const page = new URL(urls['301']);
  const origin = page.origin;
  const body = JSON.stringify(['bump']);
  const call = (url, headers) => request(url, {
    method: 'POST',
    headers: {
      'Content-Type': 'application/json', 'Content-Length': body.length, Origin: origin, ...headers,
    },
    body,
  });
  const token = page.pathname.split('/')[2];
  const wrongToken = token.slice(0, -1) + (token.endsWith('0') ? '1' : '0');
  // The head of a call to path whose body never comes: refused on the head alone.
  const headOnly = (path) => raw(page.port, [[`POST ${path} HTTP/1.1`, `Host: ${page.host}`,
    `Origin: ${origin}`, 'Content-Type: application/json', 'Content-Length: 100', '', '',
  ].join('\r\n')]);
  const refused = [
    await request(new URL('/', origin)),
    await request(new URL('/p/', origin)),
    await request(new URL(`/p/${wrongToken}/`, origin)),
    await request(new URL(`/p/${token.slice(0, -1)}/`, origin)),
    await request(new URL(`/p/${token}0/`, origin)),
    await call(new URL(`/p/${wrongToken}/call`, origin)),
    { ...await headOnly(`/p/${wrongToken}/call`), headers: {} },
    await call(new URL('call', page), { Origin: 'http://evil.example' }),
    await call(new URL('call', page), { Origin: 'null' }),
    await call(new URL('call', page), { Origin: undefined }),
    await call(new URL('call', page), { Host: `localhost:${page.port}` }),
    await request(page, { headers: { Host: `evil.example:${page.port}` } }),
    await request(page, { headers: { Origin: 'http://evil.example' } }),
  ];
  for (const response of refused) {
    assert.equal(response.status, 403);
    assert.equal(response.headers['access-control-allow-origin'], undefined);
  }

  // Heads that two parsers could read differently are answered 400, the call otherwise valid.
  const malformed = [
    [`Content-Length: ${body.length}`, 'Transfer-Encoding: chunked'],
    [`Content-Length : ${body.length}`],
    [`Content-Length: +${body.length}`],
    [`Content-Length: -${body.length}`],
  ];
  for (const lines of malformed) {
    const head = [`POST ${new URL('call', page).pathname} HTTP/1.1`, `Host: ${page.host}`,
      `Origin: ${origin}`, 'Content-Type: application/json', ...lines, '', body].join('\r\n');
    assert.equal((await raw(page.port, [head])).status, 400, lines.join(' / '));
  }
  assert.equal(await pages['301'].evaluate(() => window.external.bumps()), 0);

  // The same call from the page's own origin goes through.
  const accepted = await call(new URL('call', page));
  assert.equal(accepted.status, 200);
  assert.equal(accepted.headers['access-control-allow-origin'], undefined);
  assert.equal(await pages['301'].evaluate(() => window.external.bumps()), 1);
});

test('connections that send nothing or dribble a head are closed, leaving room', async () => {
  const port = new URL(urls['301']).port;
  // More idle connections than the server serves at once, and one that sends a byte now and then.
  const slow = await Promise.all([
    ...Array.from({ length: 70 }, () => raw(port, [])),
    raw(port, [...'GET / HTTP/1.1\r\nHost: x\r\n'], 400),
  ]);
  for (const { status, ms } of slow) {
    assert.equal(status, 0);
    assert.ok(ms < 12_000, `closed after ${ms} ms`);
  }
  assert.equal((await request(urls['301'])).status, 200);
});

// Another local account can open sockets to the server and leave them idle: when they fill it,
// they make room for the page's requests, and a page's kept-alive connection stays.
test('idle connections that fill the server make room for the page\'s own', async () => {
  const page = new URL(urls['301']);
  const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
  const get = (options) => new Promise((resolve, reject) => {
    const req = http.get(page, { timeout: 10_000, ...options }, (res) => {
      res.resume();
      res.on('end', () => resolve({ status: res.statusCode, reused: req.reusedSocket }));
    });
    req.on('timeout', () => req.destroy(new Error('request timed out')));
    req.on('error', reject);
  });
  assert.equal((await get({ agent })).status, 200);

  let closed = 0;
  const idle = await Promise.all(Array.from({ length: 70 }, () => new Promise((resolve) => {
    const socket = net.connect(page.port, '127.0.0.1', () => resolve(socket));
    socket.on('error', () => {});
    socket.on('close', () => { closed++; });
  })));
  try {
    await sleep(500);
    const start = Date.now();
    assert.equal((await get({ agent: false })).status, 200);
    assert.ok(Date.now() - start < 3_000, `answered after ${Date.now() - start} ms`);
    // The ones closed to make room (72 opened here, 64 served at once) end at once, long
    // before an idle connection's own time runs out.
    await waitFor('the oldest idle connections to close', 1_000, () => closed >= 8);
    assert.deepEqual(await get({ agent }), { status: 200, reused: true });
    assert.equal(await pages['301'].evaluate(() => window.external.getCount()), 42);
  } finally {
    for (const socket of idle) socket.destroy();
    agent.destroy();
  }
});

test('pages carry a security policy', async () => {
  const header = (await request(urls['301'])).headers['content-security-policy'];
  const policy = Object.fromEntries(header.split(';').map((directive) => {
    const [name, ...sources] = directive.trim().split(/\s+/);
    return [name, sources.join(' ')];
  }));
  assert.equal(policy['script-src'], "'self' 'unsafe-inline'");
  assert.equal(policy['frame-src'], frameSite.origin);
  assert.equal(policy['frame-ancestors'], "'none'");
});

test('Chromium keeps others\' scripts and frames out, and the pages out of others', async () => {
  const cases = [
    { tag: 'iframe', site: frameSite, loads: true },
    { tag: 'iframe', site: otherSite, loads: false },
    { tag: 'script', site: otherSite, loads: false },
    { tag: 'script', site: frameSite, loads: false },
  ].map((c) => ({ ...c, path: `/${c.tag}`, url: `${c.site.origin}/${c.tag}` }));
  // What the page refused, as "<directive> <origin>".
  const refused = await pages['301'].evaluate(async (elements) => {
    const seen = [];
    document.addEventListener('securitypolicyviolation', (event) =>
      seen.push(`${event.effectiveDirective} ${new URL(event.blockedURI).origin}`));
    for (const [tag, url] of elements) {
      const element = document.createElement(tag);
      element.src = url;
      document.body.append(element);
    }
    await new Promise((resolve) => setTimeout(resolve, 1000));
    return seen;
  }, cases.map(({ tag, url }) => [tag, url]));
  await waitFor('the allowed frame', 10_000, () => frameSite.served.has('/iframe'));
  for (const { tag, site, path, url, loads } of cases) {
    assert.equal(site.served.has(path), loads, url);
    const directive = tag === 'iframe' ? 'frame-src' : 'script-src-elem';
    assert.equal(refused.includes(`${directive} ${site.origin}`), !loads, url);
  }

  // Another site that frames the page gets an error page in its frame, not ours (the load
  // event waits for the frame).
  const wrapper = await (await browser.newContext()).newPage();
  await wrapper.goto(`${otherSite.origin}/wrap?src=${encodeURIComponent(urls['301'])}`);
  const framed = wrapper.frames().find((frame) => frame !== wrapper.mainFrame());
  assert.equal(framed.url(), 'chrome-error://chromewebdata/');
  await wrapper.context().close();
});

test('a page\'s token dies with its window', async () => {
  const page = new URL(urls['302']);
  assert.equal((await request(page)).status, 200);
  await pages['302'].evaluate(() => window.external.closeWindow());
  await waitFor('the refusal', 10_000, async () => (await request(page)).status === 403);
  assert.equal((await request(new URL('names', page))).status, 403);
  assert.equal((await request(urls['301'])).status, 200);
});

// The run with a display shows each page in an app window of a headed Chromium: the page alone
// (no bar about the flags that running as root needs), at the page's size, and its address
// (with the page's token) on no command line, which every local account can read.
test('an app window shows the page alone, at its size, its address on no command line',
  async (t) => {
    if (!process.env.DISPLAY) {
      t.skip('no display');
      return;
    }
    const windows = launchAppWindows(path.join(tmp, 'app-windows'));
    try {
      const [width, height] = sizes['301'];
      assert.ok(width > 100 && height > 100, `announced ${width} x ${height}`);
      const page = await windows.open(urls['301'], [width, height]);
      const cdp = await page.context().newCDPSession(page);
      const { bounds } = await cdp.send('Browser.getWindowForTarget');
      const shown = await page.evaluate(() => ({
        area: [window.innerWidth, window.innerHeight],
        bottom: Math.max(...[...document.body.children].map((e) => e.getBoundingClientRect().bottom)),
        count: window.external.getCount(),
      }));
      // Under Xvfb no window manager frames the window: all of it is the page's.
      assert.deepEqual([bounds.width, bounds.height], shown.area);
      // As wide as its place in the program's window, and no taller than its content.
      assert.equal(shown.area[0], width);
      assert.ok(shown.bottom <= shown.area[1] && shown.area[1] < height,
        `${shown.area[1]} high for content ending at ${shown.bottom}`);
      assert.equal(shown.count, 42);

      const token = new URL(urls['301']).pathname.split('/')[2];
      for (const pid of fs.readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
        let commandLine = '';
        try {
          commandLine = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8');
        } catch {
          continue;  // ended meanwhile
        }
        assert.ok(!commandLine.includes(token), `process ${pid}: ${commandLine}`);
      }
    } finally {
      await windows.close();
    }
  });

test('the program ends cleanly when its page asks', async () => {
  await pages['301'].evaluate(() => { window.external.quit(); });
  const code = await Promise.race([exited, sleep(30_000).then(() => 'still running')]);
  assert.equal(code, 0);
});
