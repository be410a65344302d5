/*
 * Handles the client's decoded messages. handle() decodes each body and keeps its id exactly as
 * written, and dispatch() sends it by method to the state it changes or to the feature that
 * answers. open_ holds the unsaved texts, disk_ caches file reads, including misses, and last_
 * holds the one group analysed most recently, which any textDocument/did notification throws away.
 * analyse() groups the three generator templates of a folder, preferring open text to disk text,
 * while any other file is analysed alone. publish() sends diagnostics for each open file of the
 * group, then a preview if the folder is followed.
 */
#include "tools/lsp/server.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <new>
#include <set>

#include "tools/common/uri_path.h"
#include "tools/lsp/features.h"
#include "tools/lsp/knowledge.h"
#include "tools/lsp/places.h"
#include "tools/lsp/protocol.h"
#include "util/fileio.h"

namespace lsp {

using quilvaron::Kind;
using quilvaron::Symbol;
using quilvaron::Value;

namespace {

// A file with one of these names is analysed together with its siblings of the same names in its
// folder.
constexpr std::string_view kGeneratorFiles[] = {"resource.tmpl", "provider.tmpl", "resource_test.tmpl"};

// JSON-RPC error codes.
constexpr int kParseError = -32700, kInvalidRequest = -32600, kMethodNotFound = -32601, kInternalError = -32603,
              kNotInitialized = -32002, kRequestFailed = -32803;


// Accepts only non-negative whole numbers below 1e15: 4.0 gives 4, while -1, 2.5 or a non-number
// gives otherwise.
long long wholeOf(const Value& v, long long otherwise) {
  if (v.kind() != Kind::Double) return otherwise;
  double d = v.asDouble();
  return d >= 0 && d < 1e15 && d == std::floor(d) ? static_cast<long long>(d) : otherwise;
}

// find() returns npos when there is no newline, and min() turns that into the text's size.
size_t endOfLine(std::string_view text, size_t offset) { return std::min(text.find('\n', offset), text.size()); }

// ---- uris ----

using tools::uriDecoded;

// Cuts after the last '/' or ':', so "untitled:a.tmpl" gives "a.tmpl" and a text with neither
// comes back whole.
std::string_view lastSegment(std::string_view uri) {
  size_t cut = uri.find_last_of("/:");
  return cut == std::string_view::npos ? uri : uri.substr(cut + 1);
}

// ---- messages out ----

std::string response(std::string_view id, std::string_view resultJson) {
  JsonWriter w;
  // The id is written raw because it is the client's own JSON text from idText().
  w.beginObject().key("jsonrpc").text("2.0").key("id").raw(id).key("result").raw(resultJson).endObject();
  return w.str();
}

std::string errorResponse(std::string_view id, int code, std::string_view message) {
  JsonWriter w;
  // With no id known, as after a parse error, the reply carries null.
  w.beginObject().key("jsonrpc").text("2.0").key("id").raw(id.empty() ? "null" : id).key("error").beginObject();
  w.key("code").number(code).key("message").text(message).endObject().endObject();
  return w.str();
}

std::string markdown(std::string_view value, const Server::Analysis& a, size_t file, size_t begin, size_t end) {
  JsonWriter w;
  w.beginObject().key("contents").beginObject().key("kind").text("markdown").key("value").text(value).endObject();
  w.key("range");
  writeRange(w, a, file, begin, end);
  w.endObject();
  return w.str();
}

// The printf verb around offset inside a quoted format text: [percent, verb] and the verb.
bool verbAt(std::string_view text, size_t offset, size_t& begin, size_t& verbAt, char& verb) {
  size_t lineStart = text.rfind('\n', offset == 0 ? 0 : offset - 1);
  lineStart = lineStart == std::string_view::npos ? 0 : lineStart + 1;
  for (size_t p = offset + 1; p-- > lineStart && offset - p < 32;) {
    if (text[p] != '%') continue;
    // A '%' right after another '%' counts as escaped.
    if (p > lineStart && text[p - 1] == '%') continue;
    size_t i = p + 1;
    while (i < text.size() && std::string_view("+-# 0123456789.*[]").find(text[i]) != std::string_view::npos) ++i;
    // A cursor past the verb of the nearest percent ends the search; earlier percents are not
    // tried.
    if (i >= text.size() || offset > i) return false;
    const VerbDoc* doc = findVerbDoc(text[i]);
    if (!doc) return false;
    // Inside a double-quoted string: an odd count of unescaped quotes before the percent.
    size_t quotes = 0;
    for (size_t k = lineStart; k < p; ++k)
      if (text[k] == '"' && (k == lineStart || text[k - 1] != '\\')) ++quotes;
    if (quotes % 2 == 0) return false;
    begin = p;
    verbAt = i;
    verb = text[i];
    return true;
  }
  return false;
}

}  // namespace

size_t Server::Analysis::indexOf(std::string_view uri) const {
  for (size_t i = 0; i < uris.size(); ++i)
    if (uris[i] == uri) return i;
  // Returns uris.size() when the uri is not in the group, which callers test against.
  return uris.size();
}

struct Server::Request {
  std::string method;
  std::string id;  // the id as the client wrote it; empty for a notification
  Value params;
};

// Decoding errors are answered with a null id. An exception in dispatch() becomes an internal
// error for requests only, and a notification fails without a reply.
std::vector<std::string> Server::handle(std::string_view body) {
  std::vector<std::string> out;
  Value message;
  std::string error = quilvaron::decodeJson(body, message);
  if (!error.empty()) {
    out.push_back(errorResponse("", kParseError, "parse error: " + error));
    return out;
  }
  Request r;
  r.id = idText(body);
  Value method = member(message, "method");
  if (method.kind() != Kind::Text) {
    // A response from the client (to nothing this server asks) is dropped; anything else is
    // not a request.
    const bool reply = !member(message, "result").isAbsent() || !member(message, "error").isAbsent();
    if (!reply) out.push_back(errorResponse(r.id, kInvalidRequest, "a request needs a method"));
    return out;
  }
  r.method = std::string(method.asText());
  r.params = member(message, "params");
  try {
    dispatch(r, out);
  } catch (const std::exception& e) {
    if (!r.id.empty())
      out.push_back(errorResponse(r.id, kInternalError,
                                  dynamic_cast<const std::bad_alloc*>(&e) ? "out of memory" : e.what()));
  }
  return out;
}

void Server::dispatch(const Request& r, std::vector<std::string>& out) {
  const std::string& m = r.method;
  const bool request = !r.id.empty();
  // exit is handled before the initialized check, so it works at any time.
  if (m == "exit") {
    exited_ = true;
    return;
  }
  if (m == "initialize") {
    initialized_ = true;
    JsonWriter w;
    w.beginObject().key("capabilities").beginObject();
    w.key("positionEncoding").text("utf-16");
    // A change kind of 1 asks the client for whole texts; changes that do carry a range are still
    // applied in didChange below.
    w.key("textDocumentSync").beginObject().key("openClose").boolean(true).key("change").number(1);
    w.key("save").boolean(true).endObject();
    w.key("hoverProvider").boolean(true);
    w.key("completionProvider").beginObject().key("triggerCharacters").beginArray().text(".").text("$").text("\"");
    w.endArray().endObject();
    w.key("definitionProvider").boolean(true).key("referencesProvider").boolean(true);
    w.key("documentSymbolProvider").boolean(true).key("workspaceSymbolProvider").boolean(true);
    w.key("documentHighlightProvider").boolean(true).key("foldingRangeProvider").boolean(true);
    w.key("renameProvider").beginObject().key("prepareProvider").boolean(true).endObject();
    w.key("codeActionProvider").beginObject().key("codeActionKinds").beginArray().text("quickfix").endArray().endObject();
    w.key("signatureHelpProvider").beginObject().key("triggerCharacters").beginArray().text(" ").text("(").endArray();
    w.endObject();
    w.key("executeCommandProvider").beginObject().key("commands").beginArray().text("quilvaron.preview").endArray();
    w.endObject();
    w.key("semanticTokensProvider").beginObject().key("full").boolean(true).key("legend").beginObject();
    w.key("tokenTypes").beginArray();
    for (std::string_view t : semanticTokenTypes()) w.text(t);
    w.endArray().key("tokenModifiers").beginArray().text("declaration").endArray().endObject().endObject();
    w.endObject();
    w.key("serverInfo").beginObject().key("name").text("quilvaron-lsp").endObject().endObject();
    const Value options = member(r.params, "initializationOptions");
    // Absent options leave an absent value, which readPreviewSettings() treats as changing
    // nothing.
    previewSettings_ = member(member(options, "quilvaron"), "preview");
    if (request) out.push_back(response(r.id, w.str()));
    return;
  }
  if (!initialized_) {
    if (request) out.push_back(errorResponse(r.id, kNotInitialized, "the server has not been initialized"));
    return;
  }
  if (m == "shutdown") {
    shutdown_ = true;
    if (request) out.push_back(response(r.id, "null"));
    return;
  }
  const Value doc = member(r.params, "textDocument");
  const std::string uri = textOf(member(doc, "uri"));
  // Every document notification throws away the cached analysis, so the next request analyses
  // again.
  if (m.rfind("textDocument/did", 0) == 0) last_ = Analysis();  // a document changed
  if (m == "textDocument/didOpen") {
    if (uri.empty()) return;
    open_[uri] = textOf(member(doc, "text"));
    publish(uri, out);
    return;
  }
  if (m == "textDocument/didChange") {
    auto it = open_.find(uri);
    if (it == open_.end()) return;
    const Value changes = member(r.params, "contentChanges").open();
    // Changes are applied in order, each to the text left by the one before.
    for (size_t i = 0; i < changes.size(); ++i) {
      const Value change = changes.at(i).open();
      const Value range = member(change, "range");
      std::string text = textOf(member(change, "text"));
      if (range.kind() != Kind::JsonMap) {
        it->second = std::move(text);
        continue;
      }
      // Positions are built from the current text each time, because earlier changes have altered
      // it; a missing line or character counts as 0.
      auto at = [&](std::string_view which) {
        Value p = member(range, which);
        return Positions(it->second).offset(it->second, static_cast<size_t>(wholeOf(member(p, "line"), 0)),
                                            static_cast<size_t>(wholeOf(member(p, "character"), 0)));
      };
      // An end before the start is raised to the start, so a reversed range inserts at the start.
      size_t begin = at("start"), end = std::max(begin, at("end"));
      it->second.replace(begin, end - begin, text);
    }
    // With no quiet period, diagnostics go out at once; otherwise the uri and the time are noted
    // for publishDue() to send later.
    if (quiet_ == Clock::duration::zero()) {
      publish(uri, out);
    } else {
      noted_.insert(uri);
      lastChange_ = Clock::now();
    }
    return;
  }
  if (m == "textDocument/didSave") {
    // Other programs may have written the siblings too: read them all again.
    disk_.clear();
    publish(uri, out);
    return;
  }
  if (m == "workspace/didChangeWatchedFiles") {
    // Every open document is marked as due, and diagnostics go out at once when there is no quiet
    // period.
    disk_.clear();
    last_ = Analysis();
    for (const auto& [openUri, text] : open_) noted_.insert(openUri);
    lastChange_ = Clock::time_point{};  // due at once
    if (quiet_ == Clock::duration::zero()) {
      std::vector<std::string> now = publishDue(Clock::now());
      out.insert(out.end(), now.begin(), now.end());
    }
    return;
  }
  if (m == "textDocument/didClose") {
    // Removes all state kept for the uri, and sends an empty diagnostics list so the client clears
    // what it shows.
    open_.erase(uri);
    parsed_.erase(uri);
    noted_.erase(uri);
    disk_.erase(uri);
    JsonWriter w;
    w.beginObject().key("jsonrpc").text("2.0").key("method").text("textDocument/publishDiagnostics");
    w.key("params").beginObject().key("uri").text(uri).key("diagnostics").beginArray().endArray().endObject();
    out.push_back(w.endObject().str());
    return;
  }
  if (m == "workspace/didChangeConfiguration") {
    setPreviewSettings(member(member(member(r.params, "settings"), "quilvaron"), "preview"), out);
    return;
  }
  if (m == "quilvaron/preview" || m == "workspace/executeCommand") {
    if (!request) return;
    Value params = r.params;
    if (m == "workspace/executeCommand") {
      if (textOf(member(r.params, "command")) != "quilvaron.preview") {
        out.push_back(errorResponse(r.id, kRequestFailed, "unknown command: " + textOf(member(r.params, "command"))));
        return;
      }
      // For the command, the first argument takes the place of the request's params.
      params = member(r.params, "arguments").at(0).open();
    }
    std::string result;
    if (previewRequest(params, result)) out.push_back(response(r.id, result));
    else out.push_back(errorResponse(r.id, kRequestFailed, result));
    return;
  }
  if (m == "workspace/symbol") {
    if (!request) return;
    // With no cached analysis, the first open document is analysed to fill last_.
    if (last_.uris.empty() && !open_.empty()) analysisFor(open_.begin()->first);
    out.push_back(response(r.id, workspaceSymbols(last_, textOf(member(r.params, "query")))));
    return;
  }
  static const std::set<std::string, std::less<>> positional = {
      "textDocument/hover",           "textDocument/completion",    "textDocument/definition",
      "textDocument/references",      "textDocument/documentHighlight", "textDocument/prepareRename",
      "textDocument/rename",          "textDocument/signatureHelp"};
  static const std::set<std::string, std::less<>> whole = {"textDocument/documentSymbol", "textDocument/foldingRange",
                                                           "textDocument/semanticTokens/full", "textDocument/codeAction"};
  const bool isPositional = positional.count(m) > 0;
  if (isPositional || whole.count(m) > 0) {
    if (!request) return;
    // For a document that is not open, the reply is an empty list or null, depending on the kind
    // of result the method returns.
    if (open_.find(uri) == open_.end()) {
      const bool list = m == "textDocument/documentSymbol" || m == "textDocument/references" ||
                        m == "textDocument/documentHighlight" || m == "textDocument/foldingRange" ||
                        m == "textDocument/codeAction";
      out.push_back(response(r.id, list ? "[]" : "null"));
      return;
    }
    const Analysis& a = analysisFor(uri);
    size_t file = a.indexOf(uri);
    auto lineOf = [&](const Value& pos) { return static_cast<size_t>(wholeOf(member(pos, "line"), 0)); };
    if (!isPositional) {
      std::string result;
      if (m == "textDocument/documentSymbol") result = documentSymbols(a, file);
      else if (m == "textDocument/foldingRange") result = foldingRanges(a, file);
      else if (m == "textDocument/semanticTokens/full") result = semanticTokens(a, file);
      else {
        const Value range = member(r.params, "range");
        const size_t first = lineOf(member(range, "start"));
        result = codeActions(a, file, first, std::max(first, lineOf(member(range, "end"))));
      }
      out.push_back(response(r.id, result));
      return;
    }
    const Value pos = member(r.params, "position");
    // Turns the client's line and character into a byte offset in the file's text.
    size_t offset = a.positions[file].offset(a.texts[file], lineOf(pos),
                                             static_cast<size_t>(wholeOf(member(pos, "character"), 0)));
    std::string result;
    if (m == "textDocument/hover") result = hover(a, file, offset);
    else if (m == "textDocument/completion") result = completion(a, file, offset);
    else if (m == "textDocument/definition") result = definition(a, file, offset);
    else if (m == "textDocument/documentHighlight") result = documentHighlight(a, file, offset);
    else if (m == "textDocument/prepareRename") result = prepareRename(a, file, offset);
    else if (m == "textDocument/signatureHelp") result = signatureHelp(a, file, offset);
    else if (m == "textDocument/rename") {
      std::string error;
      result = rename(a, file, offset, textOf(member(r.params, "newName")), error);
      // rename() returns "" only when it has set an error.
      if (result.empty()) {
        out.push_back(errorResponse(r.id, kRequestFailed, error));
        return;
      }
    } else {
      result = references(a, file, offset, member(member(r.params, "context"), "includeDeclaration").truth());
    }
    out.push_back(response(r.id, result));
    return;
  }
  // An unknown notification is ignored; an unknown request gets MethodNotFound.
  if (request) out.push_back(errorResponse(r.id, kMethodNotFound, "method not found: " + m));
}

// Caches every lookup, including failures as an empty optional, so a missing file is not read
// again until disk_ is cleared by didSave or watched-file changes. Only file: URIs are read.
const std::optional<std::string>& Server::diskText(const std::string& uri) {
  auto it = disk_.find(uri);
  if (it != disk_.end()) return it->second;
  std::string text, error;
  std::optional<std::string>& entry = disk_[uri];
  if (uri.rfind("file://", 0) == 0 && quilvaron::util::readFile(uriDecoded(uri.substr(7)), text, error)) entry = std::move(text);
  return entry;
}

Server::Analysis Server::analyse(const std::string& uri) {
  Analysis a;
  const std::string_view name = lastSegment(uri);
  for (std::string_view g : kGeneratorFiles)
    if (name == g) a.generator = true;
  if (a.generator) {
    // The folder prefix keeps its trailing slash, so the sibling names can be appended to it
    // directly.
    const std::string folder = uri.substr(0, uri.size() - name.size());
    for (std::string_view g : kGeneratorFiles) {
      std::string sibling = folder + std::string(g);
      const std::string* text = nullptr;
      if (auto it = open_.find(sibling); it != open_.end()) text = &it->second;
      else if (const std::optional<std::string>& onDisk = diskText(sibling)) text = &*onDisk;
      // A sibling that is neither open nor on disk is left out of the group.
      if (!text) continue;  // not there: the generator would stop, the rest is still checked
      a.uris.push_back(sibling);
      a.names.emplace_back(g);
      a.texts.push_back(*text);
      a.positions.emplace_back(*text);
    }
  } else {
    a.uris.push_back(uri);
    a.names.push_back(uriDecoded(name));
    a.texts.push_back(open_[uri]);
    a.positions.emplace_back(a.texts.back());
  }

  // checkGroup() fills in the parse errors, findings and symbols that every feature reads.
  checkGroup(a);
  return a;
}

const Server::Analysis& Server::analysisFor(const std::string& uri) {
  // Any uri already in the cached group reuses it, so each file of a group shares one analysis.
  if (last_.indexOf(uri) == last_.uris.size()) {
    last_ = analyse(uri);
    remember(last_);
  }
  return last_;
}

// A change in one template can change the findings of its siblings, so every open file of the
// group gets fresh diagnostics.
void Server::publish(const std::string& uri, std::vector<std::string>& out) {
  const Analysis& a = analysisFor(uri);
  for (size_t i = 0; i < a.uris.size(); ++i) {
    if (open_.find(a.uris[i]) == open_.end()) continue;
    JsonWriter w;
    w.beginObject().key("jsonrpc").text("2.0").key("method").text("textDocument/publishDiagnostics");
    w.key("params").beginObject().key("uri").text(a.uris[i]).key("diagnostics").raw(diagnostics(a, i));
    out.push_back(w.endObject().endObject().str());
  }
  notePreview(a, out);
}

// Writes the parse error first, then this file's findings up to kMaxDiagnostics, then one
// informational diagnostic when some were left out or checking stopped early.
std::string Server::diagnostics(const Analysis& a, size_t file) const {
  const std::string_view text = a.texts[file];
  const Positions& lines = a.positions[file];
  JsonWriter w;
  w.beginArray();
  size_t written = 0;
  const quilvaron::Error& e = a.parseErrors[file];
  if (e) {
    size_t begin = lines.offsetOfLine(e.line ? e.line : 1, e.column ? e.column - 1 : 0);
    w.beginObject().key("range");
    writeRange(w, a, file, begin, std::max(begin, endOfLine(text, begin)));
    std::string message = e.message.empty() ? e.text : e.message;
    for (const quilvaron::Hint& h : e.hints) message += "\nhint: " + h.text;
    w.key("severity").number(1).key("source").text("quilvaron").key("code").text("parse").key("message").text(message);
    // The places the hints point to, in the files of the group, become related information.
    w.key("relatedInformation").beginArray();
    for (const quilvaron::Hint& h : e.hints)
      for (size_t f = 0; h.line && f < a.names.size(); ++f) {
        if (a.names[f] != h.file) continue;
        size_t place = a.positions[f].offsetOfLine(h.line, h.column ? h.column - 1 : 0);
        w.beginObject().key("location");
        writeLocation(w, a, f, place, place);
        w.key("message").text(h.text).endObject();
      }
    w.endArray().endObject();
    ++written;
  }
  // The findings are in order of place, so each range is found by going on from the last.
  size_t nameStart = 0, nameEnd = 0;  // the last run of name bytes found
  size_t more = 0, moreAt = 0;        // the findings left out, and where the first is
  for (const quilvaron::Finding& f : a.findings) {
    if (f.file != a.names[file]) continue;
    size_t begin = lines.offsetOfLine(f.line, f.column ? f.column - 1 : 0);
    if (written == kMaxDiagnostics) {
      // Once the limit is reached, the remaining findings are only counted, and the place of the
      // first one is kept.
      if (more++ == 0) moreAt = begin;
      continue;
    }
    // A finding outside the last run scans a new run of name bytes, '.' and '$' from its start. A
    // finding inside ".Name.First" reuses that run, and its range ends at the run's end.
    if (begin < nameStart || begin >= nameEnd) {
      nameStart = nameEnd = begin;
      while (nameEnd < text.size() && (nameChar(text[nameEnd]) || text[nameEnd] == '.' || text[nameEnd] == '$')) ++nameEnd;
    }
    // Where no name bytes follow, the range covers a single byte.
    size_t end = nameEnd == begin ? std::min(text.size(), begin + 1) : nameEnd;
    std::string message = f.message;
    for (const quilvaron::Hint& h : f.hints) message += "\n" + h.text;
    if (!f.fix.empty()) message += "\nfix: " + f.fix;
    w.beginObject().key("range");
    writeRange(w, a, file, begin, end);
    w.key("severity").number(f.severity == quilvaron::Finding::Severity::Error ? 1 : 2);
    w.key("source").text("quilvaron").key("code").text(f.check);
    if (!checksDoc_.empty()) w.key("codeDescription").beginObject().key("href").text(checksDoc_ + "#" + f.check).endObject();
    w.key("message").text(message).endObject();
    ++written;
  }
  // A check that stopped at its limit leaves the count unknown, and in a file of the group
  // that another one crowded out, whether any finding is missing.
  const bool stopped = a.findings.size() >= kCountedFindings * a.uris.size();
  if (more > 0 || stopped) {
    // One more diagnostic, where the first one left out stands, says how many there are.
    w.beginObject().key("range");
    writeRange(w, a, file, moreAt, moreAt);
    w.key("severity").number(3).key("source").text("quilvaron").key("code").text("more");
    w.key("message")
        .text(!stopped ? "and " + std::to_string(more) + " more"
              : more   ? std::string("and more")
                       : std::string("checking stopped early: there may be more"))
        .endObject();
  }
  w.endArray();
  return w.str();
}

// With no symbol at the offset, a printf verb inside a quoted format is explained instead;
// otherwise the text depends on the symbol's kind.
std::string Server::hover(const Analysis& a, size_t file, size_t offset) const {
  const std::string_view text = a.texts[file];
  const Symbol* s = symbolAt(a, file, offset);
  if (!s) {
    size_t begin = 0, at = 0;
    char verb = 0;
    if (!verbAt(text, offset, begin, at, verb)) return "null";
    return markdown("printf verb `%" + std::string(1, verb) + "`: " + std::string(findVerbDoc(verb)->meaning), a, file,
                    begin, at + 1);
  }
  std::string value;
  switch (s->kind) {
    case Symbol::Kind::Call:
      if (const FunctionDoc* d = findFunctionDoc(s->name))
        value = "function `" + s->name + "`\n\narguments: " + std::string(d->arguments) + "\n\nresult: " + std::string(d->result);
      else
        value = "function `" + s->name + "`";
      break;
    case Symbol::Kind::Field: {
      // Record field documentation is used only in generator groups.
      const FieldDoc* d = a.generator ? findRecordFieldDoc(s->name) : nullptr;
      value = d ? "record field `" + s->name + "` (" + std::string(d->kind) + "): " + std::string(d->meaning)
                : "field or key `" + s->name + "`";
      break;
    }
    case Symbol::Kind::Declaration: value = "variable `" + s->name + "`, declared here"; break;
    case Symbol::Kind::Variable: {
      if (s->name == "$") {
        value = "`$`: the data the template was given";
        break;
      }
      const Symbol* d = declarationOf(a, *s);
      if (!d) {
        value = "variable `" + s->name + "`";
        break;
      }
      // Shows the declaration's whole source line and gives its line number 1-based.
      size_t lineStart = text.rfind('\n', d->offset);
      lineStart = lineStart == std::string_view::npos ? 0 : lineStart + 1;
      value = "variable `" + s->name + "`, declared on line " + std::to_string(a.positions[file].position(text, d->offset).line + 1) +
              ":\n\n```\n" + std::string(text.substr(lineStart, endOfLine(text, d->offset) - lineStart)) + "\n```";
      break;
    }
    case Symbol::Kind::Invocation:
    case Symbol::Kind::Definition: {
      value = "template `" + s->name + "`";
      // Lists every definition with that name, with its file and line.
      for (const Symbol& d : a.symbols)
        if (d.kind == Symbol::Kind::Definition && d.name == s->name)
          for (size_t f = 0; f < a.names.size(); ++f)
            if (a.names[f] == d.file)
              value += ", defined in " + d.file + " on line " + std::to_string(a.positions[f].position(a.texts[f], d.offset).line + 1);
      break;
    }
  }
  return markdown(value, a, file, s->offset, s->offset + s->length);
}

// A variable gets a single Location for its declaration. A template gets an array of its
// definitions, plus the start of any file in the group whose name is the template's name.
std::string Server::definition(const Analysis& a, size_t file, size_t offset) const {
  const Symbol* s = symbolAt(a, file, offset);
  if (!s) return "null";
  JsonWriter w;
  auto locate = [&](const Symbol& target) {
    for (size_t f = 0; f < a.names.size(); ++f)
      if (a.names[f] == target.file) writeLocation(w, a, f, target.offset, target.offset + target.length);
  };
  if (s->kind == Symbol::Kind::Variable || s->kind == Symbol::Kind::Declaration) {
    const Symbol* d = s->kind == Symbol::Kind::Declaration ? s : declarationOf(a, *s);
    if (!d) return "null";
    locate(*d);
    return w.str();
  }
  if (s->kind != Symbol::Kind::Invocation && s->kind != Symbol::Kind::Definition) return "null";
  w.beginArray();
  for (const Symbol& d : a.symbols)
    if (d.kind == Symbol::Kind::Definition && d.name == s->name) locate(d);
  for (size_t f = 0; f < a.names.size(); ++f)  // a file's own top-level template
    if (a.names[f] == s->name) writeLocation(w, a, f, 0, 0);
  w.endArray();
  return w.str();
}

}  // namespace lsp
