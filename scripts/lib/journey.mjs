// A user's way through the program, one step at a time, for the run script and the journey tests
// alike: each step acts as the user would (a click in a page, a press in the wizard, the menu of
// the notification icon), waits until the program has answered, and fails with one line naming
// what did not happen in time. Screenshots of the windows (the X screen) and pages (Chromium)
// passed go to the folder given, when one is.
import fs from 'node:fs';
import path from 'node:path';
import { KEY, ProgramRun, sleep, waitFor } from './harness.mjs';

// What the main page's status line says.
export const STATUS = {
  outOfDate: '插件已过期，点“更新插件”进行更新',
  upToDate: '您的插件是最新版本',
  updating: '正在执行更新操作……',
  done: '插件更新完成！',
  failed: '插件更新失败，请检查网络后重试',
  notWritten: '部分插件文件无法写入，请关闭游戏后重试',
  noGame: '找不到游戏目录，请在设置中重新指定游戏位置',
};

export const START_TITLE = 'Zandrel-正在检查更新';
const START_UPDATING = '更新中...';
export const MAIN_TITLE = 'Zandrel';

// The wizard's buttons and the controls its pages are worked with.
const ID = {
  next: 12324, finish: 12325,
  customPath: 1014, path: 1012, autoUpdate: 1009, agree: 1005,
};
export const WIZARD_PAGES = ['welcome', 'location', 'update options', 'agreement', 'completion'];

// The notification area's window: a taskbar's, or the small one of its own that Wine's X11
// driver shows where no desktop offers one (as under Xvfb).
const TRAY_WINDOW_CLASSES = ['Shell_TrayWnd', '__winex11_standalone_tray'];

// The window class of the launcher stand-in's window.
const LAUNCHER_CLASS = 'ZandrelDemoLauncher';

export const AGREEMENT_PAGE = 198;
export const MANAGER_PAGE = 106;

// Raised when the program did not do what a step waited for.
export class StepFailed extends Error {}

export class Journey {
  // install: from installProgram; service: the demo service; proxyPort: where the program's
  // requests go (the service, or a proxy in front of it); shots: a folder for screenshots, or
  // none; note(text): told of each step as it is done.
  constructor({ install, service, browser, probe, proxyPort, shots, note }) {
    Object.assign(this, { install, service, browser, probe, shots });
    this.proxyPort = proxyPort ?? service.port;
    this.note = note ?? (() => {});
    this.saved = [];
    if (shots) fs.mkdirSync(shots, { recursive: true });
  }

  // Waits for check() with a one-line failure naming what did not happen.
  async expect(what, ms, check) {
    try {
      return await waitFor(what, ms, check);
    } catch (error) {
      const box = this.pid && await this.probe.messageBox(this.pid).catch(() => null);
      const shown = box?.hwnd ? ` (the program shows a message: "${box.text}")` : '';
      throw new StepFailed(`${what} did not happen within ${ms / 1000} s${shown}`);
    }
  }

  // ----- screenshots -----

  async shotPage(id, name) {
    const page = this.run.pages[id];
    if (!this.shots || !page) return;
    const file = path.join(this.shots, `${name}.png`);
    // A page blocked in a call of the program paints nothing new: it is not waited for.
    await page.screenshot({ path: file, timeout: 10_000 }).then(() => this.saved.push(file),
      () => {});
  }

  // The part of the X screen in rect ([left, top, right, bottom]), or all of it.
  async shotScreen(name, rect) {
    if (!this.shots) return;
    const file = path.join(this.shots, `${name}.png`);
    await this.probe.screenshot(file, rect);
    this.saved.push(file);
  }

  async shotWindow(title, name) {
    const { hwnd, rect } = await this.probe.window(title);
    if (hwnd) await this.shotScreen(name, rect);
  }

  // ----- the program -----

  // Starts the program and opens its two pages as they are announced.
  async start({ acceptDialogs = false } = {}) {
    await this.run?.stop();
    this.pid = undefined;
    this.run = new ProgramRun(this.install, {
      proxyPort: this.proxyPort, browser: this.browser, acceptDialogs,
    }).start();
    await this.run.openPages();
    await this.shotPage(104, 'start-page');
    const main = await this.expect('the main window to be made', 30_000,
      async () => { const w = await this.mainWindow(); return w.hwnd && w; });
    this.pid = main.pid;
    this.hwnd = main.hwnd;
    await this.shotWindow(START_TITLE, 'start-window');
    this.note('the program started: start window and pages shown');
  }

  get running() { return this.run?.running ?? false; }

