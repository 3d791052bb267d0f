// The playground page: the score editor with its share link and example
// picker, the token table that follows the text as it is typed, rendering in
// the worker with progress (render-client.js), and the results (player,
// download, picture, token table), which follow the sound as it plays
// (follow-sound.js). The element ids are the page's stable hooks.

import { fieldAt, fieldRanges, noteFrom, soundingNotes } from './follow-sound.js';
import { PictureHeight, PictureView } from './picture-view.js';
import { RenderClient } from './render-client.js';
import { LargestBlock } from './tonerender-api.js';
import { fillTokenTable, seconds } from './token-table.js';
import { SampleRate, secondsOf } from './wav-format.js';

// Beyond this size the page asks before rendering (bytes).
const AskAbove = 200e6;

// The largest WAV file the page can render: one block of the module's
// memory. A larger one is refused before anything is asked or allocated.
const LargestWav = LargestBlock;

// A worker that held a sound this large is replaced before the next render,
// giving its grown memory back (WebAssembly memory never shrinks); not at
// once, since ending it holds up the page for a moment.
const RecycleAbove = 64e6;
let workerGrown = false;

// The address bar keeps the score in its fragment up to this length of
// fragment; browsers take links of about 2 MB, and longer ones are no use
// to share anyway.
const LinkLimit = 100_000;

// The table follows the text this long after the last keystroke (ms).
const ExplainDelay = 150;

const $ = (id) => document.getElementById(id);
const score = $('score');
const importReport = $('import-report');
const example = $('example');
const renderButton = $('render');
const cancelButton = $('cancel');
const shareButton = $('share');
const shareStatus = $('share-status');
const shareText = $('share-text');
const shareLink = $('share-link');
const linesNote = $('lines-note');
const restoreNote = $('restore-note');
const restoreText = $('restore-text');
const restoreButton = $('restore');
const progressWrap = $('progress-wrap');
const progress = $('progress');
const status = $('status');
const error = $('error');
const player = $('player');
const playerTime = $('player-time');
const download = $('download');
const downloadMidi = $('download-midi');
const staleNote = $('stale-note');
const summary = $('score-summary');
const table = $('tokens');
const caption = $('tokens-caption');
const moreTokens = $('more-tokens');
moreTokens.addEventListener('click', () => showRows(Number(table.dataset.rows)));
const scoreMarks = $('score-marks');
const picture = new PictureView($('picture'), $('picture-cursor'));
$('picture').style.height = `${PictureHeight}px`;

const worker = new RenderClient();

// A size as a noun ("44 bytes", "1.2 MB") or, with `before` a noun, as the
// words before it ("a 44-byte file").
function bytesText(size, before = false) {
  if (size < 1e3) return before ? `${size}-byte` : `${size} ${size === 1 ? 'byte' : 'bytes'}`;
  if (size < 1e6) return `${+(size / 1e3).toFixed(1)} kB`;
  if (size < 1e9) return `${+(size / 1e6).toFixed(1)} MB`;
  return `${+(size / 1e9).toFixed(2)} GB`;
}

const soundLength = (wavSize) => seconds(secondsOf(wavSize));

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
  markedField = null; // the rows are new: marked again below
  follow();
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

// Plays from `sample` of the sound on offer. Half a sample in, so that the
// time, rounded to the player's clock, falls in that very sample.
function seekTo(sample) {
  if (!player.src) return;
  player.currentTime = (sample + 0.5) / SampleRate;
  player.play().catch(() => {});
}

// The sound on offer: the fields of the render that gave it, its notes in
// the order they sound, and the editor's text it was rendered from.
let played = null;
// The field marked as sounding (-1: none; null: to be worked out anew).
let markedField = null;
let markedText = null;

// Marks the field whose samples are playing: its row in the table, its text
// in the editor (while the editor holds the score the sound is of), and the
// wave's cursor at the sample that plays.
function follow() {
  if (!played) return;
  const sample = Math.floor(player.currentTime * SampleRate);
  picture.setCursor(Math.min(sample, played.samples));
  const current = score.value === played.text;
  const index = current ? fieldAt(played.fields, played.notes, sample) : -1;
  if (index === markedField && markedText === score.value) return;
  markedField = index;
  markedText = score.value;
  for (const row of table.querySelectorAll('tbody tr.sounding')) {
    row.classList.remove('sounding');
    row.removeAttribute('aria-current');
  }
  const row = index >= 0 ? table.tBodies[0].rows[index] : undefined;
  if (row) {
    row.classList.add('sounding');
    row.setAttribute('aria-current', 'true');
  }
  showScoreMark(index);
}

