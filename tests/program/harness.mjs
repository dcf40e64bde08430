// Runs the shipped Zandrel.exe under Wine the way the program tests and the start benchmark need
// it: a fresh folder per run, the add-on service reached through the proxy setting, the pages in
// Chromium through the loopback page host, and a probe program of our own under the same Wine
// prefix to look at the windows and the notification area and to act as a user.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import readline from 'node:readline';
import zlib from 'node:zlib';
import { chromium } from 'playwright-core';

export const config = {
  zandrel: process.env.ZANDREL_EXE,
  probe: process.env.ZANDREL_PROBE,
  standIns: process.env.ZANDREL_STAND_INS,
  wineRun: process.env.WINE_RUN,
  work: process.env.ZANDREL_PROGRAM_WORK,
};

// Wine leaves the real home alone: no menu entries, no file associations.
const wineEnv = {
  WINEDLLOVERRIDES: 'mscoree,mshtml=;winemenubuilder.exe=d',
  WINEDEBUG: '-all',
};

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Polls check() until it answers something truthy; fails after ms with what it waited for.
export async function waitFor(what, ms, check) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out after ${ms} ms waiting for ${what}`);
    await sleep(100);
  }
}

// The Windows path of a file of this machine, as Wine maps it.
export const winPath = (unixPath) => `Z:${path.resolve(unixPath).replaceAll('/', '\\')}`;

// A settings file as the program writes it: UTF-16LE behind the mark FF FE.
export function writeSettings(file, sections) {
  let text = '';
  for (const [section, values] of Object.entries(sections)) {
    text += `[${section}]\r\n`;
    for (const [key, value] of Object.entries(values)) text += `${key}=${value}\r\n`;
  }
  fs.writeFileSync(file, Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from(text, 'utf16le')]));
}

// { section: { key: value } } of a settings file in UTF-16LE (with its mark) or 8-bit text.
export function readSettings(file) {
  if (!fs.existsSync(file)) return null;
  const bytes = fs.readFileSync(file);
  const text = bytes[0] === 0xff && bytes[1] === 0xfe
    ? bytes.subarray(2).toString('utf16le') : bytes.toString('latin1');
  const sections = {};
  let current = null;
  for (const line of text.split(/\r?\n/)) {
    const header = /^\[(.*)\]$/.exec(line);
    if (header) {
      current = sections[header[1]] ??= {};
    } else if (current && line.includes('=')) {
      const at = line.indexOf('=');
      current[line.slice(0, at)] = line.slice(at + 1);
    }
  }
  return sections;
}

// Every file under folder, as paths relative to it with "/".
export function listFiles(folder) {
  if (!fs.existsSync(folder)) return [];
  return fs.readdirSync(folder, { recursive: true, withFileTypes: true })
    .filter((entry) => entry.isFile())
    .map((entry) => path.relative(folder, path.join(entry.parentPath ?? entry.path, entry.name))
      .split(path.sep).join('/'))
    .sort();
}

// ----- PNG from the probe's bitmap, for screenshots of the X screen -----

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'latin1');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}
// A 24-bit bottom-up bitmap file as PNG.
export function bmpToPng(bmp) {
  const offset = bmp.readUInt32LE(10);
  const width = bmp.readInt32LE(18);
  const height = bmp.readInt32LE(22);
  const stride = (width * 3 + 3) & ~3;
  const raw = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; y++) {
    const source = offset + (height - 1 - y) * stride;
    const target = y * (width * 3 + 1);
    for (let x = 0; x < width; x++) {
      raw[target + 1 + x * 3] = bmp[source + x * 3 + 2];
      raw[target + 2 + x * 3] = bmp[source + x * 3 + 1];
      raw[target + 3 + x * 3] = bmp[source + x * 3];
    }
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header), chunk('IDAT', zlib.deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]);
}

// ----- the probe -----

export class Probe {
  static async start() {
    const probe = new Probe();
    probe.process = spawn(config.wineRun, [config.probe], {
      env: { ...process.env, ...wineEnv }, stdio: ['pipe', 'pipe', 'ignore'],
    });
    probe.lines = readline.createInterface({ input: probe.process.stdout })[Symbol.asyncIterator]();
    return probe;
  }

  // One command; answers the probe's JSON reply.
  async send(...words) {
    this.process.stdin.write(`${words.join('\t')}\n`);
    const { value, done } = await this.lines.next();
    if (done) throw new Error('the probe has ended');
    return JSON.parse(value);
  }

  window(title = 'Zandrel') { return this.send('window', title); }
  async trayIcon(hwnd) { return (await this.send('tray', hwnd)).icon; }

  // Right-clicks the notification icon of the main window and, once its menu shows with the
  // window in the foreground (where the keyboard goes), presses keys in it. Under Wine a focus
  // change that X reports late can close a menu just opened over a shown window; the user then
  // clicks again, and so does this.
  async trayMenu(hwnd, keys) {
    const { pid } = await this.window();
    for (let attempt = 1; ; attempt++) {
      await this.send('foreground');
      await this.send('traymsg', hwnd, 0x205 /* WM_RBUTTONUP */);
      try {
        await waitFor('the notification menu', 3_000,
          async () => (await this.send('menu', pid)).shown);
        break;
      } catch (error) {
        if (attempt === 3) throw error;
      }
    }
    await waitFor('the menu\'s window in the foreground', 5_000,
      async () => (await this.window()).foreground);
    await this.send('keys', ...keys);
  }

  async screenshot(file) {
    const bmp = `${file}.bmp`;
    const { saved } = await this.send('screenshot', winPath(bmp));
    if (!saved) throw new Error('the screen could not be saved');
    fs.writeFileSync(file, bmpToPng(fs.readFileSync(bmp)));
    fs.rmSync(bmp);
  }

  async close() {
    this.process.stdin.end('quit\n');
    await new Promise((resolve) => this.process.on('exit', resolve));
  }
}

export const KEY = { down: 0x28, up: 0x26, enter: 0x0d, escape: 0x1b };

// ----- the browser -----

export function launchBrowser(proxyPort) {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    timeout: 60_000,
    // The remote frame goes to the service host through the same proxy as the program's
    // requests; the loopback page host is reached directly (the browser's own rule for
    // loopback addresses, which the launcher's proxy option would turn off).
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--no-first-run',
      `--proxy-server=http://127.0.0.1:${proxyPort}`],
  });
}

