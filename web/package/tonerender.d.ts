// tonerender: a one-line score rendered into the exact WAV file of the
// tonerender program, in WebAssembly. Importing the module loads the
// WebAssembly code; every function is synchronous after that.

/** The bytes of a notes.txt file, or text taken as UTF-8; only the first line counts. */
export type Score = string | Uint8Array;

/** What a comma field is. */
export type TokenKind = 'note' | 'length' | 'tempo' | 'zero-duration' | 'nothing';

/** What one comma field of the first line did. */
export interface TokenEffect {
  /** The field exactly as written, blanks and invisible characters included. */
  token: string;
  kind: TokenKind;
  /** The note duration in force after the field, in seconds. */
  duration: number;
  /** The whole-note duration in force after the field, in seconds. */
  wholeNote: number;
  /** A note's frequency in Hz, else 0. */
  frequency: number;
  /** A note's first sample among all samples, else 0. */
  firstSample: number;
  /** A note's number of samples, else 0. */
  sampleCount: number;
  /** Why the field does nothing or sounds silent, as a stable kebab-case name; null when it acts normally. */
  reason: string | null;
  /** That reason as one sentence; null when there is none. */
  reasonText: string | null;
  /** For a field whose duration is 0: the 0-based index of the field that made the durations 0; else null. */
  zeroedBy: number | null;
  /** A token this field nearly is (such as "E2" for "e2"); null when there is none. */
  suggestion: string | null;
}

export interface Explanation {
  /** The first `limit` fields, in order. */
  fields: TokenEffect[];
  /** The number of all fields of the first line. */
  count: number;
  /** The number of all fields of the first line that are notes (kind `note`), listed or not. */
  notes: number;
}

export interface RenderOptions {
  /** Called now and then while the sound renders: `done` of `total` units, rising to `total`. */
  onProgress?: (done: number, total: number) => void;
}

export interface ExplainOptions {
  /** At most this many fields are listed; all by default. */
  limit?: number;
}

/** The sound does not fit in the module's memory (one block of at most 2^31 - 1 bytes). */
export class OutOfMemory extends Error {
  constructor(what: string);
}

/** The kinds of TokenKind, by the value the C interface gives them. */
export const TokenKinds: readonly TokenKind[];

/** Samples a second of every sound: 44100. */
export const SampleRate: number;

/** The bytes of the WAV header before the samples: 44. */
export const HeaderSize: number;

/** The complete WAV file the program writes for this score. */
export function renderWav(score: Score, options?: RenderOptions): Uint8Array;

/**
 * Renders the WAV file and hands its bytes, still in the module's memory, to
 * `use`, whose result is returned. The bytes are released afterwards: `use`
 * must copy what it keeps.
 */
export function withWav<T>(score: Score, use: (wav: Uint8Array) => T, options?: RenderOptions): T;

/**
 * The Standard MIDI File the program writes with `-o FILE.mid`: format 0, one
 * track, a tempo event for each tempo token, `P` as a rest.
 */
export function renderMidi(score: Score): Uint8Array;

/**
 * A MIDI file or a ringtone text imported as the program's `--import` does:
 * the score's line and the rounding report's sentences, or the reader's one
 * line when the file cannot be read.
 */
export function importFile(
  file: Uint8Array,
  kind: 'midi' | 'rtttl',
): { score: string; report: string[] } | { error: string };

/** The samples of the sound alone, 16-bit, mono, 44100 a second. */
export function renderSamples(score: Score): Int16Array;

/** The size in bytes of the score's WAV file, worked out without rendering it. */
export function wavSize(score: Score): number;

/** What every comma field of the first line did. */
export function explainScore(score: Score, options?: ExplainOptions): Explanation;

/** The library's version, "MAJOR.MINOR.PATCH". */
export function version(): string;