// The editor's text behind it, with the sounding field in a <mark>; empty
// while nothing is marked.
function showScoreMark(index) {
  if (index < 0) {
    scoreMarks.replaceChildren();
    return;
  }
  const text = score.value;
  const [start, end] = fieldRanges(text)[index];
  const mark = document.createElement('mark');
  mark.dataset.field = String(index);
  mark.textContent = text.slice(start, end);
  // A line end after the text keeps a last empty line as tall as the editor's.
  scoreMarks.replaceChildren(text.slice(0, start), mark, `${text.slice(end)}\n`);
  scoreMarks.scrollTop = score.scrollTop;
}
score.addEventListener('scroll', () => {
  scoreMarks.scrollTop = score.scrollTop;
});

function showTable(result) {
  tableResult = result;
  showRows(0);
}

function notesOf(fields) {
  return fields.filter((f) => f.kind === 'note');
}

function showSummary(result) {
  const { notes } = result;
  summary.textContent =
    `${result.count} ${result.count === 1 ? 'field' : 'fields'}, ${notes} ${notes === 1 ? 'note' : 'notes'}; ` +
    `${soundLength(result.wavSize)} of sound, a ${bytesText(result.wavSize, true)} file.` +
    (result.wavSize > LargestWav ? ` ${tooLarge(result.wavSize)}` : '') +
    (result.laterLinesIgnored ? ' The lines after the first are ignored.' : '');
}

function tooLarge(wavSize) {
  return (
    `The page renders files of at most ${bytesText(LargestWav)} (${LargestWav} bytes), ` +
    `not this one of ${wavSize} bytes: render it with the tonerender program.`
  );
}

// What the program ignores: everything after the first line feed, carriage
// return or NUL. Said when there is more than blanks there.
function showIgnoredLines(text) {
  const end = text.search(/[\r\n\0]/);
  const rest = end < 0 ? '' : text.slice(end + 1);
  if (!/\S/.test(rest)) {
    linesNote.hidden = true;
    return;
  }
  if (text[end] === '\0') {
    linesNote.textContent = 'Only the text before the NUL character counts: what follows it is ignored.';
  } else {
    const lines = rest.split(/\r\n|\r|\n/).filter((line) => /\S/.test(line)).length;
    linesNote.textContent = `Only the first line counts: the program ignores the ${lines === 1 ? 'line' : `${lines} lines`} after it.`;
  }
  linesNote.hidden = false;
}

// The score in the address bar's fragment (#score=...), so that a reload or
// a copied link brings it back. The fragment never leaves the browser.
// Commas stay as they are, for a link that reads like the score.
function linkFragment(text) {
  return text === '' ? '' : `#score=${encodeURIComponent(text.toWellFormed?.() ?? text).replaceAll('%2C', ',')}`;
}

function scoreOfFragment(hash) {
  return new URLSearchParams(hash.slice(1)).get('score');
}

function keepInAddress() {
  const fragment = linkFragment(score.value);
  const url = new URL(location.href);
  url.hash = fragment.length <= LinkLimit ? fragment : '';
  if (url.href !== location.href) history.replaceState(null, '', url);
}

async function shareLinkToScore() {
  const fragment = linkFragment(score.value);
  shareStatus.hidden = false;
  shareLink.hidden = true;
  if (fragment.length > LinkLimit) {
    shareText.textContent = 'This score is too long for a link: share its text instead.';
    return;
  }
  keepInAddress();
  const link = new URL(fragment, location.href).href;
  try {
    await navigator.clipboard.writeText(link);
    shareText.textContent = 'Link copied. It holds the score itself: opening it brings the score back.';
  } catch {
    // No clipboard for this page (permission, or not a secure context): the
    // link to copy by hand.
    shareText.textContent = 'Copy this link:';
    shareLink.value = link;
    shareLink.hidden = false;
    shareLink.select();
  }
}