// ----- one run of the program -----

// A program folder of its own: Zandrel.exe, the settings given, and the game's stand-in launcher
// in game/ (its add-on folder then is game/Interface/Addons).
export function makeProgramFolder(name, settings) {
  const folder = path.join(config.work, name);
  fs.rmSync(folder, { recursive: true, force: true });
  fs.mkdirSync(path.join(folder, 'game'), { recursive: true });
  fs.copyFileSync(config.zandrel, path.join(folder, 'Zandrel.exe'));
  const launcher = path.join(folder, 'game', 'quorvathpatchchinese.exe');
  fs.copyFileSync(path.join(config.standIns, 'quorvathpatchchinese.exe'), launcher);
  if (settings) writeSettings(path.join(folder, 'Zandrel.ini'), settings(winPath(launcher)));
  return {
    folder,
    settingsFile: path.join(folder, 'Zandrel.ini'),
    addonFolder: path.join(folder, 'game', 'Interface', 'Addons'),
    launcherRecord: path.join(folder, 'game', 'launcher-started.txt'),
  };
}

export class ProgramRun {
  // folder: from makeProgramFolder; proxyPort: where the program's requests go.
  constructor(folder, { proxyPort, browser }) {
    this.folder = folder.folder ?? folder;
    this.proxyPort = proxyPort;
    this.browser = browser;
    this.announce = path.join(this.folder, `pages-${Date.now()}.txt`);
    this.pages = {};
    this.contexts = [];
  }

  start() {
    this.startedAt = performance.now();
    this.process = spawn(config.wineRun, [path.join(this.folder, 'Zandrel.exe')], {
      cwd: this.folder,
      env: {
        ...process.env, ...wineEnv,
        ZANDREL_PAGE_HOST: 'loopback',
        ZANDREL_PAGE_HOST_FILE: this.announce,
        http_proxy: `http://127.0.0.1:${this.proxyPort}`,
      },
      stdio: 'ignore',
    });
    this.exitCode = undefined;
    this.exited = new Promise((resolve) => this.process.on('exit', (code) => {
      this.exitCode = code;
      this.exitedAt = performance.now();
      resolve(code);
    }));
    return this;
  }

