// The page in a real headless Chromium: a user types a word, picks each Style, moves a slider,
// turns on the 3D look, steps the time and changes the resolution; after each, the worker's
// float frame must be the native render of the same layer pixels and control values through
// the same frame routine, and the canvas must show that frame over the chosen background.
//   node --test page_test.mjs   (LUSTROVIA_WEB_SITE: the built page; LUSTROVIA_WEB_REFERENCE:
//   the native lustrovia_web_frame; LUSTROVIA_WEB_SHOTS: where the screenshots go)
import assert from 'node:assert/strict';
import {spawnSync} from 'node:child_process';
import {mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {after, before, test} from 'node:test';
import {compare, lastFrame, launch, nativeFrame, open, serve, settled} from './harness.mjs';

const site = process.env.LUSTROVIA_WEB_SITE;
const reference = process.env.LUSTROVIA_WEB_REFERENCE;
const cli = process.env.LUSTROVIA_CLI;
const shots = process.env.LUSTROVIA_WEB_SHOTS || '/tmp/web_shots';

// The browser's libm and the native one differ in the last bits of single-precision maths, as
// the Windows build's do: the cross-check's 1e-4 at 32 bits covers that noise, premultiplied.
const kFloatTolerance = 1e-4;
// The canvas holds the frame rounded to 8 bits (half a step) over the background: one step.
const kShownTolerance = 1;

let server, browser, page;
const results = [];

before(async () => {
  assert.ok(site && reference, 'LUSTROVIA_WEB_SITE and LUSTROVIA_WEB_REFERENCE must be set');
  mkdirSync(shots, {recursive: true});
  server = await serve(site);
  browser = await launch();
  page = await open(browser, `${server.url}?text=LV&size=96&Depth=25`);
});

after(async () => {
  await browser?.close();
  server?.stop();
  for (const r of results) {
    console.log(`${r.name.padEnd(34)} ${r.size.padEnd(9)} float ${r.float.toExponential(2)}  canvas ${r.shown.toFixed(3)} steps`);
  }
});

// Compares the page's last frame with the native one and keeps a screenshot.
async function check(name) {
  await settled(page);
  assert.deepEqual(page.errors, [], 'no error on the page');
  const shown = await lastFrame(page);
  const native = nativeFrame(reference, shown.request, shown.input);
  const d = compare(shown, native);
  results.push({name, size: `${shown.width}x${shown.height}`, ...d});
  await page.screenshot({path: `${shots}/${name}.png`});
  assert.ok(d.sameRect, `${name}: the page's result rectangle is the native one`);
  assert.ok(d.float <= kFloatTolerance, `${name}: float frames differ by ${d.float}`);
  assert.ok(d.shown <= kShownTolerance, `${name}: the canvas differs by ${d.shown} steps`);
  return shown;
}

// A control's row by its name in the active Style's set.
const row = (name) => page.evaluateHandle((name) =>
  [...document.querySelectorAll('.control')].find((r) => r.querySelector('label').textContent === name), name);

test('typed text in Prism Metal', async () => {
  await page.click('#text', {clickCount: 3});
  await page.type('#text', 'Lvx');
  const shown = await check('metal_typed');
  assert.match(shown.request.controls, /^53=1(;|$)/);
  const args = await page.$eval('#args', (a) => a.value);
  assert.match(args, /--text "Lvx"/);
  assert.doesNotMatch(args, /Depth/, 'a control that does nothing while 3D is off is left out');
  const fonts = await page.$$eval('#font option', (options) => options.map((o) => o.value));
  assert.ok(fonts.includes('DejaVu Serif'), `the browser's fonts are offered: ${fonts}`);
  await page.select('#font', 'DejaVu Serif');
  const serif = await check('metal_typed_serif');
  assert.ok(!Buffer.from(serif.input).equals(Buffer.from(shown.input)), 'the font sets the layer');
  assert.match(page.url(), /font=DejaVu\+Serif/);
  await page.select('#font', 'DejaVu Sans');
});

test('Prism Chrome, then a slider moved by the keyboard', async () => {
  await page.select('#style', 'chrome');
  await check('chrome');
  const frost = await (await row('Frost')).$('input[type=range]');
  await frost.focus();
  for (let i = 0; i < 10; i++) await page.keyboard.press('ArrowRight');
  const shown = await check('chrome_frost_moved');
  assert.match(shown.request.controls, /;54=\d+/, 'the Chrome Frost control was sent');
});

// The file a button makes the page download.
async function downloaded(from, button, ending) {
  const folder = mkdtempSync(join(tmpdir(), 'lustrovia-download-'));
  try {
    const cdp = await browser.target().createCDPSession();
    await cdp.send('Browser.setDownloadBehavior', {behavior: 'allow', downloadPath: folder});
    await from.click(button);
    for (let i = 0; i < 50; i++) {
      const file = readdirSync(folder).find((f) => f.endsWith(ending));
      if (file) return readFileSync(join(folder, file));
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    throw new Error(`${button} downloaded no ${ending} file`);
  } finally {
    rmSync(folder, {recursive: true, force: true});
  }
}

const greyed = async (name) => (await row(name)).evaluate((r) => r.classList.contains('disabled'));

test('3D on in both Styles at two times', async () => {
  assert.ok(await greyed('Depth (%)'), 'the 3D controls are greyed out while 3D is off');
  assert.ok(await greyed('Light Color'), 'Light Color is greyed out while its mode is Auto');
  await (await (await row('3D Effect')).$('input[type=checkbox]')).click();
  await check('chrome_3d_t0');
  assert.ok(!(await greyed('Depth (%)')), 'the 3D controls are usable with 3D on');
  for (let i = 0; i < 29; i++) await page.click('#step');
  const later = await check('chrome_3d_t1.208');
  assert.equal(later.request.time, 1.208, '29 frames on, to the millisecond');
  await page.select('#style', 'metal');
  await (await (await row('3D Effect')).$('input[type=checkbox]')).evaluate((box) => box.checked) ||
      assert.fail('3D stays on across Styles');
  await check('metal_3d_t1.208');
  await page.$eval('#time', (t) => { t.value = '0.5'; t.dispatchEvent(new Event('input')); });
  await check('metal_3d_t0.5');
  const handle = await page.$('#vanishing');
  const box = await handle.boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width / 2 + 40, box.y + box.height / 2 - 30, {steps: 4});
  await page.mouse.up();
  const dragged = await check('metal_3d_point_dragged');
  const [, x, y] = /(?:^|;)123=([-0-9.]+),([-0-9.]+)/.exec(dragged.request.controls) ?? [];
  assert.ok(Number(x) > dragged.request.layerWidth / 2 + 20 && Number(y) < dragged.request.layerHeight / 2 - 10,
            `the Vanishing Point follows the drag: ${dragged.request.controls}`);
});

test('half resolution', async () => {
  await page.select('#downsample', '2');
  const shown = await check('metal_3d_half');
  assert.equal(shown.request.downsample, 2);
});

test('Play moves the time on and loops', async () => {
  const start = await page.evaluate(() => window.lustrovia.last.request.time);
  await page.click('#play');
  await new Promise((resolve) => setTimeout(resolve, 600));
  await page.click('#play');
  const shown = await check('metal_3d_played');
  assert.ok(shown.request.time > start && shown.request.time < start + 5, `time ${shown.request.time}`);
});

test('a dropped image is the layer, and the frame saves as a PNG of its size', async () => {
  const image = new URL('../../tests/tools/pngsuite/basn6a08.png', import.meta.url).pathname;
  await (await page.$('#image')).uploadFile(image);
  await page.waitForFunction(() => window.lustrovia.last?.request.layerWidth === 32);
  const shown = await check('metal_3d_image_half');
  assert.equal(shown.request.layerHeight, 32);
  const png = await downloaded(page, '#savePng', '.png');
  assert.equal(png.toString('latin1', 1, 4), 'PNG');
  assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [shown.width, shown.height]);
  await page.click('#text', {clickCount: 3});
  await page.type('#text', 'Lvx');
  await page.select('#downsample', '1');
  await settled(page);
});

