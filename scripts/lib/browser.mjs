// The pieces every Chromium-driven test and script shares: polling for a state, and Debian's
// Chromium started headless without the background traffic of a fresh profile, or headed with
// app windows for a user to click.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Polls check() until it answers something truthy; fails after ms with what it waited for.
export async function waitFor(what, ms, check, every = 100) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out after ${ms} ms waiting for ${what}`);
    await sleep(every);
  }
}

export const CHROMIUM = '/usr/bin/chromium';
export const CHROMIUM_ARGS = ['--no-sandbox', '--disable-gpu', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', '--no-first-run'];

export function launchChromium(extraArgs = []) {
  return chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    timeout: 60_000,
    args: [...CHROMIUM_ARGS, ...extraArgs],
  });
}

// Chromium with a display, each page in an app window of its own (no tabs, no address bar), for
// a user to click. The run is root, so the sandbox stays off; --test-type spares every window
// the bar that says so. A page's address carries its token: it reaches a window through the
// automation channel, never a command line, which every account on the machine can read. Every
// window starts on a neutral page of the profile's own. Answers { open(url, size), close() };
// the browser starts with the first window.
export function launchAppWindows(profile, extraArgs = []) {
  fs.mkdirSync(profile, { recursive: true });
  const start = path.join(profile, 'start.html');
  fs.writeFileSync(start, '<!DOCTYPE html><title>Zandrel</title><body style="margin:0"></body>');
  const args = [...CHROMIUM_ARGS, '--test-type', '--no-default-browser-check', ...extraArgs,
    `--app=${pathToFileURL(start)}`];
  let context = null;

  // A further app window: a second Chromium of the same profile hands its command line to the
  // running one and ends. The first window comes with the browser, started again when the user
  // has closed all of its windows.
  async function newWindow() {
    if (!context) {
      context = await chromium.launchPersistentContext(profile, {
        executablePath: CHROMIUM, headless: false, viewport: null, timeout: 60_000, args,
        ignoreDefaultArgs: ['about:blank'],
      });
      const started = context;
      started.on('close', () => {
        if (context === started) context = null;
      });
      if (context.pages().length) return context.pages()[0];
    }
    const opened = context.waitForEvent('page', { timeout: 30_000 });
    spawn(CHROMIUM, [...args, `--user-data-dir=${profile}`], { stdio: 'ignore' })
      .on('error', () => {});
    return opened;
  }

  // Sizes page's window so that its page area is width x height: the window's own frame, if
  // it draws one, comes on top.
  async function fit(page, width, height) {
    const cdp = await page.context().newCDPSession(page);
    const { windowId } = await cdp.send('Browser.getWindowForTarget');
    const inner = () => page.evaluate(() => [window.innerWidth, window.innerHeight]);
    let size = [width, height];
    for (let attempt = 0; attempt < 3; attempt++) {
      await cdp.send('Browser.setWindowBounds',
        { windowId, bounds: { width: size[0], height: size[1] } });
      const before = size;
      const got = await waitFor('the window\'s new size', 5_000, async () => {
        const [w, h] = await inner();
        return w <= before[0] && h <= before[1] ? [w, h] : null;
      }).catch(() => null);
      if (!got || (got[0] === width && got[1] === height)) break;
      size = [before[0] + width - got[0], before[1] + height - got[1]];
    }
    await cdp.detach();
  }

  return {
    // Shows url in an app window of its own, sized to the page: size ([width, height]) is the
    // page's place in the program's window, and the window shrinks to the page's own content
    // where that is smaller (the program's window is transparent around a shaped page).
    async open(url, [width, height]) {
      const page = await newWindow();
      await fit(page, width, height);
      await page.goto(url, { timeout: 30_000 }).catch(() => {});
      // Where the body's content ends, with the body's own margin, border and padding after it.
      const content = await page.evaluate(() => {
        const { body } = document;
        let right = 0;
        let bottom = 0;
        for (const element of body.children) {
          const box = element.getBoundingClientRect();
          right = Math.max(right, box.right);
          bottom = Math.max(bottom, box.bottom);
        }
        const style = getComputedStyle(body);
        const after = (side) => ['margin', 'padding'].reduce((sum, what) =>
          sum + parseFloat(style[`${what}${side}`]), parseFloat(style[`border${side}Width`]));
        return [Math.ceil(right + after('Right')), Math.ceil(bottom + after('Bottom'))];
      }).catch(() => [0, 0]);
      const shrunk = [content[0] > 0 ? Math.min(width, content[0]) : width,
        content[1] > 0 ? Math.min(height, content[1]) : height];
      if (shrunk[0] !== width || shrunk[1] !== height) await fit(page, ...shrunk);
      return page;
    },
    close: async () => context?.close(),
  };
}
