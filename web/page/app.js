// The look-development page: the layer (typed text or a dropped image), the controls built from
// the effect's catalogue, time, the address that holds the look, and export. Frames come from
// the render worker; the page only draws what it hands back.
import {valueText, parseValue, shortName, controlsFor, defaultValue, lookValue, lookKey} from './controls.js';

const $ = (id) => document.getElementById(id);
const worker = new Worker('worker.js');
const address = new URLSearchParams(location.search);
const kReserved = new Set(['text', 'font', 'size', 'style', 't', 'ds', 'bg', 'engine', 'threads']);
const kStyles = {metal: {value: 1, group: 'Prism Metal'}, chrome: {value: 3, group: 'Prism Chrome'}};
const kStep = 1 / 24;  // Step goes to the next frame at 24 frames per second
const kFonts = ['DejaVu Sans', 'DejaVu Serif', 'DejaVu Sans Mono', 'Liberation Sans',
  'Liberation Serif', 'Noto Sans', 'Noto Serif', 'Cantarell', 'Ubuntu', 'Arial', 'Helvetica',
  'Times New Roman', 'Georgia', 'Verdana', 'Courier New', 'sans-serif', 'serif', 'monospace'];

const state = {
  text: address.get('text') ?? 'LUSTROVIA',
  font: address.get('font') ?? 'DejaVu Sans',
  size: Number(address.get('size') ?? 120),
  style: kStyles[address.get('style')] ? address.get('style') : 'metal',
  time: Number(address.get('t') ?? 0) || 0,
  downsample: Math.min(Math.max(Number(address.get('ds') ?? 1) | 0, 1), 4),
  background: /^#[0-9a-f]{6}$/i.test(address.get('bg') ?? '') ? address.get('bg') : '#202020',
  values: new Map(),  // ParamId -> value the user set (see controls.js for the forms)
  image: null,        // a dropped image, in place of the text
};

let catalogue = [];
let layer = null;  // {width, height, canvas}, at full resolution
let shownFrame = null;
let disabled = new Set();

// The page's hooks for its tests and timings: the last frame with the request it answers.
const hooks = window.lustrovia = {
  ready: null, last: null, frames: 0, lastLatency: 0, variant: '', threads: 1,
  idle: () => new Promise((resolve) => { idleWaiters.push(resolve); settle(); }),
};
const idleWaiters = [];

// ---- Layer -------------------------------------------------------------------------------

function textLayer() {
  const font = `bold ${state.size}px "${state.font}"`;
  const probe = document.createElement('canvas').getContext('2d');
  probe.font = font;
  const m = probe.measureText(state.text || ' ');
  const pad = Math.ceil(state.size * 0.1) + 2;
  const width = Math.max(Math.ceil(m.actualBoundingBoxLeft + m.actualBoundingBoxRight) + 2 * pad, 1);
  const height = Math.max(Math.ceil(m.actualBoundingBoxAscent + m.actualBoundingBoxDescent) + 2 * pad, 1);
  const canvas = new OffscreenCanvas(width, height);
  const g = canvas.getContext('2d');
  g.font = font;
  g.fillStyle = '#ffffff';
  g.fillText(state.text, pad + m.actualBoundingBoxLeft, pad + m.actualBoundingBoxAscent);
  return {width, height, canvas};
}

function imageLayer(bitmap) {
  const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
  canvas.getContext('2d').drawImage(bitmap, 0, 0);
  return {width: bitmap.width, height: bitmap.height, canvas};
}

function remakeLayer() {
  layer = state.image ? imageLayer(state.image) : textLayer();
  layer.inputs = new Map();  // downsample -> RGBA at render size
}

// The layer at the render resolution, as the host hands a downsampled layer: straight RGBA.
function layerInput(downsample) {
  if (!layer.inputs.has(downsample)) {
    const width = Math.ceil(layer.width / downsample), height = Math.ceil(layer.height / downsample);
    const canvas = new OffscreenCanvas(width, height);
    const g = canvas.getContext('2d', {willReadFrequently: true});
    g.imageSmoothingQuality = 'high';
    g.drawImage(layer.canvas, 0, 0, width, height);
    layer.inputs.set(downsample, {width, height, rgba: g.getImageData(0, 0, width, height).data});
  }
  return layer.inputs.get(downsample);
}

// ---- Controls ----------------------------------------------------------------------------

