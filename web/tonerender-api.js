// The library's C interface (include/tonerender/tonerender_c.h) over the
// WebAssembly module, as plain JavaScript values: a score is the bytes of a
// notes.txt file (a Uint8Array), of which only the first line counts.
//
// Addresses are unsigned 32-bit (memory may grow to 4 GB), so every address
// taken from the module is read with >>> 0. 64-bit values come back as Number
// (read as two 32-bit halves, or a BigInt argument converted): exact below
// 2^53, far beyond any size or sample count that 4 GB of memory can hold.

// The largest block the module's memory hands out (malloc's limit on
// wasm32), and so the largest WAV file it renders: past it a render is
// ENOMEM.
export const LargestBlock = 2 ** 31 - 1;

// The module's ENOMEM (emscripten numbers errors as WASI does; web/module_abi.cpp
// checks it): the only failure the interface has.
export const ENOMEM = 48;

export class OutOfMemory extends Error {
  constructor(what) {
    super(`out of memory while ${what}`);
    this.name = 'OutOfMemory';
  }
}

// What a comma field did: enum tonerender_token_kind, by value.
export const TokenKinds = ['note', 'length', 'tempo', 'zero-duration', 'nothing'];

// sizeof(tonerender_token_effect) and its field offsets on wasm32.
const EffectSize = 64;

// Whether the score holds more than its first line: a byte other than CR or
// LF after the byte that ends the line (CR, LF or NUL), as --explain says.
export function laterLinesIgnored(score) {
  const end = score.findIndex((byte) => byte === 13 || byte === 10 || byte === 0);
  if (end < 0) return false;
  return score.subarray(end + 1).some((byte) => byte !== 13 && byte !== 10);
}

export class Tonerender {
  constructor(module) {
    this.module = module;
    // A byte-order mark is part of the token, not to be dropped.
    this.decoder = new TextDecoder('utf-8', { ignoreBOM: true });
    // Each reason's name and sentence, read from the library once.
    this.reasons = new Map();
  }

