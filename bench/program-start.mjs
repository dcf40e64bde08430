// How fast the shipped Zandrel.exe starts under Wine and how fast its page bridge answers.
//
// Several starts, each in a fresh folder with settings and add-ons already current, against the
// demo add-on service (through the proxy setting) with the pages in Chromium through the
// loopback page host. For each start: process start -> start page served (its document in the
// browser) -> main page visible (the main window shown and the main page showing the add-ons'
// status). Then, in the last start's main page, 1,000 calls of getDownloadPercent, a method
// without side effects, one at a time. Prints medians.
//
// Run from the build tree's target (xvfb-run -a cmake --build build --target bench_program_start),
// which sets the same environment as the program tests.
import fs from 'node:fs';
import { startService } from '../demo/service.mjs';
import {
  Probe, ProgramRun, launchBrowser, makeProgramFolder, waitFor,
} from '../scripts/lib/harness.mjs';
import { MAIN_TITLE, STATUS } from '../scripts/lib/journey.mjs';

const STARTS = Number(process.env.BENCH_STARTS ?? 7);
const CALLS = 1000;

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const ms = (value) => `${value.toFixed(1)} ms`;

const service = await startService();
const browser = await launchBrowser(service.port);
const probe = await Probe.start();
const version = service.catalogue().split('||')[0].split('^^')[7];
const served = [];
const visible = [];
let run;
let roundTrips = [];
try {
  for (let i = 0; i < STARTS; i++) {
    await run?.stop();
    const folder = makeProgramFolder(`bench-${i}`, (launcher) => ({
      Zandrel: { Version: version, AutoUpdatePlugin: '0', AutoStartGame: '0',
        PluginInfo: service.catalogue() },
      PATH: { PathType: '1', CustomPath: launcher },
    }));
    // The stored catalogue is current only when its add-on folders exist.
    for (const addon of service.addons) {
      fs.mkdirSync(`${folder.addonFolder}/${addon.folder}`, { recursive: true });
    }
    run = new ProgramRun(folder, { proxyPort: service.port, browser }).start();
    await run.openPages();
    served.push(performance.now() - run.startedAt);
    await waitFor('the main page', 60_000, async () =>
      (await run.text(105, '#update_info')) === STATUS.upToDate &&
      (await probe.window(MAIN_TITLE)).visible);
    visible.push(performance.now() - run.startedAt);
    console.log(`start ${i + 1}: start page served ${ms(served.at(-1))}, ` +
      `main page visible ${ms(visible.at(-1))}`);
  }
  roundTrips = await run.pages[105].evaluate((calls) => {
    const times = [];
    for (let i = 0; i < calls; i++) {
      const start = performance.now();
      window.external.getDownloadPercent();
      times.push(performance.now() - start);
    }
    return times;
  }, CALLS);
} finally {
  await run?.stop();
  await probe.close();
  await browser.close();
  await service.stop();
}

console.log(`\n${STARTS} starts under Wine, medians:`);
console.log(`  process start -> start page served: ${ms(median(served))}`);
console.log(`  process start -> main page visible: ${ms(median(visible))}`);
console.log(`page bridge round trip, ${CALLS} calls of getDownloadPercent: median ` +
  `${ms(median(roundTrips))}, slowest ${ms(Math.max(...roundTrips))}`);
