// The npm package for require(): the functions and values of tonerender.js,
// ready when require() returns. The ES module waits for its WebAssembly code
// with a top-level await, which require() cannot wait for; here the code is
// read and started synchronously, as Node allows outside a browser. Node
// 20.19 or 22.12 and later require the ES modules this file is made of.
'use strict';

const { readFileSync } = require('node:fs');
const { join } = require('node:path');
const createModule = require('./tonerender-module.js').default;
const { functionsOf } = require('./tonerender-functions.js');
const { OutOfMemory, TokenKinds } = require('./tonerender-api.js');
const { HeaderSize, SampleRate } = require('./wav-format.js');

// emscripten's module takes a hook that instantiates the code itself; given
// the instance at once, it starts before its factory returns, filling in the
// options object it was handed.
const started = {
  instantiateWasm(imports, receiveInstance) {
    const code = new WebAssembly.Module(readFileSync(join(__dirname, 'tonerender-module.wasm')));
    const instance = new WebAssembly.Instance(code, imports);
    receiveInstance(instance, code);
    return instance.exports;
  },
};
createModule(started);
if (!started.calledRun) throw new Error('tonerender: the WebAssembly module did not start');

module.exports = { ...functionsOf(started), OutOfMemory, TokenKinds, HeaderSize, SampleRate };
