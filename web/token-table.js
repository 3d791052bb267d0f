// The token table: one row per comma field, with its text made visible, its
// kind, the duration after it, where its samples lie and, in words, what it
// did. Rows that give silence or nothing are marked to stand out.

import { SampleRate } from './wav-format.js';

// Blanks, controls, format characters (byte-order marks, zero-width
// characters, direction marks) and other characters that show no glyph.
export const Invisible = /[\s\p{C}]/gu;

const KindNames = {
  note: 'note',
  length: 'length',
  tempo: 'tempo',
  'zero-duration': 'zero duration',
  nothing: 'nothing',
};

const CharacterNames = {
  0x09: 'tab',
  0x20: 'space',
  0xa0: 'no-break space',
  0xad: 'soft hyphen',
  0x200b: 'zero-width space',
  0x200c: 'zero-width non-joiner',
  0x200d: 'zero-width joiner',
  0x200e: 'left-to-right mark',
  0x200f: 'right-to-left mark',
  0x2060: 'word joiner',
  0xfeff: 'byte-order mark',
  0xfffd: 'replacement character',
};

function codePoint(character) {
  return `U+${character.codePointAt(0).toString(16).toUpperCase().padStart(4, '0')}`;
}

// How an invisible character is shown: a symbol where there is a usual one,
// else its code point.
function shownAs(character) {
  const code = character.codePointAt(0);
  if (code === 0x20) return '␣';
  if (code === 0x09) return '⇥';
  if (code === 0xfeff) return 'BOM';
  if (code < 0x20) return String.fromCodePoint(0x2400 + code); // control pictures
  return codePoint(character);
}

// The token as a fragment: ordinary text as it is, every invisible
// character as a marked, named stand-in, an empty token as "(empty)".
export function visibleToken(token) {
  const fragment = document.createDocumentFragment();
  if (token === '') {
    const empty = document.createElement('span');
    empty.className = 'empty';
    empty.textContent = '(empty)';
    fragment.append(empty);
    return fragment;
  }
  let at = 0;
  for (const match of token.matchAll(Invisible)) {
    if (match.index > at) fragment.append(token.slice(at, match.index));
    const mark = document.createElement('abbr');
    mark.className = 'invisible';
    const name = CharacterNames[match[0].codePointAt(0)];
    mark.title = name ? `${codePoint(match[0])} ${name}` : codePoint(match[0]);
    mark.textContent = shownAs(match[0]);
    fragment.append(mark);
    at = match.index + match[0].length;
  }
  if (at < token.length) fragment.append(token.slice(at));
  return fragment;
}

export function seconds(value) {
  if (value === 0) return '0 s';
  if (value < 1) return `${+value.toFixed(4)} s`;
  if (value < 60) return `${+value.toFixed(3)} s`;
  const minutes = Math.floor(value / 60);
  return `${minutes} min ${+(value - minutes * 60).toFixed(3)} s`;
}

function hertz(value) {
  return `${+value.toFixed(2)} Hz`;
}

function quoted(text) {
  return `“${text}”`;
}

// What a field did, in words, and whether its row should stand out: the
// library's reason and its sentence, the token the field nearly is, and the
// field (counted from 1, as the rows are) that made the duration 0.
export function describe(field) {
  if (field.reason === null) {
    switch (field.kind) {
      case 'note':
        return { text: `plays for ${seconds(field.duration)}`, standsOut: false };
      case 'length':
        return { text: `notes after it last ${seconds(field.duration)}; no sound of its own`, standsOut: false };
      default:
        return {
          text: `a whole note now lasts ${seconds(field.wholeNote)}, and so do the notes after it; no sound of its own`,
          standsOut: false,
        };
    }
  }
  let text = field.reasonText;
  if (field.suggestion !== null) text += ` Did you mean ${quoted(field.suggestion)}?`;
  if (field.zeroedBy !== null && field.zeroedBy !== field.index) text += ` Made 0 by field ${field.zeroedBy + 1}.`;
  return { text, standsOut: true };
}

function cell(row, content, className) {
  const td = document.createElement('td');
  if (className) td.className = className;
  td.append(content);
  row.append(td);
  return td;
}

function rowOf(field, position, seek) {
  const row = document.createElement('tr');
  row.dataset.kind = field.kind;
  row.dataset.reason = field.reason ?? 'none';
  const { text, standsOut } = describe({ ...field, index: position - 1 });
  if (standsOut) row.classList.add('stands-out');
  if (field.kind === 'note' && field.duration === 0) row.classList.add('silent');

  const th = document.createElement('th');
  th.scope = 'row';
  th.textContent = String(position);
  row.append(th);
  cell(row, visibleToken(field.token), 'token').lang = 'zxx';
  cell(row, KindNames[field.kind] ?? field.kind, 'kind');
  cell(row, seconds(field.duration), 'number');
  if (field.kind === 'note') {
    const start = field.firstSample / SampleRate;
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'seek';
    button.textContent = seconds(start);
    button.setAttribute('aria-label', `Play from ${seconds(start)}`);
    // The whole row plays from the note's start; the button, the click on
    // which comes to the row too, is there for the keyboard.
    row.classList.add('seekable');
    row.addEventListener('click', () => seek(field.firstSample));
    cell(row, button, 'number');
    const samples = field.sampleCount === 1 ? '1 sample' : `${field.sampleCount} samples`;
    cell(row, `${seconds(field.sampleCount / SampleRate)} (${samples})`, 'number');
    cell(row, hertz(field.frequency), 'number');
  } else {
    for (let k = 0; k < 3; ++k) cell(row, '—', 'none').setAttribute('aria-label', 'none');
  }
  cell(row, text, 'reason');
  return row;
}

// Puts rows for fields[from .. to - 1] into the table's body: in place of
// the rows there when `from` is 0, after them otherwise. `seek(sample)` is
// called with a note's first sample when its row is chosen. A table lays out as a whole, so
// the page adds a few hundred rows at a time at most.
export function fillTokenTable(table, fields, seek, from, to) {
  const rows = document.createDocumentFragment();
  for (let i = from; i < to; ++i) rows.append(rowOf(fields[i], i + 1, seek));
  labelCells(table, rows);
  if (from === 0) table.tBodies[0].replaceChildren(rows);
  else table.tBodies[0].append(rows);
}

// Each cell of the new rows carries its column's heading (data-label), which
// the narrow layout shows beside it, where each row is a card of its own.
function labelCells(table, rows) {
  const labels = Array.from(table.tHead.rows[0].cells, (heading) => heading.textContent);
  for (const row of rows.children) {
    for (const [column, cell] of Array.from(row.cells).entries()) cell.dataset.label = labels[column];
  }
}
