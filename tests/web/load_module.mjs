// Loads the emscripten modules under node from their .js files, handing them
// the .wasm bytes so that they never try to fetch them.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { pathToFileURL } from 'node:url';

// The site (build-web/web by default) and the tests' own modules.
export const siteDir = process.env.TONERENDER_SITE ?? new URL('../../build-web/web', import.meta.url).pathname;
export const testModuleDir =
  process.env.TONERENDER_TEST_MODULES ?? new URL('../../build-web/tests-web', import.meta.url).pathname;

// One of the site's JavaScript modules.
export function siteModule(name) {
  return import(pathToFileURL(`${siteDir}/${name}`));
}

// A fresh instance of the site's WebAssembly library, under the interface
// that web/tonerender.js wraps.
export async function loadTonerender() {
  const { default: createModule } = await siteModule('tonerender-module.js');
  const { Tonerender } = await siteModule('tonerender-api.js');
  return new Tonerender(await createModule({ wasmBinary: readFileSync(`${siteDir}/tonerender-module.wasm`) }));
}

// A module built for node alone (MODULARIZE, CommonJS).
export async function loadNodeModule(jsPath) {
  const factory = createRequire(import.meta.url)(jsPath);
  return factory({ wasmBinary: readFileSync(jsPath.replace(/\.js$/, '.wasm')) });
}