  get running() { return this.exitCode === undefined; }

  // The address the program announced for HTML resource id, once it has.
  async url(id, ms = 60_000) {
    return waitFor(`page ${id} to be announced`, ms, () => {
      if (!fs.existsSync(this.announce)) return null;
      const line = fs.readFileSync(this.announce, 'utf8').split('\n')
        .find((l) => l.startsWith(`${id}\t`));
      return line?.split('\t')[1];
    });
  }

  // Loads page id in a browser context of its own (a page blocked in a call must not hold the
  // others), collecting its script errors.
  async open(id) {
    const context = await this.browser.newContext({ viewport: { width: 700, height: 520 } });
    context.setDefaultTimeout(60_000);
    this.contexts.push(context);
    const page = await context.newPage();
    // Every text the page's status line shows, in order, in window.statusTexts.
    await page.addInitScript(() => {
      window.statusTexts = [];
      document.addEventListener('DOMContentLoaded', () => {
        const status = document.getElementById('update_info');
        if (!status) return;
        const note = () => {
          if (window.statusTexts.at(-1) !== status.textContent) {
            window.statusTexts.push(status.textContent);
          }
        };
        note();
        new MutationObserver(note).observe(status,
          { childList: true, characterData: true, subtree: true });
      });
    });
    page.errors = [];
    page.on('pageerror', (error) => page.errors.push(error.message));
    // The user answers "no" to every question a page asks, or "yes" where the run says so.
    page.dialogs = [];
    page.on('dialog', async (dialog) => {
      page.dialogs.push(dialog.message());
      await (this.acceptDialogs ? dialog.accept() : dialog.dismiss());
    });
    // The main page's remote frame may wait for the service: the page itself is enough.
    await page.goto(await this.url(id), { waitUntil: 'domcontentloaded' });
    this.pages[id] = page;
    return page;
  }

  // Both windows' pages, as a user's start shows them. The main page first: the start page's
  // check holds the program's window thread, and with it a page that is still loading.
  async openPages() {
    await this.open(105);
    await this.open(104);
  }

  text(id, selector) {
    return this.pages[id].evaluate((s) => document.querySelector(s)?.textContent ?? null,
      selector);
  }

  statusTexts(id) {
    return this.pages[id].evaluate(() => window.statusTexts);
  }

  call(id, name, ...args) {
    return this.pages[id].evaluate(([n, a]) => window.external[n](...a), [name, args]);
  }

  async waitExit(ms) {
    const code = await Promise.race([this.exited, sleep(ms).then(() => 'running')]);
    return code;
  }

  // Ends the run whatever state it is in.
  async stop() {
    for (const context of this.contexts) await context.close().catch(() => {});
    this.contexts = [];
    if (this.running) {
      this.process.kill('SIGKILL');
      await this.exited;
    }
  }
}

// ----- a pacing proxy in front of the service -----

// Forwards every request to the service, and sends the bodies of the paths in slow (a Set)
// in pieces of 2 KB, one every pauseMs, so that a download is seen under way.
export async function startPacingProxy(servicePort, slow, pauseMs = 100) {
  const server = http.createServer((req, res) => {
    const upstream = http.request({ host: '127.0.0.1', port: servicePort, path: req.url,
      method: req.method, headers: req.headers, agent: false }, async (reply) => {
      const pathname = new URL(req.url, 'http://x.invalid').pathname;
      res.writeHead(reply.statusCode, reply.headers);
      if (!slow.has(pathname)) {
        reply.pipe(res);
        return;
      }
      const chunks = [];
      for await (const part of reply) chunks.push(part);
      const body = Buffer.concat(chunks);
      for (let at = 0; at < body.length && !res.destroyed; at += 2048) {
        res.write(body.subarray(at, at + 2048));
        await sleep(pauseMs);
      }
      res.end();
    });
    upstream.on('error', () => res.destroy());
    req.pipe(upstream);
  });
  server.on('connection', (socket) => socket.setNoDelay(true));
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    port: server.address().port,
    close: () => new Promise((resolve) => {
      server.closeAllConnections();
      server.close(resolve);
    }),
  };
}
