// Fuzz target: the language server fed random messages and random document edits. The input
// is split at NUL bytes into pieces; a piece that starts with "{" is a message body as it is,
// any other piece becomes the new text of one of two generator templates (opened the first
// time, changed after) followed by every positional and whole-document request at a place
// taken from the piece, completions at its end and at a byte it names, a rename, the quick
// fixes, a symbol search and the preview. Every reply must be JSON and the server must never
// end on its own.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/harness.h"
#include "tools/lsp/positions.h"
#include "tools/lsp/protocol.h"
#include "tools/lsp/server.h"

namespace {

void send(lsp::Server& server, std::string_view body) {
  for (const std::string& reply : server.handle(body)) {
    quilvaron::Value parsed;
    fuzz::check(quilvaron::decodeJson(reply, parsed).empty(), "a reply is not JSON", reply);
  }
  fuzz::check(!server.done(), "the server ended without an exit message", body);
}

std::string quoted(std::string_view s) {
  std::string out;
  lsp::appendJsonString(out, s);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  lsp::Server server("file:///doc/checks.md");
  send(server, R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})");
  bool opened[2] = {false, false};
  int turn = 0;
  while (!input.empty()) {
    size_t cut = input.find('\0');
    std::string_view piece = input.substr(0, cut);
    input = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);
    if (!piece.empty() && piece.front() == '{') {
      if (piece.find("\"exit\"") == std::string_view::npos) send(server, piece);
      continue;
    }
    const int which = turn++ % 2;
    const std::string uri = which ? "file:///fuzz/provider.tmpl" : "file:///fuzz/resource.tmpl";
    const std::string doc = R"("textDocument":{"uri":")" + uri + "\"";
    if (!opened[which]) {
      send(server, R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{)" + doc +
                       R"(,"languageId":"quilvaron","version":1,"text":)" + quoted(piece) + "}}}");
      opened[which] = true;
    } else {
      send(server, R"({"jsonrpc":"2.0","method":"textDocument/didChange","params":{)" + doc +
                       R"(},"contentChanges":[{"text":)" + quoted(piece) + "}]}}");
    }
    const std::string position = R"("position":{"line":)" + std::to_string(piece.size() % 3) + R"(,"character":)" +
                                 std::to_string(piece.size() % 17) + "}";
    for (const char* method : {"textDocument/hover", "textDocument/completion", "textDocument/definition",
                               "textDocument/references", "textDocument/documentSymbol", "textDocument/documentHighlight",
                               "textDocument/prepareRename", "textDocument/signatureHelp", "textDocument/foldingRange",
                               "textDocument/semanticTokens/full"})
      send(server, std::string(R"({"jsonrpc":"2.0","id":2,"method":")") + method + R"(","params":{)" + doc + "}," +
                       position + "}}");
    // Completion where typing happens: at the end of the text, and at a byte taken from it.
    const lsp::Positions places(piece);
    for (size_t offset : {piece.size(), piece.empty() ? 0 : static_cast<unsigned char>(piece[0]) % (piece.size() + 1)}) {
      const lsp::Position p = places.position(piece, offset);
      send(server, R"({"jsonrpc":"2.0","id":6,"method":"textDocument/completion","params":{)" + doc +
                       R"(},"position":{"line":)" + std::to_string(p.line) + R"(,"character":)" +
                       std::to_string(p.character) + "}}}");
    }
    // A rename to a name taken from the piece, the quick fixes of its first lines, a search.
    send(server, R"({"jsonrpc":"2.0","id":3,"method":"textDocument/rename","params":{)" + doc + "}," + position +
                     R"(,"newName":)" + quoted(piece.substr(0, piece.size() % 5)) + "}}");
    send(server, R"({"jsonrpc":"2.0","id":4,"method":"textDocument/codeAction","params":{)" + doc +
                     R"(},"range":{"start":{"line":0,"character":0},"end":{"line":)" + std::to_string(piece.size() % 4) +
                     R"(,"character":0}},"context":{"diagnostics":[]}}})");
    send(server, R"({"jsonrpc":"2.0","id":5,"method":"workspace/symbol","params":{"query":)" +
                     quoted(piece.substr(0, piece.size() % 3)) + "}}");
    // The preview, now and then with settings taken from the piece (short: no path to a device).
    if (piece.size() % 5 == 1)
      send(server, R"({"jsonrpc":"2.0","method":"workspace/didChangeConfiguration","params":{"settings":{"quilvaron":{"preview":{"options":)" +
                       quoted(piece.substr(0, piece.size() % 9)) + "}}}}}");
    send(server, R"({"jsonrpc":"2.0","id":6,"method":"quilvaron/preview","params":{"uri":")" + uri + R"(","objectType":)" +
                     std::to_string(piece.size() % 4) + "}}");
    // Changes on disk and saves: the siblings are read again.
    if (piece.size() % 7 == 0)
      send(server, R"({"jsonrpc":"2.0","method":"workspace/didChangeWatchedFiles","params":{"changes":[{"uri":")" + uri +
                       R"(","type":2}]}})");
    if (piece.size() % 11 == 0) send(server, R"({"jsonrpc":"2.0","method":"textDocument/didSave","params":{)" + doc + "}}}");
  }
  return 0;
}
