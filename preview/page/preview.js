// The preview page: controls built from the parameters the plug-in
// registers, the render, masks drawn on it, and the job it makes. It talks
// to the server only through /api (docs/fxhost_preview.md).
'use strict';

const token = new URLSearchParams(location.search).get('token') || '';
const $ = (id) => document.getElementById(id);
const SVG = 'http://www.w3.org/2000/svg';

const state = {
  info: null,        // GET /api/params
  params: {},        // name -> job entry: a value or [[frame, value], ...]
  masks: [],         // {text, shapes: [{closed, vertices, keyframed}], editable}
  frame: 0,
  width: 0,
  height: 0,
  activePoint: null, // the point parameter that clicks on the image set
  selected: null,    // {mask, shape, vertex}
  drawing: null,     // the mask entry being drawn
  zoom: 1, tx: 0, ty: 0,
  inputUrl: null,
  shown: null,       // the last render shown: {width, height, rgba (8-bit RGBA as drawn)}
};

// --- the server ---------------------------------------------------------

async function api(path, options = {}) {
  const headers = Object.assign({'X-Preview-Token': token}, options.headers || {});
  if (options.body !== undefined) headers['Content-Type'] = 'application/json';
  const res = await fetch(path, Object.assign({}, options, {headers}));
  if (!res.ok) {
    let message = `HTTP ${res.status}`;
    try { message = (await res.json()).error || message; } catch (e) { /* not JSON */ }
    const error = new Error(message);
    error.status = res.status;
    throw error;
  }
  return res;
}

function showError(message) {
  const box = $('error');
  box.textContent = message || '';
  box.hidden = !message;
}

// --- settings -----------------------------------------------------------

function isKeyframed(entry) {
  return Array.isArray(entry) && entry.length > 0 && Array.isArray(entry[0]);
}

// A change at the current frame: a keyframed parameter gets (or replaces)
// a key there, any other takes the value. `step` names the change for undo
// (null: the caller noted it).
function setParam(name, value, step = `param:${name}`) {
  if (step) remember(step);
  const entry = state.params[name];
  if (isKeyframed(entry)) {
    const keys = entry.filter((k) => k[0] !== state.frame);
    keys.push([state.frame, value]);
    keys.sort((a, b) => a[0] - b[0]);
    state.params[name] = keys;
  } else {
    state.params[name] = value;
  }
}

// --- undo and reset -----------------------------------------------------
//
// Each change first notes the settings as they were. The changes of one
// gesture are one step: a note for the same control within a second of its
// last is not taken again (a drag, a number typed), and a note made by once()
// is never merged.

const history = {steps: [], lastStep: null, lastTime: 0, count: 0};
const once = () => `once:${++history.count}`;

function remember(step) {
  const now = performance.now();
  const merged = step === history.lastStep && now - history.lastTime < 1000;
  history.lastStep = step;
  history.lastTime = now;
  if (merged) return;
  history.steps.push({params: JSON.parse(JSON.stringify(state.params)), masks: state.masks.map((m) => m.text)});
  if (history.steps.length > 200) history.steps.shift();
  $('undo').disabled = false;
}

// The controls show what the server rendered last, once it has.
async function showCurrentValues() {
  await renderedAll();
  await refreshValues();
}

async function undo() {
  const step = history.steps.pop();
  history.lastStep = null;
  $('undo').disabled = history.steps.length === 0;
  if (!step) return;
  try {
    if (state.drawing) {
      state.drawing = null;
      $('draw-mask').setAttribute('aria-pressed', 'false');
      $('finish-mask').hidden = true;
    }
    state.params = step.params;
    const masks = state.masks.map((m) => m.text);
    if (JSON.stringify(masks) !== JSON.stringify(step.masks)) await loadMasks(step.masks);
    refillSelects();
    drawOverlay();
    requestRender();
    await showCurrentValues();
  } catch (e) {
    showError(e.message);
  }
}

// Back to the plug-in's default at every frame: the parameter leaves the
// settings (its keyframes too; undo brings them back).
async function resetParam(name) {
  if (state.params[name] === undefined) return;
  remember(once());
  delete state.params[name];
  requestRender();
  try {
    await showCurrentValues();
  } catch (e) {
    showError(e.message);
  }
}

function resetButton(p) {
  const button = el('button', {type: 'button', class: 'reset', 'aria-label': `Reset ${p.name}`,
                               title: 'Back to the default', text: '↺'});
  button.addEventListener('click', () => resetParam(p.name));
  return button;
}