test('the address reproduces the look, and the command line takes the exported controls', async () => {
  const before = await lastFrame(page);
  const url = page.url();
  assert.match(url, /style=metal/);
  assert.match(url, /3D\+Effect=on/);
  const again = await open(browser, url);
  const reopened = await lastFrame(again);
  assert.equal(reopened.request.controls, before.request.controls);
  assert.equal(reopened.request.time, before.request.time);
  assert.deepEqual([reopened.left, reopened.top, reopened.width, reopened.height],
                   [before.left, before.top, before.width, before.height]);
  assert.ok(Buffer.from(reopened.frame.buffer).equals(Buffer.from(before.frame.buffer)),
            'the reopened page renders the same frame bit for bit');
  const args = await again.$eval('#args', (a) => a.value);
  const look = await downloaded(again, '#saveLook', '.toml');
  await again.close();
  assert.match(String(look), /^style = "metal"$/m);
  assert.match(String(look), /^"3D Effect" = true$/m);
  assert.match(args, /--style metal/);
  assert.match(args, /--set "3D Effect=on"/);
  if (cli) {
    // `params` parses every --set as `render` does, without a layer or a module render, and
    // with --strict refuses a setting that does nothing.
    const sets = [...args.matchAll(/--set "([^"]+)"/g)].map((m) => ['--set', m[1]]).flat();
    const run = spawnSync(cli, ['params', '--json', '--strict', '--style', 'metal', ...sets], {encoding: 'utf8'});
    assert.equal(run.status, 0, `lustrovia params refused the export: ${run.stderr}`);
    // The looks file sets the same controls to the same values.
    const folder = mkdtempSync(join(tmpdir(), 'lustrovia-look-'));
    try {
      writeFileSync(join(folder, 'look.toml'), look);
      const fromFile = spawnSync(cli, ['params', '--json', '--strict', '--look', join(folder, 'look.toml')], {encoding: 'utf8'});
      assert.equal(fromFile.status, 0, `lustrovia params refused the looks file: ${fromFile.stderr}`);
      assert.equal(fromFile.stdout, run.stdout);
    } finally {
      rmSync(folder, {recursive: true, force: true});
    }
  }
});

test('without cross-origin isolation the page renders on one thread, the same frame', async () => {
  const plain = await serve(site, {isolated: false});
  try {
    // SIMD where the browser has it, and the plain build for browsers without.
    for (const [asked, variant] of [['', 'simd'], ['&engine=st', 'st']]) {
      const single = await open(browser, `${plain.url}?text=LV&size=72&style=chrome&t=0.7&Frost=120&Frosty=3${asked}`);
      assert.match(await single.$eval('#status', (s) => s.textContent), /left out: Frosty=3/);
      const info = await single.evaluate(() => [window.lustrovia.variant, window.lustrovia.threads]);
      assert.deepEqual(info, [variant, 1]);
      const shown = await lastFrame(single);
      assert.match(shown.request.controls, /54=120/);
      const d = compare(shown, nativeFrame(reference, shown.request, shown.input));
      results.push({name: `chrome_one_thread_${variant}`, size: `${shown.width}x${shown.height}`, ...d});
      assert.ok(d.float <= kFloatTolerance && d.shown <= kShownTolerance, JSON.stringify(d));
      await single.close();
    }
  } finally {
    plain.stop();
  }
});
