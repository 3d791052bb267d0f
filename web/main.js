// The playground page: the score editor, the example picker, rendering in the
// worker with progress, and the results (player, download, picture, token
// table). The element ids are the page's stable hooks.

import { PictureHeight, PictureView } from './picture-view.js';
import { SampleRate } from './sound-picture.js';
import { fillTokenTable, seconds } from './token-table.js';

// Beyond this size the page asks before rendering (bytes).
const AskAbove = 200e6;

// A worker that held a sound this large is replaced before the next render,
// giving its grown memory back (WebAssembly memory never shrinks); not at
// once, since ending it holds up the page for a moment.
const RecycleAbove = 64e6;
let workerGrown = false;

const $ = (id) => document.getElementById(id);
const score = $('score');
const example = $('example');
const renderButton = $('render');
const cancelButton = $('cancel');
const progressWrap = $('progress-wrap');
const progress = $('progress');
const status = $('status');
const error = $('error');
const player = $('player');
const download = $('download');
const summary = $('score-summary');
const table = $('tokens');
const caption = $('tokens-caption');
const moreTokens = $('more-tokens');
moreTokens.addEventListener('click', () => showRows(Number(table.dataset.rows)));
const picture = new PictureView($('picture'));
$('picture').style.height = `${PictureHeight}px`;

function bytesText(size) {
  if (size < 1e3) return `${size} bytes`;
  if (size < 1e6) return `${+(size / 1e3).toFixed(1)} kB`;
  if (size < 1e9) return `${+(size / 1e6).toFixed(1)} MB`;
  return `${+(size / 1e9).toFixed(2)} GB`;
}

function soundLength(wavSize) {
  return seconds((wavSize - 44) / 2 / SampleRate);
}

// The worker and its pending requests, each answered once by id.
let worker;
let nextId = 1;
const pending = new Map();

function startWorker() {
  worker = new Worker(new URL('./render-worker.js', import.meta.url), { type: 'module' });
  worker.onmessage = ({ data }) => {
    const request = pending.get(data.id);
    if (!request) return;
    if (data.type === 'progress') {
      request.onProgress?.(data.done, data.total);
      return;
    }
    pending.delete(data.id);
    if (data.type === 'failed') request.reject(data);
    else request.resolve(data);
  };
  worker.onerror = (event) => {
    event.preventDefault();
    for (const [, request] of pending) request.reject({ memory: false, message: event.message || 'the worker stopped' });
    pending.clear();
    startWorker();
  };
}

function ask(type, bytes, onProgress) {
  const id = nextId++;
  return new Promise((resolve, reject) => {
    pending.set(id, { resolve, reject, onProgress });
    worker.postMessage({ id, type, score: bytes });
  });
}

function restartWorker() {
  worker.terminate();
  for (const [, request] of pending) request.reject({ cancelled: true });
  pending.clear();
  startWorker();
}

startWorker();

const encoder = new TextEncoder();
const scoreBytes = () => encoder.encode(score.value);

function showError(text) {
  error.textContent = text;
  error.hidden = !text;
}

// The token table shows this many rows at first, and as many more each time
// #more-tokens is chosen, up to the fields the worker lists.
const RowsAtOnce = 200;
let tableResult = null;

function showRows(from) {
  const result = tableResult;
  const to = Math.min(result.fields.length, from + RowsAtOnce);
  fillTokenTable(table, result.fields, seekTo, from, to);
  table.dataset.rows = String(to);
  const rest = result.fields.length - to;
  moreTokens.hidden = rest === 0;
  moreTokens.textContent = `Show ${Math.min(rest, RowsAtOnce)} more fields`;
  const ignored = result.laterLinesIgnored ? ' The lines after the first are ignored.' : '';
  caption.textContent =
    (result.count > to
      ? `The first ${to} of ${result.count} comma fields of the first line, one per row.`
      : `${result.count} comma ${result.count === 1 ? 'field' : 'fields'} of the first line, one per row.`) + ignored;
}

function seekTo(start) {
  if (!player.src) return;
  player.currentTime = start;
  player.play().catch(() => {});
}

function showTable(result) {
  tableResult = result;
  showRows(0);
}

function notesOf(fields) {
  return fields.filter((f) => f.kind === 'note');
}

function showSummary(result) {
  const notes = notesOf(result.fields).length;
  const more = result.count > result.fields.length ? ' (among the listed fields)' : '';
  summary.textContent =
    `${result.count} ${result.count === 1 ? 'field' : 'fields'}, ${notes} ${notes === 1 ? 'note' : 'notes'}${more}; ` +
    `${soundLength(result.wavSize)} of sound, a ${bytesText(result.wavSize)} file.` +
    (result.laterLinesIgnored ? ' The lines after the first are ignored.' : '');
}

