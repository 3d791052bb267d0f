// Every tone the tables can produce, rendered by the WebAssembly build, against
// the digests that pin the native program's output (tests/audio/tone_digests.txt).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { loadModule, testModuleDir } from './load_module.mjs';

const digestsPath = new URL('../audio/tone_digests.txt', import.meta.url);

// One run per line: "note duration samples sha256".
function readRuns() {
  return readFileSync(digestsPath, 'utf8')
    .split('\n')
    .filter((line) => line && !line.startsWith('#'))
    .map((line) => {
      const [note, duration, samples, digest] = line.split(' ');
      return { note, duration, samples: Number(samples), digest };
    });
}

const runs = readRuns();
const durations = ['4', '2', '1', '0.5', '0.25', '0.125', '0.0625', '0'];

test('the digest file holds every note at every reachable duration', () => {
  const notes = new Set(runs.map((run) => run.note));
  assert.equal(notes.size, 62);
  for (const note of notes) {
    assert.deepEqual(runs.filter((run) => run.note === note).map((run) => run.duration), durations, note);
  }
});

function sha256(bytes) {
  return createHash('sha256').update(bytes).digest('hex');
}

test('the reference synthesis gives every run its digest', async () => {
  const module = await loadModule(`${testModuleDir}/reference_tones.js`);
  const out = module._malloc(8) >>> 0;
  const name = module._malloc(8) >>> 0;
  for (const run of runs) {
    module.HEAPU8.set(new TextEncoder().encode(`${run.note}\0`), name);
    assert.equal(module._reference_tone_samples(name, Number(run.duration), out, out + 4), 0);
    const samples = module.HEAPU32[out >>> 2];
    const count = module.HEAPU32[(out + 4) >>> 2];
    assert.equal(count, run.samples, `${run.note} ${run.duration}`);
    assert.equal(sha256(module.HEAPU8.subarray(samples, samples + 2 * count)), run.digest, `${run.note} ${run.duration}`);
    module._free(samples);
  }
});