  // The first-run wizard, walked to its end: the game's launcher typed in on the location page,
  // the update options as offered (or the automatic update turned off), the agreement agreed,
  // Finish.
  async wizard(launcher, { autoUpdate = true } = {}) {
    const at = async (index) => {
      const sheet = await this.expect(`the wizard's ${WIZARD_PAGES[index]} page`, 30_000,
        async () => { const w = await this.probe.wizard(this.pid); return w.page === index && w; });
      this.note(`wizard: ${WIZARD_PAGES[index]} page`);
      return sheet;
    };
    const shot = async (sheet, index) => {
      // The sheet posts its button states: let them land before the picture.
      await sleep(300);
      await this.shotScreen(`wizard-${index + 1}-${WIZARD_PAGES[index].replace(' ', '-')}`,
        sheet.rect);
    };

    let sheet = await at(0);
    await shot(sheet, 0);
    await this.probe.press(sheet.hwnd, ID.next);

    sheet = await at(1);
    await this.probe.press(sheet.pageHwnd, ID.customPath);
    await this.probe.type(sheet.pageHwnd, ID.path, launcher);
    await shot(sheet, 1);
    await this.probe.press(sheet.hwnd, ID.next);

    sheet = await at(2);
    if (!autoUpdate) await this.probe.press(sheet.pageHwnd, ID.autoUpdate);
    await shot(sheet, 2);
    await this.probe.press(sheet.hwnd, ID.next);

    sheet = await at(3);
    // The agreement's document is shown by the page host: in the browser.
    await this.run.open(AGREEMENT_PAGE, { width: 480, height: 260 });
    await this.shotPage(AGREEMENT_PAGE, 'wizard-agreement-document');
    await this.probe.press(sheet.pageHwnd, ID.agree);
    sheet = await this.expect('Next after agreeing', 10_000,
      async () => { const w = await this.probe.wizard(this.pid); return w.next && w; });
    await shot(sheet, 3);
    await this.probe.press(sheet.hwnd, ID.next);

    sheet = await at(4);
    await shot(sheet, 4);
    await this.probe.press(sheet.hwnd, ID.finish);
    await this.expect('the wizard to close', 30_000,
      async () => !(await this.probe.wizard(this.pid)).hwnd);
    this.note('wizard: finished');
  }

  async mainWindow() { return this.probe.window(MAIN_TITLE); }

  async mainShown() {
    await this.expect('the main window to show', 60_000,
      async () => (await this.mainWindow()).visible);
    this.note('main window shown');
  }

  status() { return this.run.text(105, '#update_info'); }

  // Waits for the add-on update to end as the main page tells it (in its status line after the
  // since-th text it showed), with a picture of the page while the download is under way when
  // it lasts long enough to be seen. Answers the program's update state and the page's text.
  async updateEnds({ since = 0, ms = 60_000 } = {}) {
    let shot = false;
    const status = await this.expect('the add-on update to end', ms, async () => {
      if (!shot) {
        const progress = await this.run.call(105, 'getDownloadPercent');
        if (progress > 0 && progress < 1) {
          shot = true;
          await this.shotPage(105, 'main-page-updating');
          this.note(`add-on update: downloading (${Math.round(progress * 100)} %)`);
        }
      }
      return (await this.run.statusTexts(105)).slice(since)
        .find((text) => [STATUS.done, STATUS.failed, STATUS.notWritten, STATUS.noGame]
          .includes(text));
    });
    const state = await this.run.call(105, 'getUpdateState');
    await this.shotPage(105,
      status === STATUS.done ? 'main-page-updated' : 'main-page-update-failed');
    this.note(`add-on update: ${status}`);
    return { state, status };
  }

  // The page's update button, and the end of the update it starts.
  async clickUpdate() {
    const since = (await this.run.statusTexts(105)).length;
    await this.run.pages[105].click('#button-update');
    return this.updateEnds({ since });
  }

  // The page's start button: the game's launcher runs and the window hides into the tray.
  async startGame() {
    await this.run.pages[105].click('#button-start');
    const record = await this.expect('the game\'s launcher to start', 30_000, () =>
      fs.existsSync(this.install.launcherRecord) &&
      fs.readFileSync(this.install.launcherRecord, 'utf8'));
    const launcherWindow = await this.expect('the launcher\'s window', 20_000, async () => {
      const w = await this.probe.send('class', LAUNCHER_CLASS);
      return w.shown && w;
    });
    // A window just shown may not have painted yet.
    await sleep(300);
    await this.shotScreen('game-launcher', launcherWindow.rect);
    this.note('game started: the launcher stand-in ran');
    return record;
  }

