// Which field of a render sounds at a given sample, and where each field
// stands in the score's text: what the page marks while the sound plays.

// The fields' indices of the notes that give samples, in the order they
// sound (which is the order of their first samples).
export function soundingNotes(fields) {
  const notes = [];
  for (const [index, field] of fields.entries()) {
    if (field.kind === 'note' && field.sampleCount > 0) notes.push(index);
  }
  return notes;
}

// The index of the field whose samples include `sample`, or -1 outside every
// note. `notes` is soundingNotes(fields).
export function fieldAt(fields, notes, sample) {
  let low = 0;
  let high = notes.length;
  // The last note that starts at or before the sample.
  while (low < high) {
    const middle = (low + high) >> 1;
    if (fields[notes[middle]].firstSample <= sample) low = middle + 1;
    else high = middle;
  }
  if (low === 0) return -1;
  const field = fields[notes[low - 1]];
  return sample < field.firstSample + field.sampleCount ? notes[low - 1] : -1;
}

// The note to play from for a point of the sound: the one that sounds there,
// else the last one before it, else the first one.
export function noteFrom(fields, notes, sample) {
  const at = fieldAt(fields, notes, sample);
  if (at >= 0 || notes.length === 0) return at;
  let chosen = notes[0];
  for (const index of notes) if (fields[index].firstSample <= sample) chosen = index;
  return chosen;
}

// Where each comma field of the text's first line lies, as [start, end) in
// the text's UTF-16 units: the first line ends at the first line feed,
// carriage return or NUL, as the program reads it.
export function fieldRanges(text) {
  const end = text.search(/[\r\n\0]/);
  const line = end < 0 ? text : text.slice(0, end);
  const ranges = [];
  let start = 0;
  for (;;) {
    const comma = line.indexOf(',', start);
    ranges.push([start, comma < 0 ? line.length : comma]);
    if (comma < 0) return ranges;
    start = comma + 1;
  }
}
