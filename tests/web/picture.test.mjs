// The sound picture the page draws: waveform extremes per column, and the
// spectrogram's loudest row at the tone's frequency on its logarithmic scale.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadTonerender, siteModule } from './load_module.mjs';

const { soundPicture, LowHz, HighHz } = await siteModule('sound-picture.js');
const tonerender = await loadTonerender();

test('each waveform column holds the extremes of its samples', () => {
  const samples = Int16Array.from({ length: 1000 }, (_, i) => (i % 10) * (i % 2 ? -100 : 100));
  const picture = soundPicture(samples, 100, 16);
  assert.equal(picture.columns, 100);
  for (let c = 0; c < 100; ++c) {
    const part = samples.subarray(c * 10, c * 10 + 10);
    assert.equal(picture.min[c], Math.min(...part));
    assert.equal(picture.max[c], Math.max(...part));
  }
  // Fewer samples than columns: one column per sample.
  assert.equal(soundPicture(Int16Array.of(5, -7), 100, 16).columns, 2);
  assert.equal(soundPicture(new Int16Array(0), 100, 16).columns, 0);
});

test('the spectrogram is loudest in the row of the tone that sounds', () => {
  const rows = 192;
  const rowOf = (hz) => Math.floor((rows * Math.log(hz / LowHz)) / Math.log(HighHz / LowHz));
  // A2, A0 and C5 sound a little above their table frequency (440, 110, 2093 Hz).
  for (const [note, hz] of [['A2', 440.07], ['A0', 110.0], ['C5', 2100.8]]) {
    const samples = tonerender.renderSamples(new TextEncoder().encode(`T3,${note}`));
    const picture = soundPicture(samples, 64, rows);
    const column = 32; // the middle of the note, away from its onset
    const levels = picture.spectrogram.subarray(column * rows, (column + 1) * rows);
    const loudest = levels.indexOf(Math.max(...levels));
    assert.ok(Math.abs(loudest - rowOf(hz)) <= 1, `${note}: loudest row ${loudest}, expected ${rowOf(hz)}`);
  }
});

test('labels over the wave go to the notes that sound before the silent ones', async () => {
  const { labelledMarks, LabelGap, LabelOffset } = await siteModule('note-labels.js');
  // Each label 10 pixels wide, on a picture 200 wide; a silent note starts
  // where the next note starts.
  const marks = (...entries) => entries.map(([x, silent]) => ({ x, width: 10, silent: silent === 'silent' }));
  const step = LabelOffset + 10 + LabelGap;
  const cases = [
    ['a silent note at the same place as a sounding one', marks([0], [50, 'silent'], [50], [100]), [0, 2, 3]],
    ['two silent notes before the sounding one there', marks([50, 'silent'], [50, 'silent'], [50]), [2]],
    ['a silent note where no note sounds is labelled', marks([0], [50, 'silent'], [100]), [0, 1, 2]],
    ['a silent note whose label would reach the next sounding mark', marks([0], [40, 'silent'], [50]), [0, 2]],
    ['sounding notes too close for each label', marks([0], [step - 1], [step]), [0, 2]],
    ['a label past the right edge', marks([0], [190]), [0]],
    ['a silent label over a sounding one is left out', marks([30], [25, 'silent']).sort((a, b) => a.x - b.x), [1]],
    ['no notes', [], []],
  ];
  for (const [what, given, labelled] of cases) assert.deepEqual(labelledMarks(given, 200), labelled, what);
});