function settings(resolution) {
  return {
    params: state.params,
    masks: state.masks.map((m) => m.text).filter((t) => t),  // a mask being drawn may have none yet
    frame: state.frame,
    resolution,
  };
}

// --- rendering: the newest request wins ------------------------------------
//
// One request is in flight and only the newest waits, except that a full
// render in flight is given up for a newer request: that one is sent at
// once and the server cancels the full one (answered 409). A reduced render
// is let finish, being short, so that a drag shows its steps. Renders are
// numbered, and an answer older than the one shown is dropped.

const renders = {inflight: 0, running: null, pending: null, idle: [], fullTimer: 0, sent: 0, shown: 0, pumps: 0};
const renderLog = [];  // the resolution of every render shown, in order

function requestRender(resolution = 'full') {
  renders.pending = resolution;
  if (renders.inflight === 0 || (renders.inflight === 1 && renders.running === 'full')) pump();
}

// While the hand moves, renders are reduced; a full one follows when it rests.
function requestDragRender() {
  requestRender(state.width * state.height > 1000000 ? 'quarter' : 'half');
  clearTimeout(renders.fullTimer);
  renders.fullTimer = setTimeout(() => requestRender('full'), 300);
}

function finishDrag() {
  clearTimeout(renders.fullTimer);
  requestRender('full');
}

// The newest pump sends the requests; one it overtook ends with its answer.
async function pump() {
  const me = ++renders.pumps;
  renders.inflight++;
  while (renders.pending && renders.pumps === me) {
    const resolution = renders.pending;
    renders.pending = null;
    renders.running = resolution;
    await renderOnce(resolution, ++renders.sent);
  }
  renders.inflight--;
  if (renders.inflight > 0) return;
  renders.running = null;
  document.body.dataset.rendering = 'no';
  renders.idle.splice(0).forEach((resolve) => resolve());
}

// Resolves when every requested render is done.
function renderedAll() {
  if (!renders.inflight && !renders.pending) return Promise.resolve();
  return new Promise((resolve) => renders.idle.push(resolve));
}

// The answer's pixels as 8-bit RGBA for the canvas: 16-bit values (big-endian)
// rounded to 8 bits.
function rgba8Of(buffer, format) {
  if (format === 'rgba8') return new Uint8ClampedArray(buffer);
  const view = new DataView(buffer);
  const out = new Uint8ClampedArray(buffer.byteLength / 2);
  for (let i = 0; i < out.length; i++) out[i] = Math.floor((view.getUint16(2 * i) * 255 + 32767) / 65535);
  return out;
}

function drawRender(width, height, rgba) {
  const canvas = $('render-image');
  if (canvas.width !== width) canvas.width = width;
  if (canvas.height !== height) canvas.height = height;
  canvas.getContext('2d').putImageData(new ImageData(rgba, width, height), 0, 0);
  state.shown = {width, height, rgba};
}

async function renderOnce(resolution, number) {
  document.body.dataset.rendering = 'yes';
  $('status').textContent = resolution === 'full' ? 'rendering…' : `rendering (${resolution})…`;
  const frame = state.frame;
  try {
    const res = await api('api/render', {method: 'POST', body: JSON.stringify(settings(resolution)),
                                         headers: {Accept: 'application/octet-stream'}});
    const buffer = await res.arrayBuffer();
    if (number < renders.shown) return;  // a newer render is shown already
    renders.shown = number;
    const width = Number(res.headers.get('X-Image-Width'));
    const height = Number(res.headers.get('X-Image-Height'));
    drawRender(width, height, rgba8Of(buffer, res.headers.get('X-Image-Format')));
    const ms = res.headers.get('X-Render-Ms');
    $('render-time').textContent = `frame ${frame}: ${ms} ms, ${resolution} (${width}×${height})`;
    const canvas = $('render-image');
    canvas.dataset.resolution = resolution;
    renderLog.push(resolution);
    canvas.dataset.frame = String(frame);
    document.body.dataset.renders = String(Number(document.body.dataset.renders || 0) + 1);
    $('status').textContent = '';
    showError('');
  } catch (e) {
    if (e.status === 409) return;  // a newer request took its place
    $('status').textContent = 'render failed';
    showError(e.message);
  }
}

async function loadInput() {
  try {
    const res = await api(`api/input?frame=${state.frame}`);
    const url = URL.createObjectURL(await res.blob());
    $('input-image').src = url;
    if (state.inputUrl) URL.revokeObjectURL(state.inputUrl);
    state.inputUrl = url;
  } catch (e) {
    showError(e.message);
  }
}

// --- controls -----------------------------------------------------------

