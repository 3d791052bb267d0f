// The native program's sound.wav for a score, to compare the WebAssembly
// build's bytes with: it reads notes.txt in its working directory and writes
// beside its executable, so a copy runs in a fresh directory. And its MIDI
// file, written with -o tune.mid, and what its --import makes of a file.
import { execFileSync, spawnSync } from 'node:child_process';
import { chmodSync, copyFileSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

// TONERENDER_PROGRAM, default build/tonerender.
export const program = process.env.TONERENDER_PROGRAM ?? new URL('../../build/tonerender', import.meta.url).pathname;

export function programOutput(score) {
  const dir = mkdtempSync(join(tmpdir(), 'tonerender-web-'));
  try {
    copyFileSync(program, join(dir, 'tonerender'));
    chmodSync(join(dir, 'tonerender'), 0o755);
    writeFileSync(join(dir, 'notes.txt'), score);
    execFileSync(join(dir, 'tonerender'), { cwd: dir });
    return readFileSync(join(dir, 'sound.wav'));
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

export function programMidi(score) {
  const dir = mkdtempSync(join(tmpdir(), 'tonerender-web-'));
  try {
    writeFileSync(join(dir, 'notes.txt'), score);
    execFileSync(program, ['-o', 'tune.mid', 'notes.txt'], { cwd: dir });
    return readFileSync(join(dir, 'tune.mid'));
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// The score line --import prints for the file `name` holding `bytes`, and the
// report's sentences without the program's prefix.
export function programImport(name, bytes) {
  const dir = mkdtempSync(join(tmpdir(), 'tonerender-web-'));
  try {
    writeFileSync(join(dir, name), bytes);
    const run = spawnSync(program, ['--import', name], { cwd: dir, encoding: 'utf8' });
    if (run.status !== 0) throw new Error(`--import ${name}: ${run.stderr}`);
    const prefix = `tonerender: ${name}: `;
    const report = run.stderr.split('\n').filter((line) => line !== '');
    for (const line of report) if (!line.startsWith(prefix)) throw new Error(`--import ${name}: ${line}`);
    return { score: run.stdout.replace(/\n$/, ''), report: report.map((line) => line.slice(prefix.length)) };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}
