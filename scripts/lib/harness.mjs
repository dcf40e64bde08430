// Runs the shipped Zandrel.exe under Wine as a user meets it, for the program tests, the journey
// tests, the start benchmark and the run script alike: the program in a folder of its own beside
// a game installation, the add-on service reached through the proxy setting, the pages in
// Chromium through the loopback page host, and a probe program of our own under the same Wine
// prefix to look at the windows and the notification area and to act as a user.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import readline from 'node:readline';
import { launchChromium, sleep, waitFor } from './browser.mjs';
import { encodePng } from './png.mjs';

// Where things are; the tests take it from their environment, the run script sets it.
export const config = {
  zandrel: process.env.ZANDREL_EXE,
  probe: process.env.ZANDREL_PROBE,
  standIns: process.env.ZANDREL_STAND_INS,
  wineRun: process.env.WINE_RUN,
  winePrefix: process.env.ZANDREL_WINEPREFIX,
  work: process.env.ZANDREL_PROGRAM_WORK,
};

export function configure(values) {
  Object.assign(config, values);
}

// Wine leaves the real home alone: no menu entries, no file associations.
function wineEnv() {
  return {
    ...process.env,
    WINEDLLOVERRIDES: 'mscoree,mshtml=;winemenubuilder.exe=d',
    WINEDEBUG: '-all',
    ...(config.winePrefix ? { ZANDREL_WINEPREFIX: config.winePrefix } : {}),
  };
}

export { sleep, waitFor };

// The Windows path of a file of this machine, as Wine maps it: C: inside the prefix's own drive,
// Z: elsewhere.
export function winPath(unixPath) {
  const full = path.resolve(unixPath);
  const drive = config.winePrefix && path.join(path.resolve(config.winePrefix), 'drive_c');
  if (drive && (full === drive || full.startsWith(`${drive}/`))) {
    return `C:${full.slice(drive.length).replaceAll('/', '\\') || '\\'}`;
  }
  return `Z:${full.replaceAll('/', '\\')}`;
}

// A settings file as the program writes it: UTF-16LE behind the mark FF FE.
export function writeSettings(file, sections) {
  let text = '';
  for (const [section, values] of Object.entries(sections)) {
    text += `[${section}]\r\n`;
    for (const [key, value] of Object.entries(values)) text += `${key}=${value}\r\n`;
  }
  fs.writeFileSync(file, Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from(text, 'utf16le')]));
}

// The settings of a user who has been through the wizard, as a function of the launcher's
// Windows path (what installProgram takes).
export const settingsOf = ({ autoUpdate = '1', autoStart = '0', version = '1.0.0.0' } = {}) =>
  (launcher) => ({
    Zandrel: { Version: version, AutoUpdatePlugin: autoUpdate, AutoStartGame: autoStart },
    PATH: { PathType: '1', CustomPath: launcher },
    UPLOAD: { Upload: '1' },
  });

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

// A 24-bit bottom-up bitmap file as PNG; rect ([left, top, right, bottom]) crops it.
export function bmpToPng(bmp, rect) {
  const offset = bmp.readUInt32LE(10);
  const fullWidth = bmp.readInt32LE(18);
  const fullHeight = bmp.readInt32LE(22);
  const stride = (fullWidth * 3 + 3) & ~3;
  const [left, top, right, bottom] = rect
    ? [Math.max(0, rect[0]), Math.max(0, rect[1]), Math.min(fullWidth, rect[2]),
      Math.min(fullHeight, rect[3])]
    : [0, 0, fullWidth, fullHeight];
  const width = Math.max(1, right - left);
  const height = Math.max(1, bottom - top);
  const rgba = Buffer.alloc(width * height * 4, 255);
  for (let y = 0; y < height && top + y < fullHeight; y++) {
    const source = offset + (fullHeight - 1 - (top + y)) * stride + left * 3;
    for (let x = 0; x < width && left + x < fullWidth; x++) {
      const target = (y * width + x) * 4;
      rgba[target] = bmp[source + x * 3 + 2];
      rgba[target + 1] = bmp[source + x * 3 + 1];
      rgba[target + 2] = bmp[source + x * 3];
    }
  }
  return encodePng(width, height, rgba);
}

// ----- the probe -----

