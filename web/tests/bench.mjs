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

const server = await serve(site);
const browser = await launch();
try {
  const probe = await browser.newPage();
  const cores = await probe.evaluate(() => navigator.hardwareConcurrency);
  await probe.close();
  const most = Math.min(cores, 8);
  const configs = [['st', 1], ['simd', 1], ['mt', 1], ['mt', 2], ['mt', 4], ['mt', most]];
  console.log(`Chromium ${(await browser.version()).split('/')[1]}, ${cores} logical processors; ` +
              `fastest and median of ${kRepeats} frames; native: fastest of ${kRepeats}`);
  console.log('engine threads 3D   frame      page ms  median  native 1 thr  page/native  native N thr' +
              '  slider-to-screen ms  max diff');
  for (const [engine, threads] of configs) {
    for (const threeD of [false, true]) {
      const page = await open(browser, `${server.url}?${kLook}&engine=${engine}&threads=${threads}` +
                                       (threeD ? '&3D+Effect=on&Depth=20' : ''));
      await page.bringToFront();
      const times = await frameTimes(page);
      const shown = await lastFrame(page);
      const single = nativeFrame(reference, shown.request, shown.input, kRepeats);
      const parallel = threads > 1 ? nativeFrame(reference, shown.request, shown.input, kRepeats, threads) : single;
      const d = compare(shown, single);
      const latency = threeD ? '' : median(await sliderLatency(page)).toFixed(1);
      const best = Math.min(...times);
      console.log(`${engine.padEnd(6)} ${String(threads).padStart(7)} ${(threeD ? 'on' : 'off').padEnd(4)} ` +
          `${`${shown.width}x${shown.height}`.padEnd(9)} ${best.toFixed(1).padStart(8)} ${median(times).toFixed(1).padStart(7)} ` +
          `${single.ms.toFixed(1).padStart(13)} ${(best / single.ms).toFixed(2).padStart(12)} ` +
          `${parallel.ms.toFixed(1).padStart(13)} ${latency.padStart(20)} ${d.float.toExponential(1).padStart(9)}`);
      await page.close();
    }
  }
} finally {
  await browser.close();
  server.stop();
}