// The table follows the editor as one types; the cheap checks at once.
let explainTimer = 0;
let explainedId = 0;
function explainSoon() {
  showIgnoredLines(score.value);
  showWhetherCurrent();
  shareStatus.hidden = true;
  clearTimeout(explainTimer);
  explainTimer = setTimeout(async () => {
    keepInAddress();
    const mine = ++explainedId;
    try {
      const result = await worker.ask('explain', scoreBytes());
      if (mine !== explainedId) return;
      showTable(result);
      showSummary(result);
    } catch (failure) {
      if (failure.cancelled || mine !== explainedId) return;
      summary.textContent = failure.memory
        ? 'The score is too large to list its fields in the memory there is.'
        : `The score could not be read: ${failure.message}`;
    }
  }, ExplainDelay);
}

// The text the page put in the editor last (an example, a link's score);
// the editor holds an edit of one's own when it differs. Replacing an edit
// keeps it, to be brought back with #restore until the next keystroke.
let placedText = '';
let replacedEdit = null;

function placeScore(text, what) {
  const edited = score.value !== '' && score.value !== placedText && score.value !== text;
  if (edited) replacedEdit = score.value;
  if (replacedEdit !== null) {
    restoreText.textContent = `Your score was replaced by ${what}.`;
    restoreNote.hidden = false;
  }
  score.value = text;
  placedText = text;
  explainSoon();
}

function forgetReplacedEdit() {
  replacedEdit = null;
  restoreNote.hidden = true;
}

restoreButton.addEventListener('click', () => {
  score.value = replacedEdit;
  example.value = '';
  forgetReplacedEdit();
  score.focus();
  explainSoon();
});

const nextTask = () => new Promise((resolve) => setTimeout(resolve, 0));

let soundUrl = '';
let midiUrl = '';
let soundSeconds = 0;
let rendering = false;
// The editor's text that the sound on offer was rendered from, and the
// download's text for it.
let renderedText = null;
let downloadText = '';

// The sound on offer is marked as that of an earlier score while the editor
// holds another text, until the next render.
function showWhetherCurrent() {
  if (renderedText === null) return;
  const current = score.value === renderedText;
  download.dataset.stale = String(!current);
  download.textContent = current ? downloadText : `${downloadText}, of the score before your edit`;
  downloadMidi.dataset.stale = String(!current);
  downloadMidi.textContent = current ? 'Download MIDI' : 'Download MIDI, of the score before your edit';
  staleNote.hidden = current;
}

function setRendering(on) {
  rendering = on;
  renderButton.disabled = on;
  cancelButton.hidden = !on;
  progressWrap.hidden = !on;
  score.setAttribute('aria-busy', String(on));
}

// The player's own time, in hundredths or thousandths of a second: the
// browser's control rounds to whole seconds, which leaves a short clip at
// 0:00 / 0:00.
function clock(value) {
  const digits = soundSeconds < 10 ? 3 : 2;
  if (soundSeconds < 60) return `${value.toFixed(digits)} s`;
  const minutes = Math.floor(value / 60);
  return `${minutes}:${(value - 60 * minutes).toFixed(1).padStart(4, '0')}`;
}

function showPlayerTime() {
  playerTime.textContent = `${clock(Math.min(player.currentTime, soundSeconds))} / ${clock(soundSeconds)}`;
}

let ticking = false;
function tick() {
  showPlayerTime();
  follow();
  if (player.paused) ticking = false;
  else requestAnimationFrame(tick);
}
player.addEventListener('play', () => {
  if (!ticking) {
    ticking = true;
    requestAnimationFrame(tick);
  }
});
for (const event of ['timeupdate', 'seeked', 'ended', 'pause']) {
  player.addEventListener(event, () => {
    showPlayerTime();
    follow();
  });
}

