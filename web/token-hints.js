// Why a field that does nothing does nothing, when it nearly means something:
// blanks or invisible characters around a real token, or the wrong case.

// Blanks, controls, format characters (byte-order marks, zero-width
// characters, direction marks) and other characters that show no glyph.
export const Invisible = /[\s\p{C}]/gu;

// The first letter in upper case: "c2" -> "C2", "cs2" -> "Cs2", "l4" -> "L4".
function capitalised(text) {
  return text.charAt(0).toUpperCase() + text.slice(1);
}

// For each distinct token of `fields` of kind 'nothing' that is one step from
// a note, length or tempo token: { candidate, kind, why: 'invisible' | 'case' },
// in a Map by token. `explain(text)` is Tonerender.explain on UTF-8 bytes.
export function nothingHints(fields, explain) {
  const tries = [];
  const seen = new Set();
  for (const { token, kind } of fields) {
    if (kind !== 'nothing' || token === '' || seen.has(token)) continue;
    seen.add(token);
    const bare = token.replace(Invisible, '');
    if (bare !== token && bare !== '') tries.push({ token, candidate: bare, why: 'invisible' });
    if (capitalised(bare) !== bare) tries.push({ token, candidate: capitalised(bare), why: 'case' });
  }
  const hints = new Map();
  if (tries.length === 0) return hints;
  // A field's kind depends on its text alone, so all candidates go in one score.
  const { fields: kinds } = explain(new TextEncoder().encode(tries.map((t) => t.candidate).join(',')));
  tries.forEach((attempt, i) => {
    const { kind } = kinds[i];
    if ((kind === 'note' || kind === 'length' || kind === 'tempo') && !hints.has(attempt.token)) {
      hints.set(attempt.token, { candidate: attempt.candidate, kind, why: attempt.why });
    }
  });
  return hints;
}
