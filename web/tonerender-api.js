// The library's C interface (include/tonerender/tonerender_c.h) over the
// WebAssembly module, as plain JavaScript values: a score is the bytes of a
// notes.txt file (a Uint8Array), of which only the first line counts.
//
// Addresses are unsigned 32-bit (memory may grow to 4 GB), so every address
// taken from the module is read with >>> 0. 64-bit values come back as Number
// (read as two 32-bit halves, or a BigInt argument converted): exact below
// 2^53, far beyond any size or sample count that 4 GB of memory can hold.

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
const EffectSize = 40;

export class Tonerender {
  constructor(module) {
    this.module = module;
    // A byte-order mark is part of the token, not to be dropped.
    this.decoder = new TextDecoder('utf-8', { ignoreBOM: true });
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
  // duration, frequency, firstSample, sampleCount }. Only the first `limit`
  // fields are returned; `count` is the number of all of them.
  explain(score, limit = Infinity) {
    const m = this.module;
    let fields;
    let count = 0;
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
        fields.push({
          token: this.decoder.decode(m.HEAPU8.subarray(token, token + this.#u32(at + 4))),
          kind: TokenKinds[this.#u32(at + 8)],
          duration: f32[(at + 12) >>> 2],
          frequency: f32[(at + 16) >>> 2],
          firstSample: this.#u64(at + 24),
          sampleCount: this.#u64(at + 32),
        });
      }
      return 0;
    });
    return { fields, count };
  }
}