let controlId = 0;
const updaters = {};  // name -> function(value) that shows a value

function el(tag, attrs = {}, children = []) {
  const node = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs)) {
    if (v === undefined || v === null) continue;
    if (k === 'text') node.textContent = v; else node.setAttribute(k, v);
  }
  for (const c of children) node.append(c);
  return node;
}

function stepOf(p) {
  return p.precision > 0 ? String(10 ** -p.precision) : '1';
}

function floatControl(p) {
  const id = `c${controlId++}`;
  const range = el('input', {type: 'range', id, 'aria-label': p.name, min: p.sliderMin,
                             max: p.sliderMax, step: stepOf(p)});
  const number = el('input', {type: 'number', 'aria-label': `${p.name} (number)`, min: p.min,
                              max: p.max, step: 'any'});
  updaters[p.name] = (v) => { range.value = v; number.value = v; };
  range.addEventListener('input', () => {
    number.value = range.value;
    setParam(p.name, Number(range.value));
    requestDragRender();
  });
  range.addEventListener('change', finishDrag);
  number.addEventListener('change', () => {
    if (number.value === '') return;
    const v = Math.min(p.max, Math.max(p.min, Number(number.value)));
    number.value = v;
    range.value = v;
    setParam(p.name, v);
    requestRender();
  });
  return el('div', {class: 'control'}, [el('label', {for: id, text: p.name}), el('div', {class: 'row'}, [range, number])]);
}

function angleControl(p) {
  const id = `c${controlId++}`;
  const number = el('input', {type: 'number', id, 'aria-label': p.name, step: 'any'});
  const dial = document.createElementNS(SVG, 'svg');
  dial.setAttribute('class', 'dial');
  dial.setAttribute('viewBox', '-22 -22 44 44');
  dial.setAttribute('aria-hidden', 'true');
  const face = document.createElementNS(SVG, 'circle');
  face.setAttribute('r', '20');
  const needle = document.createElementNS(SVG, 'line');
  needle.setAttribute('x1', '0');
  needle.setAttribute('y1', '0');
  dial.append(face, needle);
  // 0 degrees points up, positive turns clockwise.
  const show = (deg) => {
    const r = (deg * Math.PI) / 180;
    needle.setAttribute('x2', String(18 * Math.sin(r)));
    needle.setAttribute('y2', String(-18 * Math.cos(r)));
  };
  updaters[p.name] = (v) => { number.value = v; show(Number(v)); };
  number.addEventListener('change', () => {
    if (number.value === '') return;
    show(Number(number.value));
    setParam(p.name, Number(number.value));
    requestRender();
  });
  let turns = 0, last = null;
  const fromPointer = (e) => {
    const box = dial.getBoundingClientRect();
    const a = (Math.atan2(e.clientX - box.left - box.width / 2, -(e.clientY - box.top - box.height / 2)) * 180) / Math.PI;
    // Whole turns are kept, so that dragging past 180 goes on counting.
    if (last !== null && Math.abs(a - last) > 180) turns += a < last ? 1 : -1;
    last = a;
    const deg = Math.round((a + 360 * turns) * 10) / 10;
    number.value = deg;
    show(deg);
    setParam(p.name, deg);
    requestDragRender();
  };
  dial.addEventListener('pointerdown', (e) => {
    dial.setPointerCapture(e.pointerId);
    const current = Number(number.value) || 0;
    turns = Math.round(current / 360);
    last = null;
    fromPointer(e);
  });
  dial.addEventListener('pointermove', (e) => { if (dial.hasPointerCapture(e.pointerId)) fromPointer(e); });
  dial.addEventListener('pointerup', finishDrag);
  return el('div', {class: 'control'}, [el('label', {for: id, text: p.name}), el('div', {class: 'row'}, [dial, number, el('span', {class: 'hint', text: 'degrees'})])]);
}

function pointControl(p) {
  const x = el('input', {type: 'number', 'aria-label': `${p.name} X`, step: 'any'});
  const y = el('input', {type: 'number', 'aria-label': `${p.name} Y`, step: 'any'});
  const pick = el('input', {type: 'radio', name: 'pick-point', 'aria-label': `Pick ${p.name} on the image`});
  if (!state.activePoint) { state.activePoint = p.name; pick.checked = true; }
  pick.addEventListener('change', () => { if (pick.checked) state.activePoint = p.name; });
  updaters[p.name] = (v) => { x.value = v[0]; y.value = v[1]; drawOverlay(); };
  const changed = () => {
    if (x.value === '' || y.value === '') return;
    setParam(p.name, [Number(x.value), Number(y.value)]);
    drawOverlay();
    requestRender();
  };
  x.addEventListener('change', changed);
  y.addEventListener('change', changed);
  const group = el('div', {class: 'control', role: 'group', 'aria-label': p.name, 'data-point': p.name}, [
    el('span', {class: 'name', text: p.name}),
    el('div', {class: 'row'}, [el('span', {text: 'X'}), x, el('span', {text: 'Y'}), y]),
    el('label', {class: 'hint'}, [pick, ' set by clicking on the image']),
  ]);
  group.pointValue = () => [Number(x.value), Number(y.value)];
  return group;
}

