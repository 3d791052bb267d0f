// The npm package as its users get it: installed from the tarball into an
// empty folder (run-tests.sh), imported there by name under node, and
// required by name from CommonJS. Every bundled example renders to the very
// bytes of the tonerender program, its WAV file and its MIDI file.
//
// Settings (environment): TONERENDER_PACKAGE_DIR (the folder it is installed
// in), TONERENDER_VERSION (the project's version), TONERENDER_PROGRAM.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { programMidi, programOutput } from './program_output.mjs';

const installed = process.env.TONERENDER_PACKAGE_DIR;
const expectedVersion = process.env.TONERENDER_VERSION;
const packageDir = join(installed, 'node_modules', 'tonerender');

// Under node the module reads its .wasm from disk: a fetch would be a request.
globalThis.fetch = () => {
  throw new Error('the package fetched something under node');
};
// Imported by name from the folder it is installed in, as its users import it.
writeFileSync(join(installed, 'import-by-name.mjs'), "export * from 'tonerender';\n");
const tonerender = await import(pathToFileURL(join(installed, 'import-by-name.mjs')));
// And required by name from a CommonJS file there.
const required = createRequire(join(installed, 'require-by-name.cjs'))('tonerender');

const examplesDir = new URL('../../examples/', import.meta.url);
const examples = readdirSync(examplesDir, { withFileTypes: true })
  .filter((entry) => entry.isDirectory())
  .map((entry) => entry.name);

test('every bundled example renders to the program’s bytes, from bytes and from text, imported and required', () => {
  assert.ok(examples.length >= 4, examples.join(', '));
  for (const name of examples) {
    const notes = readFileSync(new URL(`${name}/notes.txt`, examplesDir));
    const expected = programOutput(notes);
    assert.ok(Buffer.from(required.renderWav(notes)).equals(expected), `${name}: renderWav of require()`);
  }
  for (const name of examples) {
    const notes = readFileSync(new URL(`${name}/notes.txt`, examplesDir));
    const expected = programOutput(notes);
    assert.ok(Buffer.from(tonerender.renderWav(notes)).equals(expected), `${name}: renderWav of the file's bytes`);
    assert.ok(Buffer.from(tonerender.renderWav(notes.toString('utf8'))).equals(expected), `${name}: renderWav of text`);
    assert.equal(tonerender.wavSize(notes), expected.length, name);
    assert.ok(Buffer.from(tonerender.renderMidi(notes)).equals(programMidi(notes)), `${name}: renderMidi`);
    const samples = tonerender.renderSamples(notes);
    assert.ok(Buffer.from(samples.buffer).equals(expected.subarray(tonerender.HeaderSize)), `${name}: renderSamples`);
    const { fields, count } = tonerender.explainScore(notes);
    assert.equal(count, notes.toString('utf8').split('\n')[0].split(',').length, name);
    assert.equal(fields.length, count, name);
  }
});

test('progress, the zero-copy render, explain limits and wrong arguments', () => {
  const score = 'T3,L4,A2,é,c2,L,E2';
  const calls = [];
  const wav = tonerender.renderWav(score, { onProgress: (done, total) => calls.push([done, total]) });
  assert.ok(calls.length > 0 && calls.at(-1)[0] === calls.at(-1)[1], JSON.stringify(calls));
  assert.ok(Buffer.from(wav).equals(programOutput(score)));
  assert.equal(tonerender.withWav(score, (bytes) => bytes.length), wav.length);
  const { fields, count, notes } = tonerender.explainScore(score, { limit: 2 });
  assert.deepEqual([fields.map((f) => f.token), count, notes], [['T3', 'L4'], 7, 2]);
  assert.throws(() => tonerender.renderWav(42), TypeError);
  assert.throws(() => tonerender.renderWav('T1,' + 'C0,'.repeat(6100)), tonerender.OutOfMemory);
  assert.throws(() => required.renderWav('T1,' + 'C0,'.repeat(6100)), required.OutOfMemory);
  assert.throws(() => required.renderWav(42), TypeError);
});

