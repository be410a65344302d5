// Completion: what may be written at the cursor, by where it is.
//
// Inside an action only, never in a comment or a string, except the template names offered
// in the name of {{template "...}} and {{block "...}}. After ".", the names dot has there, as
// the checker found them (the record's fields with their docs in the generator's files); after
// "$.", those of the template's own dot; after "$", the variables visible there; elsewhere the
// functions and the keywords. What the parse gives (symbols, dots) comes from the text as it
// is when it parses, else from the file as it last parsed, at the place the cursor's action
// maps to there.
#include <algorithm>
#include <set>

#include "tools/lsp/knowledge.h"
#include "tools/lsp/places.h"
#include "tools/lsp/protocol.h"
#include "tools/lsp/server.h"

namespace lsp {

using quilvaron::DotSpan;
using quilvaron::Symbol;

namespace {

// LSP completion item kinds.
constexpr int kFunctionItem = 3, kFieldItem = 5, kVariableItem = 6, kModuleItem = 9, kKeywordItem = 14;

// What the parse of a file tells, and the place in its text that stands for the cursor.
struct Known {
  std::string_view text;
  const std::vector<Symbol>* symbols = nullptr;
  const std::vector<DotSpan>* dots = nullptr;
  size_t place = 0;
};

// Where two texts differ: now[changed, unchangedTail) replaced what old has there.
struct Change {
  size_t changed = 0, unchangedTail = 0;
  size_t nowSize = 0, oldSize = 0;
};

Change changeBetween(std::string_view now, std::string_view old) {
  Change c{0, now.size(), now.size(), old.size()};
  const size_t shorter = std::min(now.size(), old.size());
  while (c.changed < shorter && now[c.changed] == old[c.changed]) ++c.changed;
  size_t suffix = 0;
  while (suffix < shorter - c.changed && now[now.size() - 1 - suffix] == old[old.size() - 1 - suffix]) ++suffix;
  c.unchangedTail = now.size() - suffix;
  return c;
}

// The place in old that stands for offset `at` of now: the same place when the text before it
// is unchanged, the same distance from the end when the text after it is, else where the
// change begins.
size_t mapped(const Change& c, size_t at) {
  if (at <= c.changed) return at;
  if (at >= c.unchangedTail) return at - c.nowSize + c.oldSize;
  return c.changed;
}

// Whether at is in the body of a with or range of now whose opening action the change wrote:
// dot there is not the one the last parse knew.
bool inChangedBody(const Outline& now, size_t at, const Change& c) {
  for (size_t i = now.controlAt(at); i != Outline::npos; i = now.controls[i].parent) {
    const Outline::Control& k = now.controls[i];
    if (k.keyword != "with" && k.keyword != "range") continue;
    const bool body = at >= k.open.end && (k.elses.empty() || at < k.elses.front().begin);
    if (body && k.open.begin < c.unchangedTail && k.open.end > c.changed) return true;
  }
  return false;
}

// The shortest span of file that holds place (only a template's whole body when body is set).
const DotSpan* dotSpanAt(const std::vector<DotSpan>& dots, std::string_view file, size_t place, bool body) {
  const DotSpan* best = nullptr;
  for (const DotSpan& s : dots)
    if (s.file == file && s.begin <= place && place <= s.end && (!body || s.body) &&
        (!best || s.end - s.begin < best->end - best->begin))
      best = &s;
  return best;
}

// Whether control k's extent holds offset (as Outline::controlAt counts it).
bool holds(const Outline::Control& k, size_t offset) {
  return k.open.begin <= offset && (offset < k.close.end || (!k.closed && offset <= k.close.end));
}

// The variables visible at known.place: declared before it in the same template, in no
// control that ended before it. One pass over the controls and the declarations together,
// both in order of place, however deep the controls nest.
std::set<std::string> variablesAt(const Known& known, std::string_view file) {
  std::set<std::string> names{"$"};
  if (!known.symbols) return names;
  const Outline o = outline(known.text);
  // The controls around the place up to its template's define or block: a declaration whose
  // innermost control is one of them is visible (none of them: the top level is its template).
  std::set<size_t> around;
  bool topLevel = true;
  for (size_t c = o.controlAt(known.place); c != Outline::npos; c = o.controls[c].parent) {
    around.insert(c);
    if (o.controls[c].keyword == "define" || o.controls[c].keyword == "block") {
      topLevel = false;
      break;
    }
  }
  std::vector<size_t> open;  // the controls holding the current declaration, innermost last
  size_t next = 0;
  for (const Symbol& s : *known.symbols) {
    if (s.kind != Symbol::Kind::Declaration || s.file != file) continue;
    if (s.offset >= known.place) break;
    for (; next < o.controls.size() && o.controls[next].open.begin <= s.offset; ++next) {
      while (!open.empty() && !holds(o.controls[open.back()], o.controls[next].open.begin)) open.pop_back();
      open.push_back(next);
    }
    while (!open.empty() && !holds(o.controls[open.back()], s.offset)) open.pop_back();
    if (open.empty() ? topLevel : around.count(open.back()) > 0) names.insert(s.name);
  }
  return names;
}

// Whether the string q is the template name of a template or block action.
bool inTemplateName(std::string_view text, const Outline::Action& act, const Outline::Quoted& q) {
  if (act.keyword != "template" && act.keyword != "block") return false;
  size_t k = act.keywordAt + act.keyword.size();
  while (k < q.begin && (text[k] == ' ' || text[k] == '\t' || text[k] == '\r' || text[k] == '\n')) ++k;
  return k == q.begin && (text[k] == '"' || text[k] == '`');
}

}  // namespace

void Server::remember(const Analysis& a) {
  for (size_t f = 0; f < a.uris.size(); ++f) {
    if (a.parseErrors[f] || open_.find(a.uris[f]) == open_.end()) continue;
    Parsed p;
    p.text = a.texts[f];
    for (const Symbol& s : a.symbols)
      if (s.file == a.names[f]) p.symbols.push_back(s);
    for (const DotSpan& d : a.dots)
      if (d.file == a.names[f]) p.dots.push_back(d);
    parsed_[a.uris[f]] = std::move(p);
  }
}

std::string Server::completion(const Analysis& a, size_t file, size_t offset) const {
  const std::string_view text = a.texts[file];
  const std::string_view name = a.names[file];
  const Outline& o = a.outlines[file];
  JsonWriter w;
  w.beginObject().key("isIncomplete").boolean(false).key("items").beginArray();
  auto item = [&](std::string_view label, int kind, std::string_view detail, std::string_view insert,
                  std::string_view documentation = {}) {
    w.beginObject().key("label").text(label).key("kind").number(kind);
    if (!detail.empty()) w.key("detail").text(detail);
    if (!documentation.empty()) w.key("documentation").text(documentation);
    if (!insert.empty()) w.key("insertText").text(insert);
    w.endObject();
  };
  auto done = [&] { return w.endArray().endObject().str(); };

  const Outline::Action* act = o.actionAt(offset);
  if (!act || act->comment) return done();
  if (const Outline::Quoted* q = o.stringAt(offset)) {
    if (!inTemplateName(text, *act, *q)) return done();
    // The templates of the group: those parsed, and those the files define as written.
    std::set<std::string> names(a.names.begin(), a.names.end());
    for (const Symbol& s : a.symbols)
      if (s.kind == Symbol::Kind::Definition) names.insert(s.name);
    for (const Outline& other : a.outlines)
      for (const Outline::Control& c : other.controls)
        if (!c.name.empty()) names.insert(c.name);
    for (const std::string& n : names) item(n, kModuleItem, "template", "");
    return done();
  }

  Known known;
  bool dotUnknown = false;  // the last parse does not know dot at the cursor
  if (!a.parseErrors[file]) {
    known = {text, &a.symbols, &a.dots, act->begin};
  } else if (auto it = parsed_.find(a.uris[file]); it != parsed_.end()) {
    const Parsed& p = it->second;
    const Change change = changeBetween(text, p.text);
    known = {p.text, &p.symbols, &p.dots, mapped(change, act->begin)};
    dotUnknown = inChangedBody(o, act->begin, change);
  }

  size_t word = offset;
  while (word > act->begin && nameChar(text[word - 1])) --word;
  const char lead = word > act->begin ? text[word - 1] : ' ';
  if (lead == '.') {
    // A step on dot (after a space, "(" or "{{") or on $; none after a name or ")".
    const char prev = word - 1 > act->begin ? text[word - 2] : ' ';
    const bool onDollar = prev == '$' && (word - 2 == act->begin || !nameChar(text[word - 3]));
    if (nameChar(prev) || prev == ')' || prev == '.' || (prev == '$' && !onDollar)) return done();
    if (dotUnknown && !onDollar) return done();
    const DotSpan* span = known.dots ? dotSpanAt(*known.dots, name, known.place, onDollar) : nullptr;
    if (span && !span->anything) {
      for (const quilvaron::DotName& n : span->names) {
        const FieldDoc* doc = a.generator && !n.record.empty() ? findRecordFieldDoc(n.name) : nullptr;
        if (doc) item(n.name, kFieldItem, doc->kind, "", doc->meaning);
        else item(n.name, kFieldItem, n.kinds, "");
      }
    } else if (a.generator) {
      // Dot may be anything here (or nothing is known of it), the record too.
      for (const FieldDoc& f : recordFieldDocs()) item(f.name, kFieldItem, f.kind, "", f.meaning);
    }
  } else if (lead == '$') {
    for (const std::string& n : variablesAt(known, name)) item(n, kVariableItem, "variable", std::string_view(n).substr(1));
  } else {
    for (const FunctionDoc& f : functionDocs())
      item(f.name, kFunctionItem, std::string(f.arguments) + " -> " + std::string(f.result), "");
    for (std::string_view k : keywords()) item(k, kKeywordItem, "keyword", "");
  }
  return done();
}

}  // namespace lsp
