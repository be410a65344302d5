// Starts quilvaron-lsp for template files and hands it to the editor's language client.
const vscode = require("vscode");
const { LanguageClient } = require("vscode-languageclient/node");

let client;

function activate(context) {
  const command = vscode.workspace.getConfiguration("quilvaron").get("serverPath") || "quilvaron-lsp";
  client = new LanguageClient(
    "quilvaron",
    "Quilvaron templates",
    { command, args: ["--stdio"] },
    { documentSelector: [{ scheme: "file", language: "quilvaron" }, { scheme: "untitled", language: "quilvaron" }] }
  );
  context.subscriptions.push(client);
  return client.start();
}

function deactivate() {
  return client ? client.stop() : undefined;
}

module.exports = { activate, deactivate };