const active = () => controlsFor(catalogue, kStyles[state.style].group);

function valueOf(control) {
  return state.values.has(control.id) ? state.values.get(control.id) : defaultValue(control, layer);
}

function controlsText() {
  const pieces = [`53=${kStyles[state.style].value}`];
  for (const c of active()) {
    if (!state.values.has(c.id)) continue;
    const v = state.values.get(c.id);
    pieces.push(`${c.id}=${c.kind === 'point' ? v.join(',') : c.kind === 'color' ? v.slice(1) : v}`);
  }
  return pieces.join(';');
}

function controlRow(c) {
  const row = document.createElement('div');
  row.className = 'control';
  row.dataset.id = c.id;
  const label = document.createElement('label');
  label.textContent = c.name;
  row.append(label);
  const set = (v) => { state.values.set(c.id, v); changed(); };
  const v = valueOf(c);
  if (c.kind === 'slider' || c.kind === 'angle') {
    const range = document.createElement('input');
    range.type = 'range';
    range.min = c.kind === 'angle' ? -180 : c.sliderMin;
    range.max = c.kind === 'angle' ? 180 : c.sliderMax;
    range.step = c.kind === 'angle' ? 1 : Math.pow(10, -c.precision);
    const number = document.createElement('input');
    number.type = 'number';
    if (c.kind === 'slider') { number.min = c.validMin; number.max = c.validMax; }
    number.step = range.step;
    range.value = v;
    number.value = c.kind === 'slider' ? Number(v.toFixed(c.precision)) : v;
    range.addEventListener('input', () => { number.value = range.value; set(Number(range.value)); });
    number.addEventListener('change', () => {
      const n = Math.min(Math.max(Number(number.value), c.validMin ?? -Infinity), c.validMax ?? Infinity);
      if (!Number.isFinite(n)) return;
      number.value = range.value = n;
      set(n);
    });
    range.setAttribute('aria-label', c.name);
    row.append(range, number);
  } else if (c.kind === 'popup') {
    const select = document.createElement('select');
    select.className = 'wide';
    c.choices.forEach((text, i) => {
      if (text === '(-') return;
      select.append(new Option(text, i + 1));
    });
    select.value = v;
    select.addEventListener('change', () => set(Number(select.value)));
    row.append(select);
  } else if (c.kind === 'checkbox') {
    const box = document.createElement('input');
    box.type = 'checkbox';
    box.checked = v !== 0;
    const text = document.createElement('span');
    text.textContent = c.label;
    box.addEventListener('change', () => set(box.checked ? 1 : 0));
    row.append(box, text);
  } else if (c.kind === 'color') {
    const color = document.createElement('input');
    color.type = 'color';
    color.value = v;
    color.addEventListener('input', () => set(color.value.toUpperCase()));
    row.append(color);
  } else if (c.kind === 'point') {
    const x = document.createElement('input'), y = document.createElement('input');
    x.type = y.type = 'number';
    x.step = y.step = 0.5;
    [x.value, y.value] = v;
    const both = () => set([Number(x.value), Number(y.value)]);
    x.addEventListener('change', both);
    y.addEventListener('change', both);
    row.append(x, y);
  }
  return row;
}

function buildControls() {
  const aside = $('controls');
  aside.replaceChildren();
  const sets = new Map();
  for (const c of active()) {
    const group = c.group.split(' > ').slice(-1)[0] || 'Layer';
    const key = c.group || 'Layer';
    if (!sets.has(key)) {
      const fieldset = document.createElement('fieldset');
      const legend = document.createElement('legend');
      legend.textContent = c.group.startsWith('Prism') ? group : c.group || 'Layer';
      fieldset.append(legend);
      sets.set(key, fieldset);
      aside.append(fieldset);
    }
    sets.get(key).append(controlRow(c));
  }
  showDisabled();
}

function showDisabled() {
  for (const row of document.querySelectorAll('.control')) {
    const off = disabled.has(Number(row.dataset.id));
    row.classList.toggle('disabled', off);
    for (const input of row.querySelectorAll('input, select')) input.disabled = off;
  }
}

// ---- The address and the command line ------------------------------------------------------