function selectControl(p, options, toJob) {
  const id = `c${controlId++}`;
  const select = el('select', {id, 'aria-label': p.name});
  const fill = (list) => {
    const keep = select.value;
    select.replaceChildren(...list.map(([value, text]) => el('option', {value: String(value), text})));
    if (keep) select.value = keep;
  };
  fill(options());
  select.refill = () => fill(options());
  updaters[p.name] = (v) => {
    if (![...select.options].some((o) => o.value === String(v))) {
      select.append(el('option', {value: String(v), text: String(v)}));
    }
    select.value = String(v);
  };
  select.addEventListener('change', () => {
    setParam(p.name, toJob(select.value));
    requestRender();
  });
  return el('div', {class: 'control'}, [el('label', {for: id, text: p.name}), select]);
}

function checkboxControl(p) {
  const id = `c${controlId++}`;
  const box = el('input', {type: 'checkbox', id});
  updaters[p.name] = (v) => { box.checked = Boolean(v); };
  box.addEventListener('change', () => {
    setParam(p.name, box.checked);
    requestRender();
  });
  return el('div', {class: 'control'}, [el('label', {}, [box, ` ${p.name}`])]);
}

const baseName = (path) => path.split('/').pop();

// A frame-number pattern is a sequence, read at the frame shown.
function layerLabel(file) {
  if (file === 'self' || file === 'none') return file;
  const name = baseName(file);
  return /%0?\d*d/.test(name) ? `${name} (sequence)` : name;
}

function controlFor(p) {
  switch (p.type) {
    case 'float slider': return floatControl(p);
    case 'angle': return angleControl(p);
    case 'point': return pointControl(p);
    case 'checkbox': return checkboxControl(p);
    case 'popup':
      return selectControl(p, () => p.choices.map((c) => [c, c]), (v) => v);
    case 'layer':
      return selectControl(p, () => state.info.layers.map((f) => [f, layerLabel(f)]), (v) => v);
    case 'path':
      return selectControl(p, () => [['none', 'none'], ...maskNumbers().map((n) => [n, `Mask ${n}`])],
                           (v) => (v === 'none' ? 'none' : Number(v)));
    default: return null;
  }
}

// Groups become collapsible sections holding the parameters up to their end.
function buildControls(params) {
  const form = $('controls');
  form.replaceChildren();
  const stack = [form];
  for (const p of params) {
    const parent = stack[stack.length - 1];
    if (p.type === 'group start') {
      const details = el('details', {open: ''}, [el('summary', {text: p.name})]);
      parent.append(details);
      stack.push(details);
    } else if (p.type === 'group end') {
      if (stack.length > 1) stack.pop();
    } else if (p.settable) {
      const control = controlFor(p);
      if (control) {
        control.append(resetButton(p));
        parent.append(control);
      }
    }
  }
  form.addEventListener('submit', (e) => e.preventDefault());
}

function showValues(params) {
  for (const p of params) {
    if (p.value !== undefined && updaters[p.name]) updaters[p.name](p.value);
  }
}

async function refreshValues() {
  const res = await api(`api/params?frame=${state.frame}`);
  const info = await res.json();
  showValues(info.params);
}

function refillSelects() {
  for (const s of document.querySelectorAll('#controls select')) if (s.refill) s.refill();
}

// --- masks --------------------------------------------------------------

function maskNumbers() {
  const n = state.masks.reduce((sum, m) => sum + m.shapes.length, 0);
  return Array.from({length: n}, (_, i) => i + 1);
}

function num(v) {
  return String(Math.round(v * 1000) / 1000);
}

// Path data that reads back as the same vertices and tangents.
function formatShape(shape) {
  const v = shape.vertices;
  if (v.length === 0) return '';
  let d = `M ${num(v[0][0])} ${num(v[0][1])}`;
  const seg = (a, b) => ` C ${num(a[0] + a[4])} ${num(a[1] + a[5])} ${num(b[0] + b[2])} ${num(b[1] + b[3])} ${num(b[0])} ${num(b[1])}`;
  for (let i = 0; i + 1 < v.length; i++) d += seg(v[i], v[i + 1]);
  if (shape.closed) {
    if (v.length > 1) d += seg(v[v.length - 1], v[0]);
    d += ' Z';
  }
  return d;
}

