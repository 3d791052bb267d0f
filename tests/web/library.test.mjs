// The site's WebAssembly library under node: what each field of a score did
// (ExplainScore), the size worked out ahead, the WAV bytes with progress, and
// running out of memory.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadTonerender, siteModule } from './load_module.mjs';

const { OutOfMemory, laterLinesIgnored } = await siteModule('tonerender-api.js');
const tonerender = await loadTonerender();
const bytes = (text) => new TextEncoder().encode(text);

// [token, kind, duration after, frequency, first sample, sample count]
const explained = [
  {
    score: 'T2,L4,A2,P',
    fields: [
      ['T2', 'tempo', 2, 0, 0, 0],
      ['L4', 'length', 0.5, 0, 0, 0],
      ['A2', 'note', 0.5, 440, 0, 22051],
      ['P', 'note', 0.5, 10, 22051, 22051],
    ],
  },
  // Pieces of tempo and length tokens set the duration to 0: a note is then
  // one sample; a tempo token starts afresh.
  {
    score: 'T,L,4,A2,T3,L16,C5',
    fields: [
      ['T', 'zero-duration', 0, 0, 0, 0],
      ['L', 'zero-duration', 0, 0, 0, 0],
      ['4', 'zero-duration', 0, 0, 0, 0],
      ['A2', 'note', 0, 440, 0, 1],
      ['T3', 'tempo', 1, 0, 0, 0],
      ['L16', 'length', 0.0625, 0, 0, 0],
      ['C5', 'note', 0.0625, 2093, 1, 2757],
    ],
  },
  // Blanks, case, byte-order marks and empty fields are kept as they are and
  // do nothing; multi-byte characters come back whole.
  {
    score: ' C2,c2,\uFEFFA2,,é,🎵,Cs2',
    fields: [
      [' C2', 'nothing', 4, 0, 0, 0],
      ['c2', 'nothing', 4, 0, 0, 0],
      ['\uFEFFA2', 'nothing', 4, 0, 0, 0],
      ['', 'nothing', 4, 0, 0, 0],
      ['é', 'nothing', 4, 0, 0, 0],
      ['🎵', 'nothing', 4, 0, 0, 0],
      ['Cs2', 'note', 4, Math.fround(277.1826), 0, 176401],
    ],
  },
  // Only the first line counts, up to CR, LF or NUL; an empty line is one empty field.
  { score: 'L8,A2\r\nC2', fields: [['L8', 'length', 0.5, 0, 0, 0], ['A2', 'note', 0.5, 440, 0, 22051]] },
  { score: 'A2\0,C2', fields: [['A2', 'note', 4, 440, 0, 176401]] },
  { score: '\nA2', fields: [['', 'nothing', 4, 0, 0, 0]] },
];

test('ExplainScore tells what every field did', () => {
  for (const { score, fields } of explained) {
    const { fields: got, count } = tonerender.explain(bytes(score));
    assert.equal(count, fields.length, JSON.stringify(score));
    const rows = got.map((f) => [f.token, f.kind, f.duration, f.frequency, f.firstSample, f.sampleCount]);
    assert.deepEqual(rows, fields, JSON.stringify(score));
  }
});

test('ExplainScore gives the reason, the field that made the duration 0 and the near token', () => {
  const { fields } = tonerender.explain(bytes('T,L4,A2,T1,e2,C#2, C3,L3,L,P'));
  const rows = fields.map((f) => [f.token, f.reason, f.zeroedBy, f.suggestion, f.wholeNote]);
  assert.deepEqual(rows, [
    ['T', 'tempo-piece', 0, null, 0],
    ['L4', 'length-of-zero-whole-note', 0, null, 0],
    ['A2', 'silent-note', 0, null, 0],
    ['T1', null, null, null, 4],
    ['e2', 'wrong-case', null, 'E2', 4],
    ['C#2', 'sharp-or-flat-sign', null, 'Cs2', 4],
    [' C3', 'blank', null, 'C3', 4],
    ['L3', 'no-such-length', null, null, 4],
    ['L', 'length-piece', 8, null, 4],
    ['P', 'silent-note', 8, null, 4],
  ]);
  for (const field of fields) assert.equal(field.reason === null, field.reasonText === null, field.token);
  assert.match(fields[0].reasonText, /only T1, T2 or T3 restore a duration/);
});

test('later lines are ignored when a byte other than a line end follows the first line', () => {
  const cases = [
    ['A2', false],
    ['A2\n', false],
    ['A2\r\n\r\n', false],
    ['A2\nB2', true],
    ['A2\r\n \n', true],
    ['A2\0', false],
    ['A2\0x', true],
  ];
  for (const [score, ignored] of cases) assert.equal(laterLinesIgnored(bytes(score)), ignored, JSON.stringify(score));
});

test('ExplainScore hands out only the first fields asked for, and counts them all', () => {
  const { fields, count } = tonerender.explain(bytes('A2,'.repeat(1000)), 3);
  assert.equal(count, 1001);
  assert.deepEqual(fields.map((f) => f.firstSample), [0, 176401, 2 * 176401]);
});

test('the WAV file has the size worked out ahead, its header and its samples', () => {
  for (const score of ['T2,L4,A2,P', '', 'T,A2', 'T3,L16,C0,Ds1,é,P']) {
    const size = tonerender.wavSize(bytes(score));
    const wav = tonerender.renderWav(bytes(score), (view) => view.slice());
    assert.equal(wav.length, size, JSON.stringify(score));
    const header = new DataView(wav.buffer);
    assert.equal(new TextDecoder().decode(wav.subarray(0, 4)), 'RIFF');
    assert.equal(header.getUint32(4, true), size - 8);
    assert.equal(header.getUint32(40, true), size - 44);
    const samples = tonerender.renderSamples(bytes(score));
    assert.deepEqual(new Uint8Array(samples.buffer), wav.subarray(44), JSON.stringify(score));
  }
});

test('progress rises to its total while the file renders', () => {
  const calls = [];
  const size = tonerender.renderWav(bytes('T1,C0,D0,E0,T3,C1,L4,C2,C2,C2'), (view) => view.length, (done, total) =>
    calls.push([done, total]),
  );
  assert.ok(calls.length >= 2, `${calls.length} calls`);
  const total = calls[0][1];
  assert.ok(total >= size);
  calls.reduce((before, [done, t]) => {
    assert.equal(t, total);
    assert.ok(done >= before && done <= total);
    return done;
  }, 0);
  assert.equal(calls.at(-1)[0], total);
});

test('a sound too large for memory is OutOfMemory, and the module goes on working', () => {
  // 6100 notes of 4 s: 2.15 GB, past what a 32-bit address space can hold.
  const score = bytes('T1,' + 'C0,'.repeat(6100));
  assert.equal(tonerender.wavSize(score), 44 + 6100 * 2 * 176401);
  assert.throws(() => tonerender.renderWav(score, () => {}), OutOfMemory);
  assert.throws(() => tonerender.renderSamples(score), OutOfMemory);
  assert.equal(tonerender.renderWav(bytes('T3,A2'), (view) => view.length), 44 + 2 * 44101);
});