function readAddress() {
  const unknown = [];
  for (const [key, text] of address) {
    if (kReserved.has(key)) continue;
    const wanted = key.toLowerCase();
    const c = active().find((c) => c.name.toLowerCase() === wanted ||
                                   shortName(c.name).toLowerCase() === wanted);
    const v = c && parseValue(c, text);
    if (v === undefined) unknown.push(`${key}=${text}`);
    else state.values.set(c.id, v);
  }
  if (unknown.length) addressNote = `Not understood in the link, left out: ${unknown.join(', ')}`;
}

// The controls that differ from their defaults, by the name the address and the command line
// use for them.
function changedControls() {
  const out = [];
  for (const c of active()) {
    if (!state.values.has(c.id)) continue;
    const text = valueText(c, state.values.get(c.id));
    if (text !== valueText(c, defaultValue(c, layer))) out.push([c, text]);
  }
  return out;
}

function writeAddress() {
  const a = new URLSearchParams();
  if (!state.image) a.set('text', state.text);
  if (state.font !== 'DejaVu Sans') a.set('font', state.font);
  if (state.size !== 120) a.set('size', state.size);
  a.set('style', state.style);
  a.set('t', state.time);
  if (state.downsample !== 1) a.set('ds', state.downsample);
  if (state.background !== '#202020') a.set('bg', state.background);
  for (const k of ['engine', 'threads']) if (address.has(k)) a.set(k, address.get(k));
  const names = active().map((c) => shortName(c.name));
  for (const [c, text] of changedControls()) {
    const short = shortName(c.name);
    a.set(names.filter((n) => n === short).length === 1 ? short : c.name, text);
  }
  history.replaceState(null, '', `${location.pathname}?${a}`);
}

const quote = (s) => `"${s.replace(/(["\\$`])/g, '\\$1')}"`;

// The controls that differ from their defaults and do something with the others as they are.
const lookControls = () => changedControls().filter(([c]) => !disabled.has(c.id));

function commandLine() {
  const words = ['lustrovia', 'render'];
  words.push(state.image ? 'layer.png' : `--text ${quote(state.text)} --size ${state.size}`);
  if (!state.image && state.font !== 'DejaVu Sans') words.push(`--font ${quote(`${state.font}:bold`)}`);
  words.push(`--style ${state.style}`, `--time ${state.time}`);
  if (state.downsample !== 1) words.push(`--downsample ${state.downsample}`);
  // A control greyed out by another setting does nothing, and the command line would say so.
  for (const [c, text] of lookControls()) words.push(`--set ${quote(`${c.name}=${text}`)}`);
  words.push('--bits 32', '-o look.exr');
  return words.join(' ');
}

// ---- Frames --------------------------------------------------------------------------------

let inFlight = false, pending = false, nextId = 0, changedAt = 0;

function changed() {
  changedAt = performance.now();
  requestRender();
  writeAddress();
  $('args').value = commandLine();
}

function requestRender() { pending = true; pump(); }

function pump() {
  if (inFlight || !pending || !layer) return;
  pending = false;
  inFlight = true;
  const input = layerInput(state.downsample);
  const request = {
    type: 'render', id: ++nextId, controls: controlsText(), time: state.time,
    downsample: state.downsample, layerWidth: layer.width, layerHeight: layer.height,
    input: input.rgba, inputWidth: input.width, inputHeight: input.height,
    background: [1, 3, 5].map((i) => parseInt(state.background.slice(i, i + 2), 16)),
    keepFloat: true, changedAt,
  };
  worker.postMessage(request);
  hooks.pendingRequest = request;
}

function draw(m) {
  const canvas = $('frame');
  canvas.width = m.width;
  canvas.height = m.height;
  canvas.style.width = `${m.width * state.downsample}px`;
  canvas.getContext('2d').putImageData(new ImageData(m.shown, m.width, m.height), 0, 0);
  shownFrame = m;
  placeVanishingPoint();
  $('frameTime').textContent = `${m.width} x ${m.height}: ${m.ms.toFixed(1)} ms ` +
      `(${hooks.variant}, ${hooks.threads} thread${hooks.threads > 1 ? 's' : ''})`;
}

function settle() {
  if (inFlight || pending) return;
  while (idleWaiters.length) idleWaiters.shift()();
}