function svgPath(shape) {
  const v = shape.vertices;
  if (v.length === 0) return '';
  let d = `M ${v[0][0]} ${v[0][1]}`;
  const seg = (a, b) => ` C ${a[0] + a[4]} ${a[1] + a[5]} ${b[0] + b[2]} ${b[1] + b[3]} ${b[0]} ${b[1]}`;
  for (let i = 0; i + 1 < v.length; i++) d += seg(v[i], v[i + 1]);
  if (shape.closed && v.length > 1) d += seg(v[v.length - 1], v[0]) + ' Z';
  return d;
}

// An edited entry is written anew from its shapes; the others keep their text.
function maskEdited(mask) {
  mask.text = mask.shapes.map(formatShape).join(' ');
  showMaskText();
}

function showMaskText() {
  $('mask-text').value = state.masks.map((m) => m.text).join('\n');
}

async function loadMasks(texts) {
  const res = await api('api/masks', {method: 'POST', body: JSON.stringify({masks: texts, frame: state.frame})});
  const shapes = (await res.json()).masks;
  state.masks = texts.map((text) => ({
    text,
    shapes: [],
    editable: !text.startsWith('@'),
  }));
  for (const s of shapes) {
    const m = state.masks[s.source];
    m.shapes.push(s);
    if (s.keyframed) m.editable = false;
  }
  state.selected = null;
  showMaskText();
  refillSelects();
  drawOverlay();
}

function addVertexToDrawing(x, y) {
  const m = state.drawing;
  const shape = m.shapes[0];
  const v = shape.vertices;
  // A click on the first vertex closes the mask.
  if (v.length >= 2 && Math.hypot(v[0][0] - x, v[0][1] - y) * state.zoom < 8) {
    shape.closed = true;
    finishDrawing();
    return;
  }
  v.push([round1(x), round1(y), 0, 0, 0, 0]);
  maskEdited(m);
  drawOverlay();
  if (v.length >= 2) requestRender();
}

function startDrawing() {
  remember(once());
  const m = {text: '', shapes: [{closed: false, vertices: []}], editable: true};
  state.masks.push(m);
  state.drawing = m;
  $('draw-mask').setAttribute('aria-pressed', 'true');
  $('finish-mask').hidden = false;
}

function finishDrawing() {
  const m = state.drawing;
  state.drawing = null;
  $('draw-mask').setAttribute('aria-pressed', 'false');
  $('finish-mask').hidden = true;
  if (!m) return;
  if (m.shapes[0].vertices.length === 0) {
    state.masks.splice(state.masks.indexOf(m), 1);
  } else {
    maskEdited(m);
    // A path parameter that follows no mask yet takes the new one.
    const pathParam = state.info.params.find((p) => p.type === 'path');
    if (pathParam && (state.params[pathParam.name] === undefined || state.params[pathParam.name] === 'none')) {
      setParam(pathParam.name, maskNumbers().length, null);  // one step with the drawing
      refillSelects();
      updaters[pathParam.name](maskNumbers().length);
    }
  }
  refillSelects();
  drawOverlay();
  requestRender();
}

// The editable mask segment nearest to (x, y): {mask, shape, segment, d}.
function nearestSegment(x, y) {
  let best = {d: Infinity};
  state.masks.forEach((mask, mi) => {
    if (!mask.editable) return;
    mask.shapes.forEach((shape, si) => {
      const v = shape.vertices;
      const count = shape.closed ? v.length : v.length - 1;
      for (let i = 0; i < count; i++) {
        const a = v[i], b = v[(i + 1) % v.length];
        const p = [[a[0], a[1]], [a[0] + a[4], a[1] + a[5]], [b[0] + b[2], b[1] + b[3]], [b[0], b[1]]];
        for (let t = 0; t <= 1; t += 0.01) {
          const u = 1 - t;
          const px = u * u * u * p[0][0] + 3 * u * u * t * p[1][0] + 3 * u * t * t * p[2][0] + t * t * t * p[3][0];
          const py = u * u * u * p[0][1] + 3 * u * u * t * p[1][1] + 3 * u * t * t * p[2][1] + t * t * t * p[3][1];
          const d = Math.hypot(px - x, py - y);
          if (d < best.d) best = {mask: mi, shape: si, segment: i, d};
        }
      }
    });
  });
  return best;
}

