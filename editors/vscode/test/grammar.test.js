// The TextMate grammar against the language server: for each score of the
// table, every field of the first line gets, from the grammar, the scope that
// package.json's semanticTokenScopes gives the semantic token the server
// (tonerender --lsp, $TONERENDER_PROGRAM) sends for it; a field that gets no
// token (an empty one) gets no scope of a token; later lines are comments.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { spawn } = require('node:child_process');
const vsctm = require('vscode-textmate');
const oniguruma = require('vscode-oniguruma');

const root = path.join(__dirname, '..');
const manifest = JSON.parse(fs.readFileSync(path.join(root, 'package.json'), 'utf8'));
const scopeOfType = manifest.contributes.semanticTokenScopes[0].scopes;

const SCORES = [
  'T2,L4,E2,E2,F2,G2,G2,F2,E2,D2,C2',
  'C0,Cs0,B4,C5,P,As2,Gs4,Ds1,Fs3',
  'e2, C3,L4 ,C#2,Db2,Es2,Bs1,C6,c5,p',
  'T,L,1,2,3,4,6,8,16,T1,T3,L1,L2,L8,L16,T4,L3,L32,12',
  ',,A2,,',
  '\ufeffT2,\u00a0A2,A2\u200b,\ud83c\udfb5,Cs2x',
  'T2,C2\nlater lines are ignored\nT2,C2',
];

async function loadGrammar() {
  const wasm = fs.readFileSync(require.resolve('vscode-oniguruma/release/onig.wasm')).buffer;
  await oniguruma.loadWASM(wasm);
  const registry = new vsctm.Registry({
    onigLib: Promise.resolve({
      createOnigScanner: (patterns) => new oniguruma.OnigScanner(patterns),
      createOnigString: (text) => new oniguruma.OnigString(text),
    }),
    loadGrammar: async () => {
      const file = path.join(root, manifest.contributes.grammars[0].path);
      return vsctm.parseRawGrammar(fs.readFileSync(file, 'utf8'), file);
    },
  });
  return registry.loadGrammar('source.tonerender');
}

// A client of the server: one request at a time, answers matched by id.
class Server {
  constructor(program) {
    this.child = spawn(program, ['--lsp'], { stdio: ['pipe', 'pipe', 'inherit'] });
    this.buffer = Buffer.alloc(0);
    this.waiting = new Map();
    this.nextId = 1;
    this.child.stdout.on('data', (data) => this.receive(data));
  }

  receive(data) {
    this.buffer = Buffer.concat([this.buffer, data]);
    for (;;) {
      const end = this.buffer.indexOf('\r\n\r\n');
      if (end < 0) return;
      const length = Number(/Content-Length: (\d+)/i.exec(this.buffer.subarray(0, end).toString())[1]);
      if (this.buffer.length < end + 4 + length) return;
      const message = JSON.parse(this.buffer.subarray(end + 4, end + 4 + length).toString('utf8'));
      this.buffer = this.buffer.subarray(end + 4 + length);
      if (message.id !== undefined && this.waiting.has(message.id)) {
        this.waiting.get(message.id)(message);
        this.waiting.delete(message.id);
      }
    }
  }

  send(message) {
    const body = Buffer.from(JSON.stringify({ jsonrpc: '2.0', ...message }), 'utf8');
    this.child.stdin.write(`Content-Length: ${body.length}\r\n\r\n`);
    this.child.stdin.write(body);
  }

  request(method, params) {
    const id = this.nextId++;
    return new Promise((resolve) => {
      this.waiting.set(id, resolve);
      this.send({ id, method, params });
    });
  }

  async stop() {
    await this.request('shutdown', null);
    this.send({ method: 'exit' });
    return new Promise((resolve) => this.child.on('exit', resolve));
  }
}

test('each field gets the scope of its semantic token', async (t) => {
  const program = process.env.TONERENDER_PROGRAM;
  assert.ok(program, 'TONERENDER_PROGRAM names the program');
  const grammar = await loadGrammar();
  const server = new Server(program);
  // A failed check must not leave the server holding the test open.
  t.after(() => server.child.kill());
  const init = await server.request('initialize', { capabilities: {} });
  const legend = init.result.capabilities.semanticTokensProvider.legend.tokenTypes;
  assert.deepStrictEqual(Object.keys(scopeOfType).sort(), [...legend].sort());
  server.send({ method: 'initialized', params: {} });

  for (const [number, text] of SCORES.entries()) {
    const uri = `file:///score${number}.tune`;
    server.send({ method: 'textDocument/didOpen',
      params: { textDocument: { uri, languageId: 'tonerender', version: 1, text } } });
    const answer = await server.request('textDocument/semanticTokens/full', { textDocument: { uri } });
    // The server's tokens as [start, end, scope] on the first line, in UTF-16 units.
    const expected = [];
    const data = answer.result.data;
    let start = 0;
    for (let i = 0; i < data.length; i += 5) {
      assert.strictEqual(data[i], 0, 'every token is on the first line');
      start += data[i + 1];
      expected.push([start, start + data[i + 2], scopeOfType[legend[data[i + 3]]][0]]);
    }

    const lines = text.split('\n');
    let state = vsctm.INITIAL;
    const got = [];
    for (const [index, line] of lines.entries()) {
      const result = grammar.tokenizeLine(line, state);
      state = result.ruleStack;
      for (const token of result.tokens) {
        const scope = token.scopes[token.scopes.length - 1];
        if (index > 0) {
          if (token.endIndex > token.startIndex) assert.strictEqual(scope, 'comment.line.ignored.tonerender', line);
        } else if (scope !== 'source.tonerender' && !scope.startsWith('punctuation.')) {
          got.push([token.startIndex, token.endIndex, scope]);
        }
      }
    }
    assert.deepStrictEqual(got, expected, JSON.stringify(text));
  }
  assert.strictEqual(await server.stop(), 0);
});
