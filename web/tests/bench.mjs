// Frame times of the page in headless Chromium against the native frame of the same request,
// measured in the same run: each engine build and thread count on a preview of about 960 x 540,
// with and without the 3D look, and the time from a slider move to the new frame on screen.
//   node bench.mjs SITE REFERENCE   (scripts/web.sh --bench)
import {compare, lastFrame, launch, nativeFrame, open, serve, settled} from './harness.mjs';

const [site, reference] = process.argv.slice(2);
if (!site || !reference) {
  console.error('usage: node bench.mjs SITE REFERENCE');
  process.exit(2);
}
const kRepeats = 10;
const kLook = 'text=LUST&size=245&style=chrome';
const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];

// Renders the page's look at kRepeats successive frames (Step); the worker's render times.
async function frameTimes(page) {
  const times = [];
  for (let i = 0; i < kRepeats; i++) {
    await page.click('#step');
    await settled(page);
    times.push(await page.evaluate(() => window.lustrovia.last.ms));
  }
  return times;
}

// From a Frost slider step (a key press) to the frame drawn on screen, kRepeats times.
async function sliderLatency(page) {
  const frost = await page.evaluateHandle(() => [...document.querySelectorAll('.control')]
      .find((r) => r.querySelector('label').textContent === 'Frost').querySelector('input[type=range]'));
  await frost.focus();
  const times = [];
  for (let i = 0; i < kRepeats; i++) {
    await page.keyboard.press(i % 2 ? 'ArrowLeft' : 'ArrowRight');
    await settled(page);
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    times.push(await page.evaluate(() => window.lustrovia.lastLatency));
  }
  return times;
}

// The machine may be shared: every native and page time is the fastest of its repeats, and each
// ratio is taken against the fastest native single-thread frame of the whole run.
const server = await serve(site);
const browser = await launch();
try {
  const probe = await browser.newPage();
  const cores = await probe.evaluate(() => navigator.hardwareConcurrency);
  await probe.close();
  const most = Math.min(cores, 8);
  const configs = [['st', 1], ['simd', 1], ['mt', 1], ['mt', 2], ['mt', 4], ['mt', most]];
  const rows = [];
  const nativeBest = {off: Infinity, on: Infinity};
  for (let round = 0; round < 2; round++) {
    for (const [engine, threads] of configs) {
      for (const threeD of ['off', 'on']) {
        const page = await open(browser, `${server.url}?${kLook}&engine=${engine}&threads=${threads}` +
                                         (threeD === 'on' ? '&3D+Effect=on&Depth=20' : ''));
        await page.bringToFront();
        const times = await frameTimes(page);
        const shown = await lastFrame(page);
        const single = nativeFrame(reference, shown.request, shown.input, kRepeats);
        const parallel = threads > 1 ? nativeFrame(reference, shown.request, shown.input, kRepeats, threads).ms : single.ms;
        nativeBest[threeD] = Math.min(nativeBest[threeD], single.ms);
        const latency = threeD === 'off' ? median(await sliderLatency(page)) : NaN;
        const key = `${engine}/${threads}/${threeD}`;
        const row = rows.find((r) => r.key === key) ?? rows[rows.push({key, engine, threads, threeD, page: Infinity,
            parallel: Infinity, latency: Infinity, float: 0, size: `${shown.width}x${shown.height}`}) - 1];
        row.page = Math.min(row.page, ...times);
        row.parallel = Math.min(row.parallel, parallel);
        row.latency = Math.min(row.latency, latency);
        row.float = Math.max(row.float, compare(shown, single).float);
        await page.close();
      }
    }
  }
  console.log(`Chromium ${(await browser.version()).split('/')[1]}, ${cores} logical processors; fastest of ` +
              `${2 * kRepeats} frames each; native single thread, fastest in the run: ` +
              `${nativeBest.off.toFixed(1)} ms (3D off), ${nativeBest.on.toFixed(1)} ms (3D on)`);
  console.log('engine threads 3D   frame      page ms  page/native 1 thr  native same threads ms  slider-to-screen ms  max diff');
  for (const r of rows) {
    console.log(`${r.engine.padEnd(6)} ${String(r.threads).padStart(7)} ${r.threeD.padEnd(4)} ${r.size.padEnd(9)} ` +
        `${r.page.toFixed(1).padStart(8)} ${(r.page / nativeBest[r.threeD]).toFixed(2).padStart(18)} ` +
        `${r.parallel.toFixed(1).padStart(23)} ${(Number.isFinite(r.latency) ? r.latency.toFixed(1) : '').padStart(20)} ` +
        `${r.float.toExponential(1).padStart(9)}`);
  }
} finally {
  await browser.close();
  server.stop();
}