export class Probe {
  static async start() {
    const probe = new Probe();
    probe.process = spawn(config.wineRun, [config.probe], {
      env: wineEnv(), stdio: ['pipe', 'pipe', 'ignore'],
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

  // The first-run wizard of process pid: { hwnd, page, pageHwnd, title, back, next, finish,
  // rect }, hwnd 0 while none shows.
  wizard(pid) { return this.send('wizard', pid); }
  // A message box of process pid, or of any program: { hwnd, caption, text }, hwnd 0 while none
  // shows.
  messageBox(pid = 0) { return this.send('msgbox', pid); }
  // The shown dialog windows of process pid: [{ hwnd, title, rect }].
  dialogs(pid) { return this.send('dialogs', pid); }

  // Clicks control id of a dialog; fails when a user could not (hidden, disabled).
  async press(dialog, id) {
    const answer = await this.send('press', dialog, id);
    if (!answer.pressed) throw new Error(`control ${id} cannot be clicked: ${answer.why}`);
  }

  async type(dialog, id, text) {
    if (!(await this.send('type', dialog, id, text)).typed) {
      throw new Error(`no text could be typed into control ${id}`);
    }
  }

  // The screen as PNG, or the part of it in rect ([left, top, right, bottom]).
  async screenshot(file, rect) {
    const bmp = `${file}.bmp`;
    const { saved } = await this.send('screenshot', winPath(bmp));
    if (!saved) throw new Error('the screen could not be saved');
    fs.writeFileSync(file, bmpToPng(fs.readFileSync(bmp), rect));
    fs.rmSync(bmp);
  }

  // Makes a copy of the launcher stand-in in folder the shell's handler of web addresses: an
  // address the program opens is recorded there (openedAddresses) and reaches no browser of this
  // machine. Answers the handlers it replaced, for restoreWebHandlers.
  async recordWebAddresses(folder) {
    const recorder = path.join(folder, 'quorvathpatchchinese.exe');
    fs.mkdirSync(folder, { recursive: true });
    fs.rmSync(path.join(folder, 'launcher-started.txt'), { force: true });
    fs.copyFileSync(path.join(config.standIns, 'quorvathpatchchinese.exe'), recorder);
    const previous = {};
    for (const scheme of ['http', 'https', 'javascript']) {
      previous[scheme] = (await this.send('handler', scheme, `"${winPath(recorder)}" "%1"`))
        .previous;
    }
    return previous;
  }

  async restoreWebHandlers(previous) {
    for (const [scheme, command] of Object.entries(previous ?? {})) {
      await this.send('handler', scheme, command);
    }
  }

  async close() {
    this.process.stdin.end('quit\n');
    await new Promise((resolve) => this.process.on('exit', resolve));
  }
}

export const KEY = { down: 0x28, up: 0x26, enter: 0x0d, escape: 0x1b };

// The addresses that the recorder of recordWebAddresses was started with, in order.
export function openedAddresses(folder) {
  const file = path.join(folder, 'launcher-started.txt');
  if (!fs.existsSync(file)) return [];
  return fs.readFileSync(file, 'utf8').split(/\r?\n/).filter(Boolean)
    .map((line) => /"([^"]*)"\s*$/.exec(line.split('\t')[2] ?? '')?.[1] ?? '');
}

// ----- the browser -----

// The remote frame goes to the service host through the same proxy as the program's requests;
// the loopback page host is reached directly (the browser's own rule for loopback addresses,
// which the launcher's proxy option would turn off).
export function launchBrowser(proxyPort) {
  return launchChromium([`--proxy-server=http://127.0.0.1:${proxyPort}`]);
}

// ----- the small drives of a test -----

// The drives that the test's small-drive fixture mounted (zandrel_small_drive in
// tests/CMakeLists.txt): { writable, readOnly }, the folders of this machine behind each, and
// readOnlyRoot, the Windows root of the read-only one ("N:\"); or { missing: why } for the
// skip. Both show the same files: a test lays out through writable and starts a program from
// readOnlyRoot. By its letter only: Wine names a folder of this machine after the first drive
// that shows it, which is the writable one.
export function smallDrives() {
  const letters = [process.env.ZANDREL_SMALL_DRIVE, process.env.ZANDREL_READ_ONLY_DRIVE];
  if (!letters[0] || !letters[1]) {
    return { missing: 'the test runs without its small-drive fixture' };
  }
  const [writable, readOnly] = letters.map((letter) =>
    path.join(config.winePrefix, 'dosdevices', letter.toLowerCase()));
  for (const [letter, link] of [[letters[0], writable], [letters[1], readOnly]]) {
    if (!fs.existsSync(link)) {
      return { missing: `no small drive at ${letter}: the fixture could not mount it on this ` +
        'machine (mounting a tmpfs needs root; the fixture\'s output says why)' };
    }
  }
  const probe = path.join(readOnly, 'write-probe');
  try {
    fs.writeFileSync(probe, '');
    fs.rmSync(probe);
    return { missing: `the read-only drive ${letters[1]} takes writes here` };
  } catch {
    // refused, as it should be
  }
  return { writable: fs.realpathSync(writable), readOnly: fs.realpathSync(readOnly),
    readOnlyRoot: `${letters[1]}\\` };
}

// ----- one run of the program -----

// A fresh installation: Zandrel.exe alone in folder (with the settings given, if any: a function
// of the launcher's Windows path), and a game folder with the stand-in launcher under its real
// name and an empty add-on folder "Interface\Addons".
export function installProgram({ folder, gameFolder = path.join(folder, 'game'), settings,
  addonFolder = false }) {
  for (const dir of [folder, gameFolder]) fs.rmSync(dir, { recursive: true, force: true });
  fs.mkdirSync(folder, { recursive: true });
  fs.mkdirSync(gameFolder, { recursive: true });
  fs.copyFileSync(config.zandrel, path.join(folder, 'Zandrel.exe'));
  const launcher = path.join(gameFolder, 'quorvathpatchchinese.exe');
  fs.copyFileSync(path.join(config.standIns, 'quorvathpatchchinese.exe'), launcher);
  const addons = path.join(gameFolder, 'Interface', 'Addons');
  if (addonFolder) fs.mkdirSync(addons, { recursive: true });
  if (settings) writeSettings(path.join(folder, 'Zandrel.ini'), settings(winPath(launcher)));
  return {
    folder,
    program: path.join(folder, 'Zandrel.exe'),
    settingsFile: path.join(folder, 'Zandrel.ini'),
    launcher,
    addonFolder: addons,
    launcherRecord: path.join(gameFolder, 'launcher-started.txt'),
  };
}

// A program folder of its own under the work folder, with the game in game/.
export function makeProgramFolder(name, settings) {
  return installProgram({ folder: path.join(config.work, name), settings });
}

export class ProgramRun {
  // folder: an installation (installProgram, makeProgramFolder) or its path; proxyPort: where
  // the program's requests go; program: the Windows path Wine starts, where it is not the
  // folder's Zandrel.exe by its Unix path (a read-only drive's letter, smallDrives).
  constructor(folder, { proxyPort, browser, acceptDialogs = false, program }) {
    this.folder = folder.folder ?? folder;
    this.program = program ?? path.join(this.folder, 'Zandrel.exe');
    this.proxyPort = proxyPort;
    this.browser = browser;
    this.acceptDialogs = acceptDialogs;
    this.announce = path.join(this.folder, `pages-${Date.now()}.txt`);
    this.pages = {};
    this.contexts = [];
  }

  start() {
    this.startedAt = performance.now();
    this.process = spawn(config.wineRun, [this.program], {
      cwd: this.folder,
      env: {
        ...wineEnv(),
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

  // The program that this run's program started in its place (a program update): it announces
  // its pages to the same file, after the first own lines of this run's. It is no child of this
  // run: it is ended through its windows.
  successor(own = this.announced().length) {
    const next = new ProgramRun(this.folder, this);
    next.announce = this.announce;
    next.skip = own + (this.skip ?? 0);
    next.startedAt = performance.now();
    next.exitCode = undefined;
    next.exited = new Promise(() => {});
    return next;
  }

  // [id, address] of every page announced so far by this run's program, in order (a page shown
  // again is announced again).
  announced() {
    if (!fs.existsSync(this.announce)) return [];
    return fs.readFileSync(this.announce, 'utf8').split('\n').filter((l) => l.includes('\t'))
      .map((l) => l.split('\t')).slice(this.skip ?? 0);
  }

  // The address the program announced for HTML resource id, once it has (the latest).
  async url(id, ms = 60_000) {
    return waitFor(`page ${id} to be announced`, ms,
      () => this.announced().findLast(([pageId]) => pageId === String(id))?.[1]);
  }

  // Loads page id in a browser context of its own (a page blocked in a call must not hold the
  // others), collecting its script errors.
  async open(id, viewport = { width: 700, height: 520 }) {
    const context = await this.browser.newContext({ viewport });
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

  // The exit code, or 'running' when ms pass first.
  waitExit(ms) {
    return Promise.race([this.exited, sleep(ms).then(() => 'running')]);
  }

  // Ends the run whatever state it is in (a successor's program is left to its windows).
  async stop() {
    for (const context of this.contexts) await context.close().catch(() => {});
    this.contexts = [];
    if (this.running && this.process) {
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