  // The NUL-terminated UTF-8 text at `address` of the module's memory.
  #text(address) {
    const heap = this.module.HEAPU8;
    const end = heap.indexOf(0, address);
    return this.decoder.decode(heap.subarray(address, end));
  }

  // { name, text } of a reason code, as the library words it; both null for
  // no reason (code 0).
  reason(code) {
    if (!this.reasons.has(code)) {
      const m = this.module;
      const name = m._tonerender_reason_name(code) >>> 0;
      const text = m._tonerender_reason_text(code) >>> 0;
      this.reasons.set(
        code,
        code === 0 || name === 0 ? { name: null, text: null } : { name: this.#text(name), text: this.#text(text) },
      );
    }
    return this.reasons.get(code);
  }

  // Runs body(scoreAddress, outAddress, own) with the score copied into the
  // module and 16 bytes for the outputs. own(address) hands a buffer that the
  // library gave out to this call, and returns the address: whatever body
  // does, throwing included, every buffer is freed on the way out.
  #withScore(score, what, body) {
    const m = this.module;
    const owned = [];
    const own = (address) => {
      owned.push(address);
      return address;
    };
    const scoreAddress = m._malloc(Math.max(score.length, 1)) >>> 0;
    const out = m._malloc(16) >>> 0;
    try {
      if (scoreAddress === 0 || out === 0) throw new OutOfMemory(what);
      m.HEAPU8.set(score, scoreAddress);
      const status = body(scoreAddress, out, own);
      if (status === ENOMEM) throw new OutOfMemory(what);
      if (status !== 0) throw new Error(`tonerender: status ${status} while ${what}`);
      return out;
    } finally {
      for (const address of owned) m._tonerender_free(address);
      m._free(scoreAddress);
      m._free(out);
    }
  }

  #u32(address) {
    return this.module.HEAPU32[address >>> 2];
  }

  #u64(address) {
    return this.#u32(address) + this.#u32(address + 4) * 2 ** 32;
  }

  // The size in bytes of the score's WAV file, without rendering it.
  wavSize(score) {
    let size = 0;
    this.#withScore(score, 'sizing the sound', (s, out) => {
      const status = this.module._tonerender_wav_size(s, score.length, out);
      if (status === 0) size = this.#u64(out);
      return status;
    });
    return size;
  }

  // Renders the WAV file and hands its bytes, still in the module's memory,
  // to use(bytes), then releases them: use must copy what it keeps.
  // onProgress(done, total), when given, is called now and then.
  renderWav(score, use, onProgress) {
    const m = this.module;
    const callback = onProgress
      ? m.addFunction((context, done, total) => onProgress(Number(done), Number(total)), 'vijj')
      : 0;
    let result;
    try {
      this.#withScore(score, 'rendering', (s, out, own) => {
        const status = m._tonerender_render_wav_progress(s, score.length, out, out + 4, callback, 0);
        if (status !== 0) return status;
        const wav = own(this.#u32(out) >>> 0);
        result = use(m.HEAPU8.subarray(wav, wav + this.#u32(out + 4)));
        return 0;
      });
    } finally {
      if (callback) m.removeFunction(callback);
    }
    return result;
  }

  // The Standard MIDI File the program writes with -o FILE.mid, copied out
  // of the module.
  renderMidi(score) {
    const m = this.module;
    let midi;
    this.#withScore(score, 'writing the MIDI file', (s, out, own) => {
      const status = m._tonerender_render_midi(s, score.length, out, out + 4);
      if (status !== 0) return status;
      const address = own(this.#u32(out) >>> 0);
      midi = m.HEAPU8.slice(address, address + this.#u32(out + 4));
      return 0;
    });
    return midi;
  }

  // A MIDI file (kind 'midi') or a ringtone text (kind 'rtttl') imported as
  // the program's --import does: { score, report: [sentence, ...] }, or
  // { error } with the reader's one line when the file cannot be read.
  importFile(file, kind) {
    const m = this.module;
    let result;
    this.#withScore(file, 'importing', (s, out, own) => {
      const status = m._tonerender_web_import(s, file.length, kind === 'midi' ? 0 : 1, out, out + 4);
      if (status !== 0 && status !== 1) return status;
      const address = own(this.#u32(out) >>> 0);
      const lines = this.decoder.decode(m.HEAPU8.subarray(address, address + this.#u32(out + 4))).split('\n');
      result = status === 0 ? { score: lines[0], report: lines.slice(1) } : { error: lines[0] };
      return 0;
    });
    return result;
  }

  // The score's samples, copied out of the module.
  renderSamples(score) {
    const m = this.module;
    let samples;
    this.#withScore(score, 'rendering', (s, out, own) => {
      const status = m._tonerender_render_samples(s, score.length, out, out + 4);
      if (status !== 0) return status;
      const address = own(this.#u32(out) >>> 0);
      samples = new Int16Array(m.HEAPU8.slice(address, address + 2 * this.#u32(out + 4)).buffer);
      return 0;
    });
    return samples;
  }

  // What each comma field did, in order: { token, kind (a TokenKinds name),
  // duration, wholeNote, frequency, firstSample, sampleCount, reason (the
  // reason's kebab-case name or null), reasonText (its sentence or null),
  // zeroedBy (the index, from 0, of the field that made the duration 0, or
  // null), suggestion (the token the field nearly is, or null) }. Only the
  // first `limit` fields are returned; `count` is the number of all of them,
  // `notes` the number of all that are notes.
  explain(score, limit = Infinity) {
    const m = this.module;
    let fields;
    let count = 0;
    let notes = 0;
    this.#withScore(score, 'reading the score', (s, out, own) => {
      const status = m._tonerender_explain_score(s, score.length, out, out + 4);
      if (status !== 0) return status;
      const block = own(this.#u32(out) >>> 0);
      count = this.#u32(out + 4);
      fields = [];
      const f32 = m.HEAPF32;
      for (let i = 0; i < Math.min(count, limit); ++i) {
        const at = block + i * EffectSize;
        const token = this.#u32(at) >>> 0;
        const suggestion = this.#u32(at + 56) >>> 0;
        const suggestionSize = this.#u32(at + 60);
        // UINT64_MAX, no field: both halves all ones.
        const noField = this.#u32(at + 48) === 0xffffffff && this.#u32(at + 52) === 0xffffffff;
        const reason = this.reason(this.#u32(at + 44));
        fields.push({
          token: this.decoder.decode(m.HEAPU8.subarray(token, token + this.#u32(at + 4))),
          kind: TokenKinds[this.#u32(at + 8)],
          duration: f32[(at + 12) >>> 2],
          wholeNote: f32[(at + 40) >>> 2],
          frequency: f32[(at + 16) >>> 2],
          firstSample: this.#u64(at + 24),
          sampleCount: this.#u64(at + 32),
          reason: reason.name,
          reasonText: reason.text,
          zeroedBy: noField ? null : this.#u64(at + 48),
          suggestion: suggestionSize === 0 ? null : this.decoder.decode(m.HEAPU8.subarray(suggestion, suggestion + suggestionSize)),
        });
      }
      const note = TokenKinds.indexOf('note');
      for (let i = 0; i < count; ++i) if (this.#u32(block + i * EffectSize + 8) === note) ++notes;
      return 0;
    });
    return { fields, count, notes };
  }
}
