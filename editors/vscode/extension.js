// Starts quilvaron-lsp for template files and hands it to the editor's language client; shows
// the server's preview of the generator's output beside the editor.
const vscode = require("vscode");
const { LanguageClient } = require("vscode-languageclient/node");

let client;

// The preview is a read-only virtual document per templates' folder, its text the server's
// newest preview of that folder: set by the command, then by every previewChanged
// notification the server sends after an edit.
const previewScheme = "quilvaron-preview";

class PreviewDocuments {
  constructor() {
    this.texts = new Map(); // preview document URI -> text
    this.changed = new vscode.EventEmitter();
    this.onDidChange = this.changed.event;
  }
  // The preview document of a folder (the server's "folder", a file: URI ending in "/").
  uriOf(folder) {
    const f = vscode.Uri.parse(folder);
    return f.with({ scheme: previewScheme, path: f.path + "quilvaron preview" });
  }
  update(result) {
    if (!result || typeof result.folder !== "string") return undefined;
    const uri = this.uriOf(result.folder);
    this.texts.set(uri.toString(), result.text);
    this.changed.fire(uri);
    return uri;
  }
  provideTextDocumentContent(uri) {
    return this.texts.get(uri.toString()) || "";
  }
}

function activate(context) {
  const settings = vscode.workspace.getConfiguration("quilvaron");
  const command = settings.get("serverPath") || "quilvaron-lsp";
  client = new LanguageClient(
    "quilvaron",
    "Quilvaron templates",
    { command, args: ["--stdio"] },
    {
      documentSelector: [{ scheme: "file", language: "quilvaron" }, { scheme: "untitled", language: "quilvaron" }],
      // The preview's settings, at the start and whenever they change.
      initializationOptions: { quilvaron: { preview: settings.get("preview") } },
      synchronize: { configurationSection: "quilvaron" },
    }
  );
  const previews = new PreviewDocuments();
  context.subscriptions.push(
    client,
    vscode.workspace.registerTextDocumentContentProvider(previewScheme, previews),
    client.onNotification("quilvaron/previewChanged", (result) => previews.update(result)),
    vscode.commands.registerCommand("quilvaron.showPreview", async () => {
      const editor = vscode.window.activeTextEditor;
      const params = editor && editor.document.uri.scheme === "file" ? { uri: editor.document.uri.toString() } : {};
      let result;
      try {
        result = await client.sendRequest("quilvaron/preview", params);
      } catch (e) {
        vscode.window.showErrorMessage("Quilvaron preview: " + (e && e.message ? e.message : e));
        return;
      }
      const uri = previews.update(result);
      if (!uri) return;
      const doc = await vscode.workspace.openTextDocument(uri);
      await vscode.window.showTextDocument(doc, { viewColumn: vscode.ViewColumn.Beside, preview: false, preserveFocus: true });
    })
  );
  return client.start();
}

function deactivate() {
  return client ? client.stop() : undefined;
}

module.exports = { activate, deactivate };
