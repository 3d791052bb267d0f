// The playground's worker: the WebAssembly library runs here, off the page's
// thread, so that a long render never freezes the page.
//
// Messages in: { id, type: 'explain' | 'size' | 'render' | 'import-midi' |
// 'import-rtttl', score: Uint8Array (for an import, the file's bytes) }.
// Messages out: { id, type: 'explained', fields, count, notes, laterLinesIgnored, wavSize },
// { id, type: 'size', wavSize }, { id, type: 'progress', done, total },
// { id, type: 'rendered', wav: Blob, midi: Blob (the MIDI file), picture, fields, count, notes, laterLinesIgnored },
// { id, type: 'imported', score, report } or { id, type: 'imported', error },
// { id, type: 'failed', memory: boolean, message }.

import { laterLinesIgnored } from './tonerender-api.js';
import { soundPicture } from './sound-picture.js';
import { HeaderSize, sampleCountOf } from './wav-format.js';

// The token table lists this many fields at most; the rest are counted.
const ListedFields = 2000;

// Progress goes to the page at most this often (milliseconds).
const ProgressInterval = 100;

// The library, loaded on the side: a message that comes while it loads waits
// for it instead of finding no handler.
const ready = import('./tonerender.js');

function explained(tonerender, score) {
  const { fields, count, notes } = tonerender.explainScore(score, { limit: ListedFields });
  return { fields, count, notes, laterLinesIgnored: laterLinesIgnored(score) };
}

function render(tonerender, id, score) {
  let reported = -Infinity;
  const onProgress = (done, total) => {
    const now = performance.now();
    if (now - reported < ProgressInterval && done < total) return;
    reported = now;
    postMessage({ id, type: 'progress', done, total });
  };
  const { wav, picture } = tonerender.withWav(
    score,
    (bytes) => {
      // The header, then the samples; malloc's blocks are aligned, so the
      // samples are too.
      const samples = new Int16Array(bytes.buffer, bytes.byteOffset + HeaderSize, sampleCountOf(bytes.length));
      return { picture: soundPicture(samples), wav: new Blob([bytes], { type: 'audio/wav' }) };
    },
    { onProgress },
  );
  const transfer = [picture.min.buffer, picture.max.buffer, picture.spectrogram.buffer];
  const midi = new Blob([tonerender.renderMidi(score)], { type: 'audio/midi' });
  postMessage({ id, type: 'rendered', wav, midi, picture, ...explained(tonerender, score) }, transfer);
}

self.onmessage = async ({ data: { id, type, score } }) => {
  try {
    const tonerender = await ready;
    if (type === 'explain') {
      postMessage({ id, type: 'explained', wavSize: tonerender.wavSize(score), ...explained(tonerender, score) });
    } else if (type === 'size') {
      postMessage({ id, type: 'size', wavSize: tonerender.wavSize(score) });
    } else if (type === 'render') {
      render(tonerender, id, score);
    } else if (type === 'import-midi' || type === 'import-rtttl') {
      const imported = tonerender.importFile(score, type.slice('import-'.length));
      postMessage({ id, type: 'imported', ...imported });
    }
  } catch (error) {
    // A RangeError is JavaScript's own out of memory (a buffer or Blob it
    // could not make).
    const library = await ready.catch(() => null);
    const memory = (library !== null && error instanceof library.OutOfMemory) || error instanceof RangeError;
    postMessage({ id, type: 'failed', memory, message: String(error?.message ?? error) });
  }
};