  // The window hidden with its icon in the notification area.
  async inTray() {
    await this.expect('the window to hide into the notification area', 20_000,
      async () => !(await this.mainWindow()).visible && this.probe.trayIcon(this.hwnd));
    for (const name of TRAY_WINDOW_CLASSES) {
      const tray = await this.probe.send('class', name);
      if (tray.shown) {
        await this.shotScreen('tray', tray.rect);
        break;
      }
    }
    this.note('in the notification area');
  }

  // The page's close button: the window hides into the tray.
  async closeToTray() {
    await this.run.pages[105].click('#button-close');
    await this.inTray();
  }

  // The tray menu's last item; the program ends. Answers its exit code (null for a program that
  // a program update started, whose code is not seen).
  async exitFromTray() {
    // The launcher's window takes the keyboard while it shows: the user waits for it to go.
    await this.expect('the launcher\'s window to close', 20_000,
      async () => !(await this.probe.send('class', LAUNCHER_CLASS)).shown);
    await sleep(500);
    await this.probe.trayMenu(this.hwnd, [KEY.up, KEY.enter]);
    if (!this.run.process) {
      // A program that a program update started: its window tells its end.
      await this.expect('the program to end', 20_000,
        async () => (await this.mainWindow()).pid !== this.pid);
      this.note('the program ended');
      return null;
    }
    const code = await this.run.waitExit(20_000);
    if (code === 'running') throw new StepFailed('the program did not end within 20 s of exit');
    this.note(`the program ended (exit code ${code})`);
    return code;
  }

  // After the user said yes to the start page's offer of a newer program: the page follows the
  // download, the program puts the new one in its place, starts it and ends; the new program's
  // start finds nothing newer and shows the main window. The journey goes on with it.
  async programUpdate(ms = 180_000) {
    const before = this.run;
    await this.expect('the program update under way', 30_000,
      async () => (await before.text(104, '#update_info')) === START_UPDATING);
    // The new program may announce its pages as soon as it starts.
    const own = before.announced().length;
    await this.shotPage(104, 'start-page-updating');
    this.note('program update: downloading the new program');
    if ((await before.waitExit(ms)) === 'running') {
      throw new StepFailed(`the program did not end for its update within ${ms / 1000} s`);
    }
    this.note(`program update: the program ended (exit code ${before.exitCode})`);
    await before.stop();
    this.run = before.successor(own);
    await this.run.openPages();
    const main = await this.expect('the new program\'s main window', 60_000, async () => {
      const w = await this.mainWindow();
      return w.hwnd && w.pid !== this.pid && w;
    });
    this.pid = main.pid;
    this.hwnd = main.hwnd;
    this.note('program update: the new program started');
  }

  // The add-on manager from the main page's add-on list entry; answers its rows.
  async openManager() {
    const before = this.run.announced().length;
    // The manager runs modally inside the page's call: the click is not waited for.
    await this.run.pages[105].evaluate(() => {
      setTimeout(() => document.getElementById('menu-plugins').click(), 0);
    });
    await this.expect('the add-on manager\'s page', 30_000,
      () => this.run.announced().slice(before).some(([id]) => id === String(MANAGER_PAGE)));
    const page = await this.run.open(MANAGER_PAGE, { width: 640, height: 430 });
    const rows = await this.expect('the add-on manager\'s list', 30_000, async () => {
      const found = await page.evaluate(() => [...document.querySelectorAll('#plugin-list tr')]
        .map((row) => [...row.cells].map((cell) => cell.textContent.trim())));
      return found.length > 0 && found;
    });
    await this.shotPage(MANAGER_PAGE, 'manager');
    // Its window: the one shown besides the main window.
    const window = (await this.probe.dialogs(this.pid)).find((w) => w.hwnd !== this.hwnd);
    if (window) await this.shotScreen('manager-window', window.rect);
    this.note(`add-on manager: ${rows.length} add-ons listed`);
    return rows;
  }

  // The manager's cancel button; its window goes.
  async closeManager() {
    await this.run.pages[MANAGER_PAGE].click('#button-cancel');
    await this.expect('the add-on manager to close', 20_000, async () =>
      (await this.probe.dialogs(this.pid)).every((w) => w.hwnd === this.hwnd));
    this.note('add-on manager closed');
  }

  // Ends the program, also one that a program update started in its place.
  async stop() {
    const adopted = this.run && !this.run.process;
    await this.run?.stop();
    if (adopted) {
      const main = await this.mainWindow().catch(() => null);
      if (main?.hwnd && main.pid === this.pid) await this.probe.send('close', main.hwnd);
    }
  }
}

// The add-on folders an installation holds, by name.
export function addonFolders(install) {
  if (!fs.existsSync(install.addonFolder)) return [];
  return fs.readdirSync(install.addonFolder, { withFileTypes: true })
    .filter((entry) => entry.isDirectory()).map((entry) => entry.name).sort();
}
