// Whatever goes wrong while a result is read out of the module, the buffers
// the library handed out are freed: a call that fails leaves the module's
// memory as it found it, and a page that keeps failing does not grow it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadTonerender } from './load_module.mjs';

const tonerender = await loadTonerender();
const heap = () => tonerender.module.HEAPU8.buffer.byteLength;
const bytes = (text) => new TextEncoder().encode(text);

// Each case fails part-way through reading a result of about 1 MB.
const cases = [
  {
    name: 'renderWav, when the user of the bytes throws',
    run: () => tonerender.renderWav(bytes('T3,C0,C0,C0,C0,C0,C0'), () => {
      throw new Error('use failed');
    }),
  },
  {
    name: 'renderSamples, when the copy out fails',
    run: () => {
      tonerender.module.HEAPU8.slice = () => {
        throw new RangeError('no memory for the copy');
      };
      try {
        tonerender.renderSamples(bytes('T3,C0,C0,C0,C0,C0,C0'));
      } finally {
        delete tonerender.module.HEAPU8.slice;
      }
    },
  },
  {
    name: 'explain, when a token cannot be decoded',
    run: () => {
      const decoder = tonerender.decoder;
      tonerender.decoder = {
        decode() {
          throw new TypeError('decoding failed');
        },
      };
      try {
        tonerender.explain(bytes('A2,'.repeat(25000)));
      } finally {
        tonerender.decoder = decoder;
      }
    },
  },
];

for (const { name, run } of cases) {
  test(`${name}: nothing stays allocated`, () => {
    assert.throws(run); // the first call may grow the memory once
    const before = heap();
    for (let i = 0; i < 100; ++i) assert.throws(run);
    // 100 lost results would be about 100 MB.
    assert.equal(heap(), before, `the module's memory grew from ${before} to ${heap()} bytes`);
  });
}
