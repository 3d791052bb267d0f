// The functions of the library module over a started WebAssembly module (the
// emscripten module of tonerender-module.js): the same for the ES module,
// which starts it asynchronously, and for require(), which starts it at once.

import { Tonerender } from './tonerender-api.js';

const encoder = new TextEncoder();

export function functionsOf(module) {
  const library = new Tonerender(module);

  function bytesOf(score) {
    if (typeof score === 'string') return encoder.encode(score);
    if (score instanceof Uint8Array) return score;
    throw new TypeError('tonerender: a score is a string or a Uint8Array');
  }

  // The complete WAV file the program writes for this score, as a new Uint8Array.
  // options.onProgress(done, total), when given, is called now and then.
  function renderWav(score, options = {}) {
    return library.renderWav(bytesOf(score), (bytes) => bytes.slice(), options.onProgress);
  }

  // Renders the WAV file and hands its bytes, still in the module's memory, to
  // use(bytes), whose result it returns; the bytes are released afterwards, so
  // use must copy what it keeps. Spares the copy of renderWav for large sounds.
  function withWav(score, use, options = {}) {
    return library.renderWav(bytesOf(score), use, options.onProgress);
  }

  // The Standard MIDI File the program writes with -o FILE.mid, as a new Uint8Array.
  function renderMidi(score) {
    return library.renderMidi(bytesOf(score));
  }

  // A MIDI file ('midi') or a ringtone text ('rtttl'), as bytes, imported as
  // the program's --import does: { score, report } (the score's line and the
  // rounding report's sentences), or { error } when it cannot be read.
  function importFile(file, kind) {
    if (!(file instanceof Uint8Array)) throw new TypeError('tonerender: a file is a Uint8Array');
    return library.importFile(file, kind);
  }

  // The samples alone, as an Int16Array.
  function renderSamples(score) {
    return library.renderSamples(bytesOf(score));
  }

  // The size in bytes of the score's WAV file, without rendering it.
  function wavSize(score) {
    return library.wavSize(bytesOf(score));
  }

  // What each comma field of the first line did: { fields, count }, the first
  // options.limit fields (all by default) and the number of all of them.
  function explainScore(score, options = {}) {
    return library.explain(bytesOf(score), options.limit);
  }

  // The library's version, "MAJOR.MINOR.PATCH": that of the code loaded.
  function version() {
    const text = module._tonerender_version() >>> 0;
    return new TextDecoder().decode(module.HEAPU8.subarray(text, module.HEAPU8.indexOf(0, text)));
  }

  return { renderWav, withWav, renderMidi, importFile, renderSamples, wavSize, explainScore, version };
}