// Inserts a vertex at (x, y) into the mask segment under it, if any.
function insertVertex(x, y) {
  const hit = nearestSegment(x, y);
  if (hit.d * state.zoom > 10) return;
  remember(once());
  const mask = state.masks[hit.mask];
  mask.shapes[hit.shape].vertices.splice(hit.segment + 1, 0, [round1(x), round1(y), 0, 0, 0, 0]);
  state.selected = {mask: hit.mask, shape: hit.shape, vertex: hit.segment + 1};
  maskEdited(mask);
  drawOverlay();
  requestRender();
}

function removeSelectedVertex() {
  const s = state.selected;
  if (!s) return;
  remember(once());
  const mask = state.masks[s.mask];
  const shape = mask.shapes[s.shape];
  shape.vertices.splice(s.vertex, 1);
  if (shape.vertices.length === 0) mask.shapes.splice(s.shape, 1);
  if (mask.shapes.length === 0) state.masks.splice(s.mask, 1); else maskEdited(mask);
  state.selected = null;
  showMaskText();
  refillSelects();
  drawOverlay();
  requestRender();
}

function deleteSelectedMask() {
  const s = state.selected;
  if (!s) return;
  remember(once());
  state.masks.splice(s.mask, 1);
  state.selected = null;
  showMaskText();
  refillSelects();
  drawOverlay();
  requestRender();
}

// --- the image: overlay, zoom and pan ----------------------------------------

function svgEl(tag, attrs) {
  const node = document.createElementNS(SVG, tag);
  for (const [k, v] of Object.entries(attrs)) node.setAttribute(k, String(v));
  return node;
}

function drawOverlay() {
  const svg = $('overlay');
  svg.replaceChildren();
  const r = 5 / state.zoom;
  state.masks.forEach((mask, mi) => {
    mask.shapes.forEach((shape, si) => {
      const d = svgPath(shape);
      svg.append(svgEl('path', {d, class: mask.editable ? 'mask' : 'mask locked'}));
      if (!mask.editable) return;
      shape.vertices.forEach((v, vi) => {
        const selected = state.selected && state.selected.mask === mi && state.selected.shape === si && state.selected.vertex === vi;
        for (const [kind, ox, oy] of [['in', v[2], v[3]], ['out', v[4], v[5]]]) {
          if (ox === 0 && oy === 0 && !selected) continue;
          svg.append(svgEl('line', {x1: v[0], y1: v[1], x2: v[0] + ox, y2: v[1] + oy, class: 'tangent'}));
          svg.append(svgEl('circle', {cx: v[0] + ox, cy: v[1] + oy, r: r * 0.8, class: 'handle tan',
                                      'data-mask': mi, 'data-shape': si, 'data-vertex': vi, 'data-kind': kind}));
        }
        svg.append(svgEl('circle', {cx: v[0], cy: v[1], r, class: `handle${selected ? ' selected' : ''}`,
                                    'data-mask': mi, 'data-shape': si, 'data-vertex': vi, 'data-kind': 'vertex'}));
      });
    });
  });
  for (const group of document.querySelectorAll('[data-point]')) {
    const [x, y] = group.pointValue();
    if (!Number.isFinite(x) || !Number.isFinite(y)) continue;
    svg.append(svgEl('circle', {cx: x, cy: y, r: 7 / state.zoom, class: 'point'}));
    svg.append(svgEl('path', {d: `M ${x - 11 / state.zoom} ${y} H ${x + 11 / state.zoom} M ${x} ${y - 11 / state.zoom} V ${y + 11 / state.zoom}`, class: 'point'}));
  }
  $('remove-vertex').disabled = !state.selected;
  $('delete-mask').disabled = !state.selected;
}

function applyView() {
  $('stage').style.transform = `translate(${state.tx}px, ${state.ty}px) scale(${state.zoom})`;
  $('zoom-level').textContent = `${Math.round(state.zoom * 100)}%`;
  drawOverlay();
}

function zoomAt(factor, cx, cy) {
  const z = Math.min(32, Math.max(0.05, state.zoom * factor));
  state.tx = cx - ((cx - state.tx) * z) / state.zoom;
  state.ty = cy - ((cy - state.ty) * z) / state.zoom;
  state.zoom = z;
  applyView();
}

function fit() {
  const box = $('viewport').getBoundingClientRect();
  state.zoom = Math.min((box.width - 16) / state.width, (box.height - 16) / state.height, 4);
  state.tx = (box.width - state.width * state.zoom) / 2;
  state.ty = (box.height - state.height * state.zoom) / 2;
  applyView();
}

