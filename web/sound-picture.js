// A picture of a sound, small enough to hand to the page whatever the length
// of the sound: the waveform as the lowest and highest sample of each column,
// and a spectrogram on a logarithmic frequency scale.

import { SampleRate } from './wav-format.js';

// The spectrogram's frequency range: P (10 Hz) at the bottom, and above C5,
// which sounds at about 2100 Hz.
export const LowHz = 8;
export const HighHz = 2800;

// Each spectrogram column is the spectrum of this many samples around its
// centre (93 ms, about 11 Hz between bins), under a Hann window.
const FftSize = 4096;

// Relative level (dB below the loudest point) that maps to black.
const Floor = 80;

export function soundPicture(samples, columns = 1024, rows = 192) {
  const n = samples.length;
  const count = Math.max(0, Math.min(columns, n));
  const min = new Int16Array(count);
  const max = new Int16Array(count);
  for (let c = 0; c < count; ++c) {
    const begin = Math.floor((c * n) / count);
    const end = Math.max(begin + 1, Math.floor(((c + 1) * n) / count));
    let low = samples[begin];
    let high = low;
    for (let i = begin + 1; i < end; ++i) {
      const s = samples[i];
      if (s < low) low = s;
      else if (s > high) high = s;
    }
    min[c] = low;
    max[c] = high;
  }
  return { sampleCount: n, columns: count, min, max, rows, spectrogram: spectrogram(samples, count, rows) };
}

// Levels 0..255 (255 the loudest of the sound), row 0 the lowest frequency,
// column-major: [column * rows + row].
function spectrogram(samples, columns, rows) {
  const out = new Uint8Array(columns * rows);
  if (columns === 0) return out;
  const fft = new Fft(FftSize);
  const window = new Float64Array(FftSize);
  for (let i = 0; i < FftSize; ++i) window[i] = 0.5 - 0.5 * Math.cos((2 * Math.PI * i) / FftSize);
  // The bins of each row: the row's stretch of frequencies, at least one bin.
  const firstBin = new Int32Array(rows);
  const lastBin = new Int32Array(rows);
  for (let r = 0; r < rows; ++r) {
    const low = LowHz * (HighHz / LowHz) ** (r / rows);
    const high = LowHz * (HighHz / LowHz) ** ((r + 1) / rows);
    firstBin[r] = Math.round((low * FftSize) / SampleRate);
    lastBin[r] = Math.max(firstBin[r], Math.round((high * FftSize) / SampleRate) - 1);
  }
  const levels = new Float32Array(columns * rows);
  const re = new Float64Array(FftSize);
  const im = new Float64Array(FftSize);
  let loudest = -Infinity;
  const n = samples.length;
  for (let c = 0; c < columns; ++c) {
    const centre = Math.floor(((c + 0.5) * n) / columns);
    const start = centre - FftSize / 2;
    for (let i = 0; i < FftSize; ++i) {
      const k = start + i;
      re[i] = k >= 0 && k < n ? samples[k] * window[i] : 0;
      im[i] = 0;
    }
    fft.transform(re, im);
    for (let r = 0; r < rows; ++r) {
      let power = 0;
      for (let b = firstBin[r]; b <= lastBin[r]; ++b) power = Math.max(power, re[b] * re[b] + im[b] * im[b]);
      const level = 10 * Math.log10(power + 1e-3);
      levels[c * rows + r] = level;
      if (level > loudest) loudest = level;
    }
  }
  for (let i = 0; i < levels.length; ++i) {
    out[i] = Math.max(0, Math.min(255, Math.round(((levels[i] - loudest + Floor) / Floor) * 255)));
  }
  return out;
}

// In-place radix-2 complex FFT of a fixed power-of-two size.
class Fft {
  constructor(size) {
    this.size = size;
    this.cos = new Float64Array(size / 2);
    this.sin = new Float64Array(size / 2);
    for (let i = 0; i < size / 2; ++i) {
      this.cos[i] = Math.cos((2 * Math.PI * i) / size);
      this.sin[i] = -Math.sin((2 * Math.PI * i) / size);
    }
    this.reversed = new Uint32Array(size);
    const bits = Math.log2(size);
    for (let i = 0; i < size; ++i) {
      let r = 0;
      for (let b = 0; b < bits; ++b) r |= ((i >> b) & 1) << (bits - 1 - b);
      this.reversed[i] = r;
    }
  }

  transform(re, im) {
    const n = this.size;
    for (let i = 0; i < n; ++i) {
      const j = this.reversed[i];
      if (j > i) {
        [re[i], re[j]] = [re[j], re[i]];
        [im[i], im[j]] = [im[j], im[i]];
      }
    }
    for (let half = 1; half < n; half *= 2) {
      const step = n / (2 * half);
      for (let start = 0; start < n; start += 2 * half) {
        for (let k = 0; k < half; ++k) {
          const wr = this.cos[k * step];
          const wi = this.sin[k * step];
          const a = start + k;
          const b = a + half;
          const tr = re[b] * wr - im[b] * wi;
          const ti = re[b] * wi + im[b] * wr;
          re[b] = re[a] - tr;
          im[b] = im[a] - ti;
          re[a] += tr;
          im[a] += ti;
        }
      }
    }
  }
}