worker.onmessage = (event) => {
  const m = event.data;
  if (m.type === 'ready') return started(m);
  inFlight = false;
  if (m.type === 'error') {
    status(`The frame failed: ${m.message}`);
  } else {
    status('');
    draw(m);
    disabled = new Set(m.disabled);
    showDisabled();
    $('args').value = commandLine();
    hooks.frames++;
    hooks.last = {request: hooks.pendingRequest, left: m.left, top: m.top, width: m.width,
                  height: m.height, frame: m.frame, ms: m.ms};
    const changedAt = hooks.pendingRequest.changedAt;
    requestAnimationFrame(() => { hooks.lastLatency = performance.now() - changedAt; });
  }
  pump();
  settle();
};

// ---- Vanishing Point -----------------------------------------------------------------------

const vanishing = () => catalogue.find((c) => c.kind === 'point');
const threeD = () => catalogue.find((c) => c.kind === 'checkbox' && c.group === '3D Effect');

function placeVanishingPoint() {
  const handle = $('vanishing');
  const point = vanishing();
  handle.hidden = !shownFrame || !point || valueOf(threeD()) === 0;
  if (handle.hidden) return;
  const canvas = $('frame');
  const scale = canvas.clientWidth / canvas.width;
  const [x, y] = valueOf(point);
  handle.style.left = `${(x / state.downsample - shownFrame.left) * scale}px`;
  handle.style.top = `${(y / state.downsample - shownFrame.top) * scale}px`;
}

function dragVanishingPoint() {
  const handle = $('vanishing');
  handle.addEventListener('pointerdown', (e) => {
    handle.setPointerCapture(e.pointerId);
    const move = (e) => {
      const canvas = $('frame');
      const box = canvas.getBoundingClientRect();
      const scale = canvas.clientWidth / canvas.width;
      const x = ((e.clientX - box.left) / scale + shownFrame.left) * state.downsample;
      const y = ((e.clientY - box.top) / scale + shownFrame.top) * state.downsample;
      state.values.set(vanishing().id, [Math.round(x * 2) / 2, Math.round(y * 2) / 2]);
      placeVanishingPoint();
      changed();
    };
    const up = () => {
      handle.removeEventListener('pointermove', move);
      handle.removeEventListener('pointerup', up);
      buildControls();
    };
    handle.addEventListener('pointermove', move);
    handle.addEventListener('pointerup', up);
  });
}

// ---- Time ----------------------------------------------------------------------------------

let playing = false, playedAt = 0;

function loopLength() {
  const loop = active().find((c) => c.name.startsWith('Loop'));
  const seconds = loop ? valueOf(loop) : 0;
  return seconds > 0 ? seconds : 10;
}

// Times are kept to the millisecond, so that the address (which holds three decimals) opens the
// very frame on screen.
function setTime(t) {
  const length = loopLength();
  state.time = Math.round((((t % length) + length) % length) * 1000) / 1000;
  $('time').max = length;
  $('time').value = state.time;
  $('timeText').textContent = `${state.time.toFixed(3)} s`;
  changed();
}

function play(now) {
  if (!playing) return;
  setTime(state.time + (now - playedAt) / 1000);
  playedAt = now;
  requestAnimationFrame(play);
}

// ---- Set-up --------------------------------------------------------------------------------

// What the page could not use from its address stays on show beside the latest frame's news.
let addressNote = '';
function status(text) { $('status').textContent = [addressNote, text].filter(Boolean).join('. '); }

// The fonts of the list that the browser has: text set in one measures differently from the
// same text in the fallback fonts.
function availableFonts() {
  const g = document.createElement('canvas').getContext('2d');
  const width = (font) => { g.font = `bold 40px ${font}`; return g.measureText('Lustrovia WQ 0123').width; };
  const fallbacks = ['monospace', 'serif', 'sans-serif'].map(width);
  return kFonts.filter((f) => ['monospace', 'serif', 'sans-serif'].includes(f) ||
      ['monospace', 'serif', 'sans-serif'].some((b, i) => width(`"${f}", ${b}`) !== fallbacks[i]));
}

// Every font family the browser may use, where it can list them (it asks the user first).
async function listLocalFonts() {
  try {
    const families = [...new Set((await window.queryLocalFonts()).map((f) => f.family))].sort();
    const have = new Set([...$('font').options].map((o) => o.value));
    for (const f of families) if (!have.has(f)) $('font').append(new Option(f, f));
  } catch {
    status('The browser did not list its fonts');
  }
  $('font').value = state.font;
}

