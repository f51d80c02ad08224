// Frame times of the page in headless Chromium against the native single-thread frame of the
// same request, measured in the same run: each engine build and thread count on a 960 x 540
// class preview, and the time from a slider move to the new frame on screen.
//   node bench.mjs SITE REFERENCE   (scripts/web.sh --bench)
import {compare, lastFrame, launch, nativeFrame, open, serve, settled} from './harness.mjs';

const [site, reference] = process.argv.slice(2);
if (!site || !reference) {
  console.error('usage: node bench.mjs SITE REFERENCE');
  process.exit(2);
}
const kRepeats = 8;
const look = 'text=LUSTROVIA&size=150&style=chrome';
const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];

// Renders the page's current look again kRepeats times; the worker's render times in ms.
async function frameTimes(page) {
  const times = [];
  for (let i = 0; i < kRepeats; i++) {
    await page.$eval('#step', (b) => b.click());
    await settled(page);
    times.push(await page.evaluate(() => window.lustrovia.last.ms));
  }
  return times;
}

// From a Frost slider step (a key press) to the frame drawn on screen, kRepeats times.
async function sliderLatency(page) {
  const handle = await page.evaluateHandle(() => [...document.querySelectorAll('.control')]
      .find((r) => r.querySelector('label').textContent === 'Frost').querySelector('input[type=range]'));
  await handle.focus();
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
  const configs = [['st', 1], ['simd', 1], ['mt', 1], ['mt', 2], ['mt', 4], ['mt', Math.min(cores, 8)]];
  const rows = [];
  let native = null;
  for (const [engine, threads] of configs) {
    for (const threeD of [false, true]) {
      console.error('config', engine, threads, threeD);
      const page = await open(browser, `${server.url}?${look}&engine=${engine}&threads=${threads}${threeD ? '&3D+Effect=on&Depth=20' : ''}`);
      await page.bringToFront();
      const times = await frameTimes(page);
      const shown = await lastFrame(page);
      const reference3D = nativeFrame(reference, shown.request, shown.input, kRepeats);
      const d = compare(shown, reference3D);
      if (!threeD) native = reference3D;
      const latency = threeD ? [] : await sliderLatency(page);
      rows.push({engine, threads, threeD, size: `${shown.width}x${shown.height}`, best: Math.min(...times),
                 median: median(times), native: reference3D.ms, float: d.float,
                 latency: latency.length ? median(latency) : NaN});
      await page.close();
    }
  }
  console.log(`Chromium, ${cores} logical processors; best and median of ${kRepeats} frames; native: fastest of ${kRepeats} on one thread`);
  console.log('engine threads 3D   frame      best ms  median ms  native ms  x native  slider-to-screen ms  max diff');
  for (const r of rows) {
    console.log(`${r.engine.padEnd(6)} ${String(r.threads).padStart(7)} ${(r.threeD ? 'on' : 'off').padEnd(4)} ${r.size.padEnd(9)} ` +
        `${r.best.toFixed(1).padStart(8)} ${r.median.toFixed(1).padStart(10)} ${r.native.toFixed(1).padStart(10)} ` +
        `${(r.best / r.native).toFixed(2).padStart(9)} ${(Number.isNaN(r.latency) ? '' : r.latency.toFixed(1)).padStart(20)} ` +
        `${r.float.toExponential(1).padStart(9)}`);
  }
  void native;
} finally {
  await browser.close();
  server.stop();
}
