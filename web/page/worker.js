// The page's render worker: loads the engine (the effect's render core built to WebAssembly),
// answers with the catalogue, and renders each frame it is asked for, so the page never waits.
// The engine variant: worker threads where the page is cross-origin isolated, one thread
// otherwise; ?engine=st|simd|mt on the page's address picks one by name.
'use strict';

let engine = null;

function variantFor(asked) {
  if (asked) return asked;
  return self.crossOriginIsolated ? 'mt' : 'simd';
}

// Whether the browser runs 128-bit SIMD (a module with one v128 instruction validates).
const simdSupported = WebAssembly.validate(new Uint8Array([
  0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 10, 1, 8, 0, 65, 0,
  253, 15, 253, 98, 11]));

async function load(asked, threads) {
  let variant = variantFor(asked);
  if (variant !== 'st' && !simdSupported) variant = 'st';
  if (variant === 'mt' && !self.crossOriginIsolated) variant = 'simd';
  const folder = new URL(`engine/${variant}/`, self.location).href;
  importScripts(folder + 'lustrovia_web.js');
  const count = variant === 'mt' ? threads : 1;
  const module = await self.LustroviaEngine({
    // The worker's own thread is the first; a pool of none never finishes loading.
    threads: Math.max(count - 1, 1),
    locateFile: (path) => folder + path,
    mainScriptUrlOrBlob: folder + 'lustrovia_web.js',
  });
  const render = module.cwrap('lv_render', 'number',
      ['string', 'number', 'number', 'number', 'number', 'number', 'number', 'number']);
  const disabled = module.cwrap('lv_disabled', 'number', ['string']);
  const started = variant === 'mt' ? module._lv_start_threads(count) : 1;
  return {module, render, disabled, variant, threads: started};
}

function text(pointer) { return engine.module.UTF8ToString(pointer); }

function failure() { return text(engine.module._lv_error()); }

// The frame over an opaque background colour, as the page shows it: c + bg x (1 - a) in 8 bits
// (the clamped array clips each channel to 0..255 and rounds it).
function overBackground(frame, background) {
  const out = new Uint8ClampedArray(frame.length);
  const [br, bg, bb] = background;
  for (let i = 0; i < frame.length; i += 4) {
    const a = frame[i + 3];
    const rest = a >= 1 ? 0 : a <= 0 ? 1 : 1 - a;
    out[i] = frame[i] * 255 + br * rest;
    out[i + 1] = frame[i + 1] * 255 + bg * rest;
    out[i + 2] = frame[i + 2] * 255 + bb * rest;
    out[i + 3] = 255;
  }
  return out;
}

function renderFrame(m) {
  const heap = engine.module;
  const bytes = m.input.length;
  const pointer = heap._malloc(bytes);
  heap.HEAPU8.set(m.input, pointer);
  const start = performance.now();
  const header = engine.render(m.controls, m.time, m.downsample, m.layerWidth, m.layerHeight,
                               pointer, m.inputWidth, m.inputHeight);
  const ms = performance.now() - start;
  heap._free(pointer);
  if (!header) return {type: 'error', id: m.id, message: failure()};
  const [left, top, width, height, pixels] = heap.HEAP32.subarray(header >> 2, (header >> 2) + 5);
  const frame = heap.HEAPF32.slice(pixels >> 2, (pixels >> 2) + width * height * 4);
  const shown = overBackground(frame, m.background);
  const reply = {type: 'frame', id: m.id, left, top, width, height, shown, ms,
                 disabled: JSON.parse(text(engine.disabled(m.controls))).disabled};
  if (m.keepFloat) reply.frame = frame;
  return reply;
}

self.onmessage = async (event) => {
  const m = event.data;
  try {
    if (m.type === 'load') {
      engine = await load(m.engine, m.threads);
      const catalogue = JSON.parse(text(engine.module._lv_catalogue()));
      self.postMessage({type: 'ready', catalogue, variant: engine.variant,
                        threads: engine.threads});
    } else if (m.type === 'render') {
      const reply = renderFrame(m);
      const transfer = [reply.shown?.buffer, reply.frame?.buffer].filter(Boolean);
      self.postMessage(reply, transfer);
    }
  } catch (e) {
    self.postMessage({type: 'error', id: m.id, message: String(e && e.message || e)});
  }
};
