// Uses of the npm package that its declarations must accept, and misuses
// they must refuse (each @ts-expect-error fails the check if the line is
// accepted). Type-checked by package.test.mjs where the package is installed.
import {
  explainScore,
  HeaderSize,
  OutOfMemory,
  renderMidi,
  renderSamples,
  renderWav,
  SampleRate,
  TokenKinds,
  version,
  wavSize,
  withWav,
  type Explanation,
  type TokenEffect,
  type TokenKind,
} from 'tonerender';

const wav: Uint8Array = renderWav('T2,L4,A2', { onProgress: (done: number, total: number) => done <= total });
const fromBytes: Uint8Array = renderWav(new TextEncoder().encode('A2'));
const samples: Int16Array = renderSamples('A2');
const midi: Uint8Array = renderMidi('T2,L4,A2');
const size: number = wavSize('A2') + HeaderSize + SampleRate;
const length: number = withWav('A2', (bytes) => bytes.length);
const { fields, count, notes }: Explanation = explainScore(' C2,L', { limit: 10 });
const first: TokenEffect | undefined = fields[0];
const kind: TokenKind | undefined = first?.kind;
const reason: string | null | undefined = first?.reason;
const zeroedBy: number | null | undefined = first?.zeroedBy;
const kinds: readonly TokenKind[] = TokenKinds;
const text: string = version();
const failure: Error = new OutOfMemory('rendering');

// @ts-expect-error a score is text or bytes
renderWav(42);
// @ts-expect-error the kinds are the five names
const wrong: TokenKind = 'rest';
// @ts-expect-error the samples are 16-bit
const floats: Float32Array = renderSamples('A2');

export { wav, fromBytes, samples, midi, size, length, count, notes, kind, reason, zeroedBy, kinds, text, failure, wrong, floats };
