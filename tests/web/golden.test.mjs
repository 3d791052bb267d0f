// Every tone the tables can produce, rendered by the WebAssembly build, against
// the digests that pin the native program's output (tests/audio/tone_digests.txt):
// through the library's C interface, as the page renders (the grouped
// synthesis), and through the plain synthesis that it stands for.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { loadNodeModule, loadTonerender, testModuleDir } from './load_module.mjs';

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
// Each reachable duration, and a score prefix that leaves it in force.
const prefixes = {
  4: 'T1,',
  2: 'T2,',
  1: 'T3,',
  0.5: 'T3,L2,',
  0.25: 'T3,L4,',
  0.125: 'T3,L8,',
  0.0625: 'T3,L16,',
  0: '4,',
};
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

test('every run rendered through the C interface matches its digest', async () => {
  const tonerender = await loadTonerender();
  const encoder = new TextEncoder();
  for (const run of runs) {
    const score = encoder.encode(prefixes[run.duration] + run.note);
    const samples = tonerender.renderSamples(score);
    assert.equal(samples.length, run.samples, `${run.note} ${run.duration}`);
    assert.equal(sha256(new Uint8Array(samples.buffer)), run.digest, `${run.note} ${run.duration}`);
  }
});

test('the reference synthesis gives every run its digest', async () => {
  const module = await loadNodeModule(`${testModuleDir}/reference_tones.js`);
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
