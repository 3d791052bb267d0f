// tonerender for JavaScript: the library compiled to WebAssembly, as one ES
// module for Node 18+ and browsers (the npm package `tonerender`, and the
// playground's worker). A score is a string, taken as UTF-8, or the bytes of
// a notes.txt file (a Uint8Array, such as a Node Buffer); only its first line
// counts, as for the program.
//
// Importing the module loads the WebAssembly code from tonerender-module.wasm
// beside it: read from disk under Node, fetched relative to this module in a
// browser. Nothing else is ever loaded. Every function is synchronous after
// that, and throws OutOfMemory when the sound does not fit in the module's
// memory: it grows to 4 GB, but one block of it, such as the WAV file, holds
// at most 2^31 - 1 bytes.

import createModule from './tonerender-module.js';
import { Tonerender } from './tonerender-api.js';

export { OutOfMemory, TokenKinds } from './tonerender-api.js';
export { HeaderSize, SampleRate } from './wav-format.js';

const wasmFile = new URL('./tonerender-module.wasm', import.meta.url);

// Under Node the code comes from the file itself: emscripten's browser loader
// would fetch it, and Node's fetch takes no file: URLs.
async function loadOptions() {
  const options = { locateFile: (name) => new URL(name, import.meta.url).href };
  if (typeof process === 'object' && process.versions?.node) {
    const { readFile } = await import('node:fs/promises');
    options.wasmBinary = await readFile(wasmFile);
  }
  return options;
}

const module = await createModule(await loadOptions());
const library = new Tonerender(module);
const encoder = new TextEncoder();

function bytesOf(score) {
  if (typeof score === 'string') return encoder.encode(score);
  if (score instanceof Uint8Array) return score;
  throw new TypeError('tonerender: a score is a string or a Uint8Array');
}

// The complete WAV file the program writes for this score, as a new Uint8Array.
// options.onProgress(done, total), when given, is called now and then.
export function renderWav(score, options = {}) {
  return library.renderWav(bytesOf(score), (bytes) => bytes.slice(), options.onProgress);
}

// Renders the WAV file and hands its bytes, still in the module's memory, to
// use(bytes), whose result it returns; the bytes are released afterwards, so
// use must copy what it keeps. Spares the copy of renderWav for large sounds.
export function withWav(score, use, options = {}) {
  return library.renderWav(bytesOf(score), use, options.onProgress);
}

// The samples alone, as an Int16Array.
export function renderSamples(score) {
  return library.renderSamples(bytesOf(score));
}

// The size in bytes of the score's WAV file, without rendering it.
export function wavSize(score) {
  return library.wavSize(bytesOf(score));
}

// What each comma field of the first line did: { fields, count }, the first
// options.limit fields (all by default) and the number of all of them.
export function explainScore(score, options = {}) {
  return library.explain(bytesOf(score), options.limit);
}

// The library's version, "MAJOR.MINOR.PATCH": that of the code loaded.
export function version() {
  const text = module._tonerender_version() >>> 0;
  return new TextDecoder().decode(module.HEAPU8.subarray(text, module.HEAPU8.indexOf(0, text)));
}
