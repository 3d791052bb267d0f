// What the page marks while the sound plays (follow-sound.js): the field
// whose samples include a given one, and each field's place in the text.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { siteModule } from './load_module.mjs';

const { fieldAt, fieldRanges, noteFrom, soundingNotes } = await siteModule('follow-sound.js');

// A tempo, two notes, a field that does nothing, a note of no samples (after
// a zero duration) and a last note, as the library lists them.
const fields = [
  { kind: 'tempo', firstSample: 0, sampleCount: 0 },
  { kind: 'note', firstSample: 0, sampleCount: 10 },
  { kind: 'note', firstSample: 10, sampleCount: 5 },
  { kind: 'nothing', firstSample: 15, sampleCount: 0 },
  { kind: 'note', firstSample: 15, sampleCount: 0 },
  { kind: 'note', firstSample: 20, sampleCount: 4 },
];

test('the field at a sample is the note whose samples include it', () => {
  const notes = soundingNotes(fields);
  assert.deepEqual(notes, [1, 2, 5]);
  // [sample, field that sounds, note to play from]
  const cases = [
    [0, 1, 1],
    [9, 1, 1],
    [10, 2, 2],
    [14, 2, 2],
    [15, -1, 2], // between notes: nothing sounds, the note before is played from
    [19, -1, 2],
    [20, 5, 5],
    [23, 5, 5],
    [24, -1, 5], // past the end
  ];
  for (const [sample, sounding, from] of cases) {
    assert.equal(fieldAt(fields, notes, sample), sounding, `sample ${sample}`);
    assert.equal(noteFrom(fields, notes, sample), from, `from sample ${sample}`);
  }
  assert.equal(fieldAt([], [], 0), -1);
  assert.equal(noteFrom([], [], 0), -1);
  // Before the first note, which starts late: the first note is played from.
  const late = [{ kind: 'note', firstSample: 5, sampleCount: 5 }];
  assert.equal(fieldAt(late, [0], 2), -1);
  assert.equal(noteFrom(late, [0], 2), 0);
});

test('each comma field of the first line has its stretch of the text', () => {
  const cases = [
    ['T1,C2', [[0, 2], [3, 5]]],
    ['', [[0, 0]]],
    [',,', [[0, 0], [1, 1], [2, 2]]],
    ['A2,B2\nC2,D2', [[0, 2], [3, 5]]],
    ['A2\r\nC2', [[0, 2]]],
    ['A2,\0C2', [[0, 2], [3, 3]]],
    ['é🎵,C2', [[0, 3], [4, 6]]], // in UTF-16 units, as the editor counts
  ];
  for (const [text, ranges] of cases) assert.deepEqual(fieldRanges(text), ranges, JSON.stringify(text));
});
