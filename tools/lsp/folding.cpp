// The shape of a file for the editor's outline: folding ranges for control bodies and
// comments that span lines, the defines and blocks as a tree of symbols, and the group's
// templates for a search across files. All of it comes from the outline, so it is there also
// while a file does not parse.
#include <algorithm>

#include "tools/lsp/features.h"
#include "tools/lsp/places.h"

namespace lsp {

namespace {

size_t lineOf(const Server::Analysis& a, size_t file, size_t offset) {
  return a.positions[file].position(a.texts[file], offset).line;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool holds(std::string_view name, std::string_view query) {
  return std::search(name.begin(), name.end(), query.begin(), query.end(),
                     [](char x, char y) { return lower(x) == lower(y); }) != name.end();
}

}  // namespace

std::string foldingRanges(const Server::Analysis& a, size_t file) {
  JsonWriter w;
  w.beginArray();
  auto range = [&](size_t first, size_t last, std::string_view kind) {
    if (last <= first) return;
    w.beginObject().key("startLine").number(static_cast<long long>(first));
    w.key("endLine").number(static_cast<long long>(last));
    if (!kind.empty()) w.key("kind").text(kind);
    w.endObject();
  };
  const Outline& o = a.outlines[file];
  for (const Outline::Control& c : o.controls) {
    // Each branch folds up to the line before the next {{else}} or the {{end}}.
    size_t from = lineOf(a, file, c.open.begin);
    for (const Outline::Span& e : c.elses) {
      const size_t at = lineOf(a, file, e.begin);
      if (at > from) range(from, at - 1, "");
      from = at;
    }
    const size_t end = lineOf(a, file, c.close.begin);
    if (end > from) range(from, c.closed ? end - 1 : end, "");
  }
  for (const Outline::Action& act : o.actions)
    if (act.comment) range(lineOf(a, file, act.begin), lineOf(a, file, act.end), "comment");
  w.endArray();
  return w.str();
}

std::string documentSymbols(const Server::Analysis& a, size_t file) {
  const Outline& o = a.outlines[file];
  // define and block controls, each under the nearest enclosing one.
  std::vector<size_t> named, parentOf;
  std::vector<size_t> indexOf(o.controls.size(), Outline::npos);
  for (size_t i = 0; i < o.controls.size(); ++i) {
    const Outline::Control& c = o.controls[i];
    if (c.keyword != "define" && c.keyword != "block") continue;
    size_t p = c.parent;
    while (p != Outline::npos && indexOf[p] == Outline::npos) p = o.controls[p].parent;
    indexOf[i] = named.size();
    named.push_back(i);
    parentOf.push_back(p == Outline::npos ? Outline::npos : indexOf[p]);
  }
  // Written depth first without recursion: each symbol's children follow it, then it closes.
  JsonWriter w;
  w.beginArray();
  std::vector<size_t> open;  // the symbols written and not yet closed
  for (size_t k = 0; k < named.size(); ++k) {
    while (!open.empty() && open.back() != parentOf[k]) {
      w.endArray().endObject();
      open.pop_back();
    }
    const Outline::Control& c = o.controls[named[k]];
    w.beginObject().key("name").text(c.name).key("kind").number(12);
    w.key("detail").text(c.keyword).key("range");
    writeRange(w, a, file, c.open.begin, c.close.end);
    w.key("selectionRange");
    writeRange(w, a, file, c.nameAt.begin, c.nameAt.end);
    w.key("children").beginArray();
    open.push_back(k);
  }
  for (size_t i = 0; i < open.size(); ++i) w.endArray().endObject();
  w.endArray();
  return w.str();
}

std::string workspaceSymbols(const Server::Analysis& a, std::string_view query) {
  JsonWriter w;
  w.beginArray();
  for (size_t f = 0; f < a.outlines.size(); ++f)
    for (const Outline::Control& c : a.outlines[f].controls) {
      if ((c.keyword != "define" && c.keyword != "block") || !holds(c.name, query)) continue;
      w.beginObject().key("name").text(c.name).key("kind").number(12).key("location");
      writeLocation(w, a, f, c.nameAt.begin, c.nameAt.end);
      w.key("containerName").text(a.names[f]).endObject();
    }
  w.endArray();
  return w.str();
}

}  // namespace lsp
