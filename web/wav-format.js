// The WAV files the library writes: one channel of 16-bit samples at 44100 a
// second, straight after a 44-byte header. Every script takes these numbers
// from here; web/module_abi.cpp holds them to the library's own.

export const SampleRate = 44100;
export const HeaderSize = 44;
export const BytesPerSample = 2;

// The number of samples in a WAV file of `size` bytes.
export function sampleCountOf(size) {
  return (size - HeaderSize) / BytesPerSample;
}

// The length in seconds of the sound in a WAV file of `size` bytes.
export function secondsOf(size) {
  return sampleCountOf(size) / SampleRate;
}
