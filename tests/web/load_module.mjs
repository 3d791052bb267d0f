// Loads an emscripten module (MODULARIZE) under node from its .js file, handing
// it the .wasm bytes so that it never tries to fetch them.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';

export async function loadModule(jsPath) {
  const require = createRequire(import.meta.url);
  const factory = require(jsPath);
  const wasmBinary = readFileSync(jsPath.replace(/\.js$/, '.wasm'));
  return factory({ wasmBinary });
}

// The site's directory (build-web/web by default) and the tests' own modules.
export const siteDir = process.env.TONERENDER_SITE ?? new URL('../../build-web/web', import.meta.url).pathname;
export const testModuleDir =
  process.env.TONERENDER_TEST_MODULES ?? new URL('../../build-web/tests-web', import.meta.url).pathname;
