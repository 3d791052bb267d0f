// Which notes of the picture get their label over the wave. A note that
// sounds is labelled before any silent one (a note of no samples, or one the
// library gives a reason for), left to right where its label does not run
// into the one before or past the right edge; a silent note's label then
// goes only where it covers neither a label nor the mark of a sounding note.
// So a silent note, which starts where the next note starts, never hides
// the note that is heard there.

// marks: [{ x, width, silent }] in order of x, the mark's position, and
// width, its label's, in pixels; the label is drawn from x + LabelOffset. `right`: the
// last pixel a label may reach. Returns the indices of the labelled marks.
export const LabelOffset = 2;
export const LabelGap = 4;

export function labelledMarks(marks, right) {
  const spans = [];
  const fits = (from, to) => to <= right && spans.every(([a, b]) => to + LabelGap <= a || b + LabelGap <= from);
  const labelled = [];
  let end = -Infinity;
  marks.forEach((mark, i) => {
    if (mark.silent || mark.x < end + LabelGap) return;
    const to = mark.x + LabelOffset + mark.width;
    if (to > right) return;
    spans.push([mark.x, to]);
    labelled.push(i);
    end = to;
  });
  // The sounding marks' positions, in order as the marks are.
  const sounding = marks.filter((mark) => !mark.silent).map((mark) => mark.x);
  const soundsWithin = (from, to) => {
    let low = 0;
    let high = sounding.length;
    while (low < high) {
      const middle = (low + high) >> 1;
      if (sounding[middle] < from) low = middle + 1;
      else high = middle;
    }
    return low < sounding.length && sounding[low] <= to;
  };
  marks.forEach((mark, i) => {
    if (!mark.silent) return;
    const to = mark.x + LabelOffset + mark.width;
    if (!fits(mark.x, to) || soundsWithin(mark.x - LabelGap, to + LabelGap)) return;
    spans.push([mark.x, to]);
    labelled.push(i);
  });
  return labelled.sort((a, b) => a - b);
}
