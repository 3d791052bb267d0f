// tonerender for JavaScript: the library compiled to WebAssembly, as one ES
// module for Node 18+ and browsers (the npm package `tonerender`, and the
// playground's worker; require() gets the same from package/tonerender.cjs). A score is a string, taken as UTF-8, or the bytes of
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
import { functionsOf } from './tonerender-functions.js';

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

// The functions, each described in tonerender-functions.js.
export const { renderWav, withWav, renderMidi, importFile, renderSamples, wavSize, explainScore, version } = functionsOf(
  await createModule(await loadOptions()),
);
