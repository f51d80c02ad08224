// What the browser tests and the timings share: the served page in headless Chromium (the
// machine's own browser; nothing is downloaded), the frame the page last rendered, and the
// native render of the same request through the reference program.
import {spawn, spawnSync} from 'node:child_process';
import {mkdtempSync, readFileSync, writeFileSync, rmSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import puppeteer from 'puppeteer-core';

// Serves `site` on a free local port; resolves to {url, stop}.
export function serve(site, {isolated = true} = {}) {
  const args = [new URL('../serve.py', import.meta.url).pathname, site, '--port', '0'];
  if (!isolated) args.push('--not-isolated');
  const server = spawn('python3', args, {stdio: ['ignore', 'pipe', 'inherit']});
  process.on('exit', () => server.kill());  // also when a test or a timing run gives up
  return new Promise((resolve, reject) => {
    server.on('exit', (code) => reject(new Error(`serve.py ended (${code})`)));
    server.stdout.once('data', (line) => resolve({url: String(line).trim(), stop: () => server.kill()}));
  });
}

export function launch() {
  return puppeteer.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-dev-shm-usage'],
  });
}

// Opens the page at `url` and waits for its first frame.
export async function open(browser, url) {
  const page = await browser.newPage();
  await page.setViewport({width: 1400, height: 900});
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e?.message ?? e)));
  page.errors = errors;
  await page.goto(url);
  await page.evaluate(() => window.lustrovia.ready);
  await settled(page);
  return page;
}

export function settled(page) { return page.evaluate(() => window.lustrovia.idle()); }

const base64 = (bytes) => Buffer.from(bytes.buffer, bytes.byteOffset, bytes.byteLength);

// The page's last frame: the request it answers (controls, time, layer bytes), the worker's
// float frame and the canvas pixels the page shows.
export async function lastFrame(page) {
  const data = await page.evaluate(() => {
    const toText = (array) => {
      const bytes = new Uint8Array(array.buffer, array.byteOffset, array.byteLength);
      let s = '';
      for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
      return btoa(s);
    };
    const last = window.lustrovia.last;
    const canvas = document.getElementById('frame');
    const shown = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    const {input, ...request} = last.request;
    return {request, input: toText(input), frame: toText(last.frame), shown: toText(shown),
            left: last.left, top: last.top, width: last.width, height: last.height, ms: last.ms};
  });
  const bytes = (text) => Buffer.from(text, 'base64');
  const frame = bytes(data.frame);
  return {...data, input: new Uint8Array(bytes(data.input)),
          frame: new Float32Array(frame.buffer, frame.byteOffset, frame.byteLength / 4),
          shown: new Uint8Array(bytes(data.shown))};
}

// The same request rendered natively: {left, top, width, height, frame, ms}. With repeat, the
// fastest of that many renders on `threads` threads.
export function nativeFrame(reference, request, input, repeat = 1, threads = 1) {
  const folder = mkdtempSync(join(tmpdir(), 'lustrovia-web-'));
  try {
    writeFileSync(join(folder, 'layer.rgba'), input);
    const run = spawnSync(reference, [
      '--rgba', join(folder, 'layer.rgba'), '--input', `${request.inputWidth}x${request.inputHeight}`,
      '--layer', `${request.layerWidth}x${request.layerHeight}`, '--downsample', String(request.downsample),
      '--time', String(request.time), '--controls', request.controls, '--repeat', String(repeat),
      '--threads', String(threads),
      '-o', join(folder, 'frame.lvf')], {encoding: 'utf8'});
    if (run.status !== 0) throw new Error(`the reference failed: ${run.stderr || run.error}`);
    const file = readFileSync(join(folder, 'frame.lvf'));
    const [left, top, width, height] = new Int32Array(file.buffer, file.byteOffset, 4);
    const frame = new Float32Array(file.buffer.slice(file.byteOffset + 16, file.byteOffset + file.length));
    return {left, top, width, height, frame, ms: Number(/: ([0-9.]+) ms/.exec(run.stdout)[1])};
  } finally {
    rmSync(folder, {recursive: true, force: true});
  }
}

// Largest premultiplied difference between the two float frames, and between the canvas and
// the native frame shown over the same background (in 8-bit steps).
export function compare(page, native) {
  if (page.width !== native.width || page.height !== native.height || page.left !== native.left ||
      page.top !== native.top) {
    return {sameRect: false, float: Infinity, shown: Infinity};
  }
  let float = 0, shown = 0;
  const bg = page.request.background.map((c) => c / 255);
  for (let i = 0; i < native.frame.length; i++) {
    float = Math.max(float, Math.abs(page.frame[i] - native.frame[i]));
  }
  for (let i = 0; i < native.frame.length; i += 4) {
    const a = Math.min(Math.max(native.frame[i + 3], 0), 1);
    for (let k = 0; k < 3; k++) {
      const expected = Math.min(Math.max(native.frame[i + k] + bg[k] * (1 - a), 0), 1) * 255;
      shown = Math.max(shown, Math.abs(page.shown[i + k] - expected));
    }
  }
  return {sameRect: true, float, shown};
}
