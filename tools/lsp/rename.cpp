// The occurrences of a name: a template's definitions (define, block) and invocations
// (template, block) in every file of the group, or a variable's declaration and the uses that
// read it; and what references, highlights and renames make of them.
#include <map>

#include "tools/lsp/features.h"
#include "tools/lsp/places.h"

namespace lsp {

using quilvaron::Symbol;

namespace {

// A template name at a definition or an invocation, each written with its quotes.
bool isTemplate(const Symbol& s) { return s.kind == Symbol::Kind::Definition || s.kind == Symbol::Kind::Invocation; }
bool isVariable(const Symbol& s) { return s.kind == Symbol::Kind::Declaration || s.kind == Symbol::Kind::Variable; }
// Definitions and declarations are where a name is written: highlights mark them as writes, and
// references leave them out unless asked to include the declaration.
bool declares(const Symbol& s) { return s.kind == Symbol::Kind::Definition || s.kind == Symbol::Kind::Declaration; }

// A name that names a file of the group: its top-level template, renamed only with the file.
bool isFileTemplate(const Server::Analysis& a, std::string_view name) {
  for (const std::string& n : a.names)
    if (n == name) return true;
  return false;
}

// The part of a symbol's text a rename replaces: a template name inside its quotes.
void namePart(const Symbol& s, size_t& begin, size_t& end) {
  // A template symbol's text includes its quotes, so offset 10 and length 8 for "\"header\"" give
  // 11 to 17. A variable is replaced whole, '$' included.
  begin = s.offset;
  end = s.offset + s.length;
  if (isTemplate(s) && s.length >= 2) ++begin, --end;
}

}  // namespace

// Templates match by name across every file of the group. A variable matches its declaration and
// the uses in the same file that resolve to that same declaration. An unresolved variable, or "$",
// gives nothing.
std::vector<const Symbol*> occurrences(const Server::Analysis& a, size_t file, size_t offset) {
  std::vector<const Symbol*> found;
  const Symbol* s = symbolAt(a, file, offset);
  if (!s) return found;
  if (isTemplate(*s)) {
    for (const Symbol& r : a.symbols)
      if (isTemplate(r) && r.name == s->name) found.push_back(&r);
  } else if (isVariable(*s) && s->name != "$") {
    const Symbol* decl = s->kind == Symbol::Kind::Declaration ? s : declarationOf(a, *s);
    if (!decl) return found;
    for (const Symbol& r : a.symbols) {
      if (&r == decl) found.push_back(&r);
      else if (r.kind == Symbol::Kind::Variable && r.name == decl->name && r.file == decl->file &&
               declarationOf(a, r) == decl)
        found.push_back(&r);
    }
  }
  return found;
}

std::string references(const Server::Analysis& a, size_t file, size_t offset, bool withDeclaration) {
  JsonWriter w;
  w.beginArray();
  for (const Symbol* r : occurrences(a, file, offset)) {
    if (declares(*r) && !withDeclaration) continue;
    const size_t f = fileOf(a, *r);
    // A symbol whose file is not in the group is skipped.
    if (f < a.names.size()) writeLocation(w, a, f, r->offset, r->offset + r->length);
  }
  w.endArray();
  return w.str();
}

std::string documentHighlight(const Server::Analysis& a, size_t file, size_t offset) {
  JsonWriter w;
  w.beginArray();
  for (const Symbol* r : occurrences(a, file, offset)) {
    // Highlights cover only occurrences in the file being asked about.
    if (r->file != a.names[file]) continue;
    w.beginObject().key("range");
    writeRange(w, a, file, r->offset, r->offset + r->length);
    w.key("kind").number(declares(*r) ? 3 : 2).endObject();  // write, read
  }
  w.endArray();
  return w.str();
}

std::string prepareRename(const Server::Analysis& a, size_t file, size_t offset) {
  std::vector<const Symbol*> found = occurrences(a, file, offset);
  const Symbol* s = symbolAt(a, file, offset);
  // null tells the client that nothing here can be renamed, including a file's top-level template.
  if (found.empty() || !s || (isTemplate(*s) && isFileTemplate(a, s->name))) return "null";
  size_t begin = 0, end = 0;
  namePart(*s, begin, end);
  JsonWriter w;
  writeRange(w, a, file, begin, end);
  return w.str();
}

std::string rename(const Server::Analysis& a, size_t file, size_t offset, std::string_view newName, std::string& error) {
  std::vector<const Symbol*> found = occurrences(a, file, offset);
  if (found.empty()) {
    error = "there is no template or variable name here";
    return "";
  }
  // The first occurrence gives the kind, file and template that the checks use.
  const Symbol& s = *found.front();
  std::string name(newName);
  if (isTemplate(s)) {
    if (isFileTemplate(a, s.name)) {
      error = "\"" + s.name + "\" is the template of a file: rename the file instead";
      return "";
    }
    for (char c : name)
      if (c == '"' || c == '\\' || c == '`' || static_cast<unsigned char>(c) < 0x20) {
        error = "a template name here cannot hold quotes, backslashes or control characters";
        return "";
      }
    // A new template name must not collide with any existing definition.
    for (const Symbol& d : a.symbols)
      if (d.kind == Symbol::Kind::Definition && d.name == name) {
        error = "a template \"" + name + "\" is already defined";
        return "";
      }
    if (name.empty() || isFileTemplate(a, name)) {
      error = "\"" + name + "\" cannot be a new template name here";
      return "";
    }
  } else {
    // A '$' is added when missing, so "count" becomes "$count". The name must then be longer than
    // '$', must not start with a digit, and must hold only name bytes.
    if (name.empty() || name[0] != '$') name = std::string(1, '$').append(newName);
    bool ok = name.size() > 1 && !(name[1] >= '0' && name[1] <= '9');
    for (size_t i = 1; ok && i < name.size(); ++i) ok = nameChar(name[i]);
    if (!ok) {
      error = "not a variable name: ";
      error.append(newName);
      return "";
    }
    // A name already declared in this template could be shadowed or capture a use.
    for (const Symbol& d : a.symbols)
      if (d.kind == Symbol::Kind::Declaration && d.file == s.file && d.templateName == s.templateName && d.name == name) {
        error = "the template already declares " + name;
        return "";
      }
  }
  // A map keyed by file index groups the edits under one uri each, in file order.
  std::map<size_t, std::vector<const Symbol*>> byFile;
  for (const Symbol* r : found) byFile[fileOf(a, *r)].push_back(r);
  JsonWriter w;
  w.beginObject().key("changes").beginObject();
  for (const auto& [f, list] : byFile) {
    // Occurrences in files outside the group get no edit.
    if (f >= a.names.size()) continue;
    w.key(a.uris[f]).beginArray();
    for (const Symbol* r : list) {
      size_t begin = 0, end = 0;
      namePart(*r, begin, end);
      writeEdit(w, a, f, begin, end, name);
    }
    w.endArray();
  }
  w.endObject().endObject();
  return w.str();
}

}  // namespace lsp
