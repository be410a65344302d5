/*
 * Writes analysis places as protocol JSON, each helper building on the one before (position,
 * range, location, edit), and resolves the symbols at an offset. Positions go through the file's
 * Positions table, so byte offsets become a line and a UTF-16 character. Symbol lookups scan the
 * analysis's whole symbol list, matching by file name.
 */
#include "tools/lsp/places.h"

namespace lsp {

using quilvaron::Symbol;

void writePosition(JsonWriter& w, const Server::Analysis& a, size_t file, size_t offset) {
  Position p = a.positions[file].position(a.texts[file], offset);
  w.beginObject()
      .key("line")
      .number(static_cast<long long>(p.line))
      .key("character")
      .number(static_cast<long long>(p.character))
      .endObject();
}

void writeRange(JsonWriter& w, const Server::Analysis& a, size_t file, size_t begin, size_t end) {
  w.beginObject().key("start");
  writePosition(w, a, file, begin);
  w.key("end");
  writePosition(w, a, file, end);
  w.endObject();
}

void writeLocation(JsonWriter& w, const Server::Analysis& a, size_t file, size_t begin, size_t end) {
  w.beginObject().key("uri").text(a.uris[file]).key("range");
  writeRange(w, a, file, begin, end);
  w.endObject();
}

void writeEdit(JsonWriter& w, const Server::Analysis& a, size_t file, size_t begin, size_t end, std::string_view text) {
  w.beginObject().key("range");
  writeRange(w, a, file, begin, end);
  w.key("newText").text(text).endObject();
}

// Takes the shortest symbol whose span includes offset, its end included, so a cursor just after a
// name still finds it; among equal lengths the first in the list stays.
const Symbol* symbolAt(const Server::Analysis& a, size_t file, size_t offset) {
  const Symbol* best = nullptr;
  for (const Symbol& s : a.symbols)
    if (s.file == a.names[file] && offset >= s.offset && offset <= s.offset + s.length &&
        (!best || s.length < best->length))
      best = &s;
  return best;
}

size_t fileOf(const Server::Analysis& a, const Symbol& s) {
  for (size_t f = 0; f < a.names.size(); ++f)
    if (a.names[f] == s.file) return f;
  return a.names.size();
}

const Symbol* declarationOf(const Server::Analysis& a, const Symbol& use) {
  const size_t file = fileOf(a, use);
  if (file == a.names.size()) return nullptr;
  const Outline& o = a.outlines[file];
  const Symbol* best = nullptr;
  for (const Symbol& s : a.symbols) {
    // Keeps the latest declaration at or before the use with the same template and name, so a
    // later redeclaration shadows an earlier one.
    if (s.kind != Symbol::Kind::Declaration || s.file != use.file || s.templateName != use.templateName ||
        s.name != use.name || s.offset > use.offset || (best && s.offset <= best->offset))
      continue;
    // Visible to the end of the innermost control around the declaration.
    const size_t c = o.controlAt(s.offset);
    if (c != Outline::npos && use.offset >= o.controls[c].close.end && o.controls[c].closed) continue;
    best = &s;
  }
  return best;
}

}  // namespace lsp