function wire() {
  $('text').value = state.text;
  $('size').value = state.size;
  for (const f of availableFonts()) $('font').append(new Option(f, f));
  if (![...$('font').options].some((o) => o.value === state.font)) $('font').append(new Option(state.font));
  $('font').value = state.font;
  for (const [key, s] of Object.entries(kStyles)) $('style').append(new Option(s.group, key));
  $('style').value = state.style;
  $('downsample').value = state.downsample;
  $('background').value = state.background;

  const relayer = () => { remakeLayer(); changed(); };
  $('text').addEventListener('input', () => { state.text = $('text').value; state.image = null; relayer(); });
  if ('queryLocalFonts' in window) $('font').append(new Option('All fonts on this computer…', ''));
  $('font').addEventListener('change', async () => {
    if ($('font').value === '') return listLocalFonts();
    state.font = $('font').value;
    relayer();
  });
  $('size').addEventListener('change', () => { state.size = Math.min(Math.max(Number($('size').value) || 120, 8), 600); relayer(); });
  $('style').addEventListener('change', () => { state.style = $('style').value; buildControls(); changed(); });
  $('downsample').addEventListener('change', () => { state.downsample = Number($('downsample').value); changed(); });
  $('background').addEventListener('input', () => { state.background = $('background').value; changed(); });
  $('time').addEventListener('input', () => setTime(Number($('time').value)));
  $('step').addEventListener('click', () => setTime((Math.round(state.time / kStep) + 1) * kStep));
  $('play').addEventListener('click', () => {
    playing = !playing;
    $('play').textContent = playing ? 'Pause' : 'Play';
    playedAt = performance.now();
    if (playing) requestAnimationFrame(play);
  });
  const drop = async (file) => {
    try {
      state.image = await createImageBitmap(file);
      relayer();
    } catch {
      status(`${file.name}: not an image the browser can read`);
    }
  };
  $('image').addEventListener('change', () => $('image').files[0] && drop($('image').files[0]));
  document.addEventListener('dragover', (e) => e.preventDefault());
  document.addEventListener('drop', (e) => {
    e.preventDefault();
    if (e.dataTransfer.files[0]) drop(e.dataTransfer.files[0]);
  });
  $('savePng').addEventListener('click', savePng);
  $('saveLook').addEventListener('click', () =>
    download(new Blob([lookFile()], {type: 'application/toml'}), 'look.toml'));
  $('copyArgs').addEventListener('click', () => navigator.clipboard?.writeText($('args').value));
  dragVanishingPoint();
  new ResizeObserver(placeVanishingPoint).observe($('frame'));
}

// The look as a looks file the command line reads with --look.
function lookFile() {
  const lines = ['# A look from the Lustrovia look-development page.', `style = "${state.style}"`, '', '[set]'];
  for (const [c] of lookControls()) lines.push(`${lookKey(c.name)} = ${lookValue(c, state.values.get(c.id))}`);
  return `${lines.join('\n')}\n`;
}

function download(blob, name) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(blob);
  link.download = name;
  link.click();
}

// The frame with its alpha (straight colour, 8 bits), as the command line writes a PNG.
function savePng() {
  const last = hooks.last;
  if (!last) return;
  const canvas = document.createElement('canvas');
  canvas.width = last.width;
  canvas.height = last.height;
  const pixels = new ImageData(last.width, last.height);
  for (let i = 0; i < last.frame.length; i += 4) {
    const a = Math.min(Math.max(last.frame[i + 3], 0), 1);
    for (let k = 0; k < 3; k++) {
      pixels.data[i + k] = a > 0 ? Math.round(Math.min(last.frame[i + k] / a, 1) * 255) : 0;
    }
    pixels.data[i + 3] = Math.round(a * 255);
  }
  canvas.getContext('2d').putImageData(pixels, 0, 0);
  canvas.toBlob((blob) => download(blob, 'lustrovia.png'), 'image/png');
}

function started(m) {
  catalogue = m.catalogue.controls;
  hooks.variant = m.variant;
  hooks.threads = m.threads;
  readAddress();
  wire();
  remakeLayer();
  buildControls();
  setTime(state.time);
  readyResolve();
}

let readyResolve;
hooks.ready = new Promise((resolve) => { readyResolve = resolve; });
worker.postMessage({type: 'load', engine: address.get('engine'),
                    threads: Number(address.get('threads')) || Math.min(navigator.hardwareConcurrency || 1, 8)});
