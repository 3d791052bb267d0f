// The client: starts `tonerender --lsp` (the program named by the setting
// tonerender.path) for the documents of language tonerender, and passes the
// setting tonerender.lengthHints on, at start and whenever it changes.
const vscode = require('vscode');
const { LanguageClient } = require('vscode-languageclient/node');

let client;

function activate(context) {
  const settings = vscode.workspace.getConfiguration('tonerender');
  const server = { command: settings.get('path', 'tonerender'), args: ['--lsp'] };
  client = new LanguageClient('tonerender', 'tonerender', { run: server, debug: server }, {
    documentSelector: [{ language: 'tonerender' }],
    initializationOptions: { lengthHints: settings.get('lengthHints', true) },
    synchronize: { configurationSection: 'tonerender' },
  });
  context.subscriptions.push(client);
  return client.start();
}

function deactivate() {
  return client ? client.stop() : undefined;
}

module.exports = { activate, deactivate };