// The token table follows the editor as one types.
let explainTimer = 0;
let explainedId = 0;
function explainSoon() {
  clearTimeout(explainTimer);
  explainTimer = setTimeout(async () => {
    const mine = ++explainedId;
    try {
      const result = await ask('explain', scoreBytes());
      if (mine !== explainedId) return;
      showTable(result);
      showSummary(result);
    } catch (failure) {
      if (failure.cancelled || mine !== explainedId) return;
      summary.textContent = failure.memory
        ? 'The score is too large to list its fields in the memory there is.'
        : `The score could not be read: ${failure.message}`;
    }
  }, 150);
}

const nextTask = () => new Promise((resolve) => setTimeout(resolve, 0));

let soundUrl = '';
let rendering = false;

function setRendering(on) {
  rendering = on;
  renderButton.disabled = on;
  cancelButton.hidden = !on;
  progressWrap.hidden = !on;
  score.setAttribute('aria-busy', String(on));
}

async function render() {
  if (rendering) return;
  showError('');
  const bytes = scoreBytes();
  if (workerGrown) {
    restartWorker();
    workerGrown = false;
  }
  setRendering(true);
  progress.removeAttribute('value');
  status.textContent = 'Working out the size…';
  try {
    const { wavSize } = await ask('size', bytes);
    if (wavSize > AskAbove) {
      const ok = window.confirm(
        `This score makes a ${bytesText(wavSize)} file (${soundLength(wavSize)} of sound). ` +
          'Rendering it takes a while and that much memory, or more. Render it?',
      );
      if (!ok) {
        status.textContent = `Not rendered: the ${bytesText(wavSize)} file was declined.`;
        return;
      }
    }
    status.textContent = `Rendering ${bytesText(wavSize)}…`;
    const started = performance.now();
    const result = await ask('render', bytes, (done, total) => {
      progress.max = total;
      progress.value = done;
      progress.setAttribute('aria-valuetext', `${Math.floor((100 * done) / total)} percent`);
    });
    const elapsed = (performance.now() - started) / 1000;
    if (soundUrl) URL.revokeObjectURL(soundUrl);
    soundUrl = URL.createObjectURL(result.wav);
    player.src = soundUrl;
    showSummary({ ...result, wavSize: result.wav.size });
    status.textContent = `Rendered ${soundLength(result.wav.size)} of sound (${bytesText(result.wav.size)}) in ${elapsed.toFixed(1)} s.`;
    player.play().catch(() => {
      status.textContent += ' Press play to hear it.';
    });
    // The picture and the table each in a task of its own, so that the page
    // answers in between.
    await nextTask();
    picture.show(
      result.picture,
      notesOf(result.fields).map((f) => ({ at: f.firstSample, label: f.token, silent: f.duration === 0 })),
    );
    await nextTask();
    showTable(result);
    // Last: the download link marks the render as done.
    download.href = soundUrl;
    download.removeAttribute('aria-disabled');
    download.textContent = `Download sound.wav (${bytesText(result.wav.size)})`;
    workerGrown = result.wav.size > RecycleAbove;
  } catch (failure) {
    if (failure.cancelled) {
      status.textContent = 'Stopped.';
    } else if (failure.memory) {
      status.textContent = 'Not rendered.';
      showError(
        'Out of memory: this sound does not fit in the memory the browser gives the page (at most 4 GB, often ' +
          'less). Shorten the score, or render it with the tonerender program.',
      );
      restartWorker();
      workerGrown = false;
    } else {
      status.textContent = 'Not rendered.';
      showError(`Rendering failed: ${failure.message}`);
    }
  } finally {
    setRendering(false);
  }
}

renderButton.addEventListener('click', render);
cancelButton.addEventListener('click', () => {
  restartWorker();
  explainSoon();
});
score.addEventListener('input', () => {
  example.value = ''; // the editor no longer holds the example as it came
  explainSoon();
});
score.addEventListener('keydown', (event) => {
  if (event.key === 'Enter' && (event.ctrlKey || event.metaKey)) {
    event.preventDefault();
    render();
  }
});

// The bundled examples (examples/NAME/notes.txt, listed in examples/index.json).
async function loadExample(name) {
  const response = await fetch(`examples/${name}/notes.txt`);
  if (!response.ok) throw new Error(`examples/${name}/notes.txt: ${response.status}`);
  score.value = await response.text();
  explainSoon();
}

example.addEventListener('change', () => {
  if (example.value) loadExample(example.value).catch((e) => showError(String(e.message)));
});

async function start() {
  const names = await (await fetch('examples/index.json')).json();
  for (const name of names) {
    const option = document.createElement('option');
    option.value = name;
    option.textContent = name.replaceAll('-', ' ');
    example.append(option);
  }
  if (score.value === '' && names.length > 0) {
    const first = names.includes('ode-to-joy') ? 'ode-to-joy' : names[0];
    example.value = first;
    await loadExample(first);
  } else {
    explainSoon();
  }
  document.body.dataset.ready = 'true';
}

start().catch((e) => {
  showError(`The page could not start: ${e.message}`);
  document.body.dataset.ready = 'true';
});