test('require() hands out the same names and values as the ES module', () => {
  assert.deepEqual(Object.keys(required).sort(), Object.keys(tonerender).sort());
  for (const name of ['HeaderSize', 'SampleRate', 'TokenKinds']) assert.deepEqual(required[name], tonerender[name], name);
  assert.equal(required.version(), expectedVersion);
  assert.deepEqual(required.explainScore(' C2,L'), tonerender.explainScore(' C2,L'));
});

test('the package is named and versioned as the project, with its licence, and declares what it exports', () => {
  const manifest = JSON.parse(readFileSync(join(packageDir, 'package.json'), 'utf8'));
  assert.equal(manifest.name, 'tonerender');
  assert.equal(manifest.version, expectedVersion);
  assert.equal(manifest.license, 'MIT');
  assert.equal(tonerender.version(), expectedVersion);
  assert.deepEqual(Object.keys(manifest.dependencies ?? {}), []);
  const files = readdirSync(packageDir).sort();
  const licence = readdirSync(new URL('../..', import.meta.url)).includes('LICENSE') ? ['LICENSE'] : [];
  assert.deepEqual(
    files,
    [
      ...licence,
      'README.md',
      'package.json',
      'tonerender-api.js',
      'tonerender-functions.js',
      'tonerender-module.js',
      'tonerender-module.wasm',
      'tonerender.cjs',
      'tonerender.d.cts',
      'tonerender.d.ts',
      'tonerender.js',
      'wav-format.js',
    ].sort(),
  );
  // Every name the module exports is declared, and nothing else.
  const declarations = readFileSync(join(packageDir, manifest.types), 'utf8');
  const declared = [...declarations.matchAll(/^export (?:declare )?(?:function|const|class) (\w+)/gm)].map((m) => m[1]);
  assert.deepEqual(declared.sort(), Object.keys(tonerender).sort());
});

// TypeScript with module nodenext, in an ES module project and in a CommonJS
// one, where its import becomes a require(): the declarations accept the uses
// and refuse the misuses of package-types.ts, and a compiled use runs.
const tsc = new URL('node_modules/typescript/bin/tsc', import.meta.url).pathname;
const tscOptions = ['--strict', '--target', 'es2022', '--lib', 'es2022,dom', '--module', 'nodenext'];
function compile(dir, ...files) {
  try {
    execFileSync(process.execPath, [tsc, ...tscOptions, ...files], { cwd: dir, encoding: 'utf8' });
  } catch (failure) {
    assert.fail(`tsc in ${dir}: ${failure.stdout}${failure.stderr}`);
  }
}

for (const type of ['module', 'commonjs']) {
  test(`the declarations type-check package-types.ts, and a compiled use runs, in a project of type ${type}`, async () => {
    const dir = join(installed, `typescript-${type}`);
    mkdirSync(dir, { recursive: true });
    writeFileSync(join(dir, 'package.json'), JSON.stringify({ type }));
    copyFileSync(new URL('package-types.ts', import.meta.url), join(dir, 'package-types.ts'));
    compile(dir, '--noEmit', 'package-types.ts');
    const score = 'T2,L8,C2,E2,G2';
    writeFileSync(
      join(dir, 'use.ts'),
      `import { renderWav, HeaderSize } from 'tonerender';\nexport const wav = renderWav('${score}');\nexport const header = HeaderSize;\n`,
    );
    compile(dir, 'use.ts');
    const emitted = readFileSync(join(dir, 'use.js'), 'utf8');
    assert.match(emitted, type === 'commonjs' ? /require\("tonerender"\)/ : /from 'tonerender'/);
    const use =
      type === 'commonjs' ? createRequire(join(dir, 'use.js'))('./use.js') : await import(pathToFileURL(join(dir, 'use.js')));
    assert.equal(use.header, 44);
    assert.ok(Buffer.from(use.wav).equals(programOutput(score)));
  });
}