// Image pixels under a pointer.
function imagePoint(e) {
  const box = $('viewport').getBoundingClientRect();
  return [(e.clientX - box.left - state.tx) / state.zoom, (e.clientY - box.top - state.ty) / state.zoom];
}

const round1 = (v) => Math.round(v * 10) / 10;

function setActivePoint(x, y) {
  const group = document.querySelector(`[data-point="${CSS.escape(state.activePoint)}"]`);
  const value = [round1(x), round1(y)];
  updaters[state.activePoint](value);
  setParam(state.activePoint, value);
  if (group) drawOverlay();
}

function setCompare(mode) {
  const render = $('render-image');
  $('input-image').hidden = mode === 'render';
  render.hidden = mode === 'input';
  $('split').hidden = mode !== 'split';
  render.style.clipPath = mode === 'split' ? `inset(0 0 0 ${$('split').value}%)` : '';
}

function bindView() {
  const viewport = $('viewport');
  let drag = null;
  let space = false;
  window.addEventListener('keydown', (e) => {
    // Ctrl+Z (Cmd+Z) is the page's undo, but where text is typed.
    const typing = e.target.matches && e.target.matches('textarea, input[type=number], input[type=text]');
    if ((e.ctrlKey || e.metaKey) && !e.shiftKey && e.key.toLowerCase() === 'z' && !typing) {
      e.preventDefault();
      undo();
      return;
    }
    if (e.target.matches && e.target.matches('input, textarea, select')) return;
    if (e.code === 'Space') { space = true; e.preventDefault(); }
    if ((e.key === 'Delete' || e.key === 'Backspace') && state.selected) { removeSelectedVertex(); e.preventDefault(); }
    if (e.key === 'Enter' && state.drawing) finishDrawing();
    if (e.key === 'Escape' && state.drawing) finishDrawing();
  });
  window.addEventListener('keyup', (e) => { if (e.code === 'Space') space = false; });

  viewport.addEventListener('pointerdown', (e) => {
    viewport.focus();
    const [x, y] = imagePoint(e);
    const t = e.target;
    if (e.button === 1 || (e.button === 0 && space)) {
      drag = {kind: 'pan', x: e.clientX, y: e.clientY, tx: state.tx, ty: state.ty};
      viewport.classList.add('panning');
    } else if (e.button !== 0) {
      return;
    } else if (state.drawing) {
      addVertexToDrawing(x, y);
      return;
    } else if (t.dataset && t.dataset.kind) {
      const sel = {mask: Number(t.dataset.mask), shape: Number(t.dataset.shape), vertex: Number(t.dataset.vertex)};
      state.selected = sel;
      // Shift on a vertex pulls its tangents out, the two kept opposite.
      const kind = t.dataset.kind === 'vertex' && e.shiftKey ? 'both' : t.dataset.kind;
      drag = {kind, sel, moved: false};
      drawOverlay();
    } else if (state.activePoint && nearestSegment(x, y).d * state.zoom > 10) {
      // On a mask, a click is kept for the double-click that adds a vertex.
      setActivePoint(x, y);
      requestDragRender();
      drag = {kind: 'point'};
    } else {
      drag = {kind: 'pan', x: e.clientX, y: e.clientY, tx: state.tx, ty: state.ty};
      viewport.classList.add('panning');
    }
    viewport.setPointerCapture(e.pointerId);
    e.preventDefault();
  });
  viewport.addEventListener('pointermove', (e) => {
    if (!drag) return;
    const [x, y] = imagePoint(e);
    if (drag.kind === 'pan') {
      state.tx = drag.tx + e.clientX - drag.x;
      state.ty = drag.ty + e.clientY - drag.y;
      applyView();
    } else if (drag.kind === 'point') {
      setActivePoint(x, y);
      requestDragRender();
    } else {
      const mask = state.masks[drag.sel.mask];
      const v = mask.shapes[drag.sel.shape].vertices[drag.sel.vertex];
      const px = round1(x), py = round1(y);
      if (drag.kind === 'vertex') { v[0] = px; v[1] = py; }
      if (drag.kind === 'in') { v[2] = px - v[0]; v[3] = py - v[1]; }
      if (drag.kind === 'out') { v[4] = px - v[0]; v[5] = py - v[1]; }
      if (!drag.moved) remember(once());
      if (drag.kind === 'both') { v[4] = px - v[0]; v[5] = py - v[1]; v[2] = -v[4]; v[3] = -v[5]; }
      drag.moved = true;
      maskEdited(mask);
      drawOverlay();
      requestDragRender();
    }
  });
  const end = () => {
    if (!drag) return;
    if (drag.kind === 'point' || drag.moved) finishDrag();
    drag = null;
    viewport.classList.remove('panning');
  };
  viewport.addEventListener('pointerup', end);
  viewport.addEventListener('pointercancel', end);
  viewport.addEventListener('dblclick', (e) => {
    const [x, y] = imagePoint(e);
    insertVertex(x, y);
  });
  viewport.addEventListener('wheel', (e) => {
    e.preventDefault();
    const box = viewport.getBoundingClientRect();
    zoomAt(Math.exp(-e.deltaY * 0.0015), e.clientX - box.left, e.clientY - box.top);
  }, {passive: false});

  $('zoom-fit').addEventListener('click', fit);
  $('zoom-one').addEventListener('click', () => {
    const box = viewport.getBoundingClientRect();
    zoomAt(1 / state.zoom, box.width / 2, box.height / 2);
  });
  $('zoom-in').addEventListener('click', () => { const b = viewport.getBoundingClientRect(); zoomAt(1.25, b.width / 2, b.height / 2); });
  $('zoom-out').addEventListener('click', () => { const b = viewport.getBoundingClientRect(); zoomAt(0.8, b.width / 2, b.height / 2); });
  for (const radio of document.querySelectorAll('input[name=compare]')) {
    radio.addEventListener('change', () => setCompare(radio.value));
  }
  $('split').addEventListener('input', () => setCompare('split'));
}

