// Quick fixes: the edits tools/common/fixes derives from the findings and the parse error on
// the lines asked about, each written as a code action (preferred when it is certain).
#include "tools/common/fixes.h"
#include "tools/lsp/features.h"
#include "tools/lsp/places.h"

namespace lsp {

namespace {

// Edits tried on a copy per request at most: each costs an analysis of the group.
constexpr size_t kMaxTries = 16;

// Whether the finding is gone once the fix is made: the edit is tried on a copy of the group,
// so a whole number that is not the operand compared is left alone.
bool fixesFinding(const Server::Analysis& a, size_t file, const quilvaron::Finding& f, const tools::Fix& fix) {
  Server::Analysis tried;
  tried.uris = a.uris;
  tried.names = a.names;
  tried.texts = a.texts;
  tried.generator = a.generator;
  tried.texts[file].replace(fix.begin, fix.end - fix.begin, fix.replacement);
  checkGroup(tried);
  for (const quilvaron::Finding& g : tried.findings)
    if (g.file == f.file && g.line == f.line && g.column == f.column && g.check == f.check) return false;
  return true;
}

}  // namespace

std::string codeActions(const Server::Analysis& a, size_t file, size_t firstLine, size_t lastLine) {
  std::vector<tools::Fix> fixes;
  const quilvaron::Error& e = a.parseErrors[file];
  const tools::FixFile source{a.names[file], a.texts[file], a.outlines[file], e, a.symbols};
  const size_t errorLine = e.line ? e.line - 1 : 0;
  if (e && errorLine >= firstLine && errorLine <= lastLine) tools::parseErrorFixes(source, fixes);
  size_t tries = 0;
  const tools::FixTrial trial = [&](const quilvaron::Finding& f, const tools::Fix& fix) {
    return tries++ < kMaxTries && fixesFinding(a, file, f, fix);
  };
  for (const quilvaron::Finding& f : a.findings)
    if (f.file == a.names[file] && f.line >= firstLine + 1 && f.line <= lastLine + 1)
      tools::findingFixes(source, f, a.positions[file].offsetOfLine(f.line, f.column ? f.column - 1 : 0), trial, fixes);
  JsonWriter w;
  w.beginArray();
  for (const tools::Fix& fix : fixes) {
    w.beginObject().key("title").text(fix.title).key("kind").text("quickfix").key("isPreferred").boolean(fix.certain);
    w.key("edit").beginObject().key("changes").beginObject().key(a.uris[file]).beginArray();
    writeEdit(w, a, file, fix.begin, fix.end, fix.replacement);
    w.endArray().endObject().endObject().endObject();
  }
  w.endArray();
  return w.str();
}

}  // namespace lsp