async function render() {
  if (rendering) return;
  showError('');
  const text = score.value;
  const bytes = scoreBytes();
  if (workerGrown) {
    worker.restart();
    workerGrown = false;
  }
  setRendering(true);
  progress.removeAttribute('value');
  status.textContent = 'Working out the size…';
  try {
    const { wavSize } = await worker.ask('size', bytes);
    if (wavSize > LargestWav) {
      status.textContent = `Not rendered: the ${bytesText(wavSize)} file is too large for the page.`;
      showError(tooLarge(wavSize));
      return;
    }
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
    const result = await worker.ask('render', bytes, (done, total) => {
      progress.max = total;
      progress.value = done;
      progress.setAttribute('aria-valuetext', `${Math.floor((100 * done) / total)} percent`);
    });
    const elapsed = (performance.now() - started) / 1000;
    if (soundUrl) URL.revokeObjectURL(soundUrl);
    soundUrl = URL.createObjectURL(result.wav);
    soundSeconds = secondsOf(result.wav.size);
    player.src = soundUrl;
    showPlayerTime();
    played = {
      fields: result.fields,
      notes: soundingNotes(result.fields),
      text,
      samples: (result.wav.size - 44) / 2,
    };
    markedField = null;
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
      // Silent: no samples, or a note the library gives a reason for.
      notesOf(result.fields).map((f) => ({
        at: f.firstSample,
        label: f.token,
        silent: f.sampleCount === 0 || f.reason !== null,
      })),
    );
    await nextTask();
    showTable(result);
    follow();
    // Last: the download link marks the render as done.
    download.href = soundUrl;
    download.removeAttribute('aria-disabled');
    if (midiUrl) URL.revokeObjectURL(midiUrl);
    midiUrl = URL.createObjectURL(result.midi);
    downloadMidi.href = midiUrl;
    downloadMidi.removeAttribute('aria-disabled');
    downloadText = `Download sound.wav (${bytesText(result.wav.size)})`;
    renderedText = text;
    showWhetherCurrent();
    workerGrown = result.wav.size > RecycleAbove;
  } catch (failure) {
    if (failure.cancelled) {
      status.textContent = 'Stopped.';
    } else if (failure.memory) {
      status.textContent = 'Not rendered.';
      showError(
        'Out of memory: this sound does not fit in the memory the browser gives the page (one file of at most 2 GiB, ' +
          'often less). Shorten the score, or render it with the tonerender program.',
      );
      worker.restart();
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
  worker.restart();
  explainSoon();
});
shareButton.addEventListener('click', shareLinkToScore);
// A click in the picture plays from the note there, or the last one before.
$('picture').addEventListener('click', (event) => {
  if (!played) return;
  const index = noteFrom(played.fields, played.notes, picture.sampleAt(event.offsetX));
  if (index >= 0) seekTo(played.fields[index].firstSample);
});
score.addEventListener('input', () => {
  follow(); // the marks stay only on the text the sound is of
  example.value = ''; // the editor no longer holds the example as it came
  forgetReplacedEdit();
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
  const text = await response.text();
  // The picker may have moved on meanwhile (arrow keys): only its choice counts.
  if (example.value === name) placeScore(text, `the example “${name.replaceAll('-', ' ')}”`);
}

example.addEventListener('change', () => {
  if (example.value) loadExample(example.value).catch((e) => showError(String(e.message)));
});

// A link opened in this tab while the page is open.
window.addEventListener('hashchange', () => {
  const text = scoreOfFragment(location.hash);
  if (text !== null && text !== score.value) {
    example.value = '';
    placeScore(text, 'the score of the link');
  }
});

async function start() {
  const names = await (await fetch('examples/index.json')).json();
  for (const name of names) {
    const option = document.createElement('option');
    option.value = name;
    option.textContent = name.replaceAll('-', ' ');
    example.append(option);
  }
  const linked = scoreOfFragment(location.hash);
  if (linked !== null) {
    placeScore(linked, 'the score of the link');
  } else if (score.value === '' && names.length > 0) {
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

// A .mid, .midi or .rtttl file dropped on the editor becomes its score, as
// the program's --import makes it, with every rounding listed below.
const importKinds = { mid: 'midi', midi: 'midi', rtttl: 'rtttl' };

score.addEventListener('dragover', (event) => event.preventDefault());
score.addEventListener('drop', async (event) => {
  const file = event.dataTransfer?.files?.[0];
  if (!file) return;
  event.preventDefault();
  const kind = importKinds[file.name.split('.').pop().toLowerCase()];
  importReport.replaceChildren();
  importReport.hidden = true;
  if (!kind) {
    showError(`${file.name}: not imported: only .mid, .midi and .rtttl files are.`);
    return;
  }
  try {
    const imported = await worker.ask(`import-${kind}`, new Uint8Array(await file.arrayBuffer()));
    if (imported.error !== undefined) {
      showError(`${file.name}: not imported: ${imported.error}.`);
      return;
    }
    showError('');
    score.value = imported.score;
    example.value = '';
    for (const line of imported.report) {
      const item = document.createElement('li');
      item.textContent = line;
      importReport.append(item);
    }
    importReport.hidden = imported.report.length === 0;
    status.textContent = `Imported ${file.name}: ${imported.report.length === 0 ? 'nothing rounded' : `${imported.report.length} roundings listed below`}.`;
    explainSoon();
  } catch (failure) {
    showError(`${file.name}: not imported: ${failure.message}`);
  }
});