function bindMaskTools() {
  $('draw-mask').addEventListener('click', () => { if (state.drawing) finishDrawing(); else startDrawing(); });
  $('finish-mask').addEventListener('click', finishDrawing);
  $('remove-vertex').addEventListener('click', removeSelectedVertex);
  $('delete-mask').addEventListener('click', deleteSelectedMask);
  $('apply-masks').addEventListener('click', async () => {
    const texts = $('mask-text').value.split('\n').map((l) => l.trim()).filter((l) => l);
    try {
      const before = {params: JSON.parse(JSON.stringify(state.params)), masks: state.masks.map((m) => m.text)};
      await loadMasks(texts);
      history.steps.push(before);  // once the text has proved to be masks
      history.lastStep = null;
      $('undo').disabled = false;
      showError('');
      requestRender();
    } catch (e) {
      showError(e.message);
    }
  });
}

async function saveJob() {
  await renderedAll();
  const res = await api('api/job');
  const url = URL.createObjectURL(await res.blob());
  const a = el('a', {href: url, download: 'preview_job.json'});
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10000);
}

function bindFrame(frames) {
  if (!frames) return;
  const slider = $('frame');
  slider.min = frames.first;
  slider.max = frames.last;
  slider.value = state.frame;
  $('frame-value').textContent = state.frame;
  $('frame-row').hidden = false;
  const moved = (full) => {
    state.frame = Number(slider.value);
    $('frame-value').textContent = state.frame;
    if (full) {
      finishDrag();
      loadInput();
      refreshValues().catch((e) => showError(e.message));
    } else {
      requestDragRender();
    }
  };
  slider.addEventListener('input', () => moved(false));
  slider.addEventListener('change', () => moved(true));
}

async function start() {
  try {
    const info = await (await api('api/params')).json();
    const job = await (await api('api/job')).json();
    state.info = info;
    state.frame = info.frame;
    state.width = info.input.width;
    state.height = info.input.height;
    state.params = job.params || {};
    document.title = `${info.plugin}: fxhost preview`;
    $('title').textContent = `${info.plugin} — ${baseName(info.input.path)} (${info.input.width}×${info.input.height})`;
    for (const id of ['input-image', 'render-image', 'overlay']) {
      const node = $(id);
      node.style.width = `${state.width}px`;
      node.style.height = `${state.height}px`;
    }
    $('overlay').setAttribute('viewBox', `0 0 ${state.width} ${state.height}`);
    buildControls(info.params);
    if (info.params.some((p) => p.type === 'path') || info.masks.length) $('mask-section').hidden = false;
    await loadMasks(info.masks);
    showValues(info.params);
    bindView();
    bindMaskTools();
    bindFrame(info.frames);
    $('save-job').addEventListener('click', () => saveJob().catch((e) => showError(e.message)));
    $('undo').addEventListener('click', undo);
    fit();
    window.addEventListener('resize', fit);
    loadInput();
    requestRender();
    document.body.dataset.ready = 'yes';
  } catch (e) {
    showError(e.message);
  }
}

start();
