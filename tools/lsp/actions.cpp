// Quick fixes: each one is derived from what a finding or a parse error says (its message,
// hints and fix), and offered only when the text at its place agrees, so that the edit is the
// one the words describe.
#include <algorithm>
#include <cstdlib>

#include "tools/lsp/features.h"
#include "tools/lsp/places.h"

namespace lsp {

using quilvaron::Symbol;

namespace {

struct Fix {
  std::string title;
  size_t begin = 0, end = 0;
  std::string text;
};

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// The one name of a "did you mean X?" text; empty when it offers several or is no such text.
std::string onlyCandidate(std::string_view words) {
  constexpr std::string_view lead = "did you mean ";
  if (!startsWith(words, lead) || words.empty() || words.back() != '?') return "";
  std::string_view name = words.substr(lead.size(), words.size() - lead.size() - 1);
  if (name.find(", ") != std::string_view::npos || name.find(" or ") != std::string_view::npos) return "";
  if (size_t note = name.find(" ("); note != std::string_view::npos) name = name.substr(0, note);  // "(a keyword)"
  return std::string(name);
}

// The first text between double quotes in a message.
std::string_view quotedIn(std::string_view message) {
  size_t a = message.find('"');
  size_t b = a == std::string_view::npos ? a : message.find('"', a + 1);
  return b == std::string_view::npos ? std::string_view() : message.substr(a + 1, b - a - 1);
}

// The places in [from, to) where name stands as a whole name outside strings (a variable's
// "$" belongs to it; a field's name follows a dot).
std::vector<size_t> wholeNames(const Outline& o, std::string_view text, size_t from, size_t to, std::string_view name) {
  std::vector<size_t> at;
  if (name.empty()) return at;
  for (size_t p = text.find(name, from); p != std::string_view::npos && p + name.size() <= to;
       p = text.find(name, p + 1)) {
    const size_t e = p + name.size();
    if ((p > 0 && (nameChar(text[p - 1]) || (name[0] == '$' && text[p - 1] == '$'))) ||
        (e < text.size() && nameChar(text[e])) || o.inCommentOrString(p))
      continue;
    at.push_back(p);
  }
  return at;
}

// The end of the action that holds offset (or the text's end).
size_t actionEnd(std::string_view text, size_t offset) {
  size_t e = text.find("}}", offset);
  return e == std::string_view::npos ? text.size() : e;
}

// The one whole-number constant among the arguments of the command at offset ("eq .port 80").
bool onlyWholeNumber(std::string_view text, size_t offset, size_t& begin, size_t& end) {
  size_t found = 0;
  int depth = 0;
  for (size_t i = offset; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"' || c == '`' || c == '\'') {
      const size_t close = text.find(c, i + 1);
      if (close == std::string_view::npos) return false;
      i = close;
      continue;
    }
    if (c == '(') ++depth;
    if (c == ')' && depth-- == 0) break;
    if ((c == '|' && depth == 0) || (c == '}' && i + 1 < text.size() && text[i + 1] == '}')) break;
    const bool signStart = (c == '-' || c == '+') && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9';
    if (!(c >= '0' && c <= '9') && !signStart) continue;
    if (i > 0 && (nameChar(text[i - 1]) || text[i - 1] == '.' || text[i - 1] == '$')) {
      while (i + 1 < text.size() && nameChar(text[i + 1])) ++i;
      continue;
    }
    size_t e = i + 1;
    while (e < text.size() && text[e] >= '0' && text[e] <= '9') ++e;
    if (e < text.size() && (nameChar(text[e]) || text[e] == '.')) return false;  // 80.5, 0x50, 1e3
    ++found;
    begin = i;
    end = e;
    i = e - 1;
  }
  return found == 1;
}

void parseFixes(const Server::Analysis& a, size_t file, std::vector<Fix>& fixes) {
  const quilvaron::Error& e = a.parseErrors[file];
  if (!e) return;
  const std::string_view text = a.texts[file];
  const Outline& o = a.outlines[file];
  // A close name for an unknown function or variable, when it stands once on its line.
  for (const quilvaron::Hint& h : e.hints) {
    const std::string candidate = onlyCandidate(h.text);
    const std::string_view name = quotedIn(e.message);
    if (candidate.empty() || name.empty() || e.line == 0) continue;
    const size_t line = e.line - 1;
    std::vector<size_t> at = wholeNames(o, text, a.positions[file].lineStart(line), a.positions[file].lineEnd(line), name);
    if (at.size() == 1) fixes.push_back({"Change " + std::string(name) + " to " + candidate, at[0], at[0] + name.size(), candidate});
  }
  // The file ended inside open controls: one {{end}} for each, when the outline agrees.
  if (e.message.find("unexpected EOF") == std::string::npos || e.hints.empty()) return;
  constexpr std::string_view addEnd = "is not closed; add {{end}}";
  const std::string& first = e.hints[0].text;
  if (first.size() < addEnd.size() || first.compare(first.size() - addEnd.size(), addEnd.size(), addEnd) != 0) return;
  size_t count = 1;
  for (size_t i = 1; i < e.hints.size(); ++i) {
    const std::string& h = e.hints[i].text;
    if (startsWith(h, "the enclosing ") && h.find("is not closed either") != std::string::npos) ++count;
    else if (size_t n = h.find(" enclosing structures are not closed either"); n != std::string::npos && n > 0)
      count += static_cast<size_t>(std::max(0L, std::strtol(h.c_str(), nullptr, 10)));
  }
  size_t open = 0;
  for (const Outline::Control& c : o.controls) open += c.closed ? 0 : 1;
  if (open != count) return;
  std::string ends;
  for (size_t i = 0; i < count; ++i) ends += "{{end}}";
  fixes.push_back({count == 1 ? "Add {{end}}" : "Add " + std::to_string(count) + " {{end}}s", text.size(), text.size(), ends});
}

// The line (from 0) a finding stands on, and its offset.
size_t findingOffset(const Server::Analysis& a, size_t file, const quilvaron::Finding& f) {
  return a.positions[file].offsetOfLine(f.line, f.column ? f.column - 1 : 0);
}

// Whether the finding is gone once text is inserted at end of [begin, end): the edit is tried
// on a copy of the group, so a whole number that is not the operand compared is left alone.
bool fixesFinding(const Server::Analysis& a, size_t file, const quilvaron::Finding& f, size_t, size_t end,
                  std::string_view insert) {
  Server::Analysis tried;
  tried.uris = a.uris;
  tried.names = a.names;
  tried.texts = a.texts;
  tried.generator = a.generator;
  tried.texts[file].insert(end, insert);
  checkGroup(tried);
  for (const quilvaron::Finding& g : tried.findings)
    if (g.file == f.file && g.line == f.line && g.column == f.column && g.check == f.check) return false;
  return true;
}

// Edits tried on a copy per request at most: each costs an analysis of the group.
constexpr size_t kMaxTries = 16;

void findingFix(const Server::Analysis& a, size_t file, const quilvaron::Finding& f, std::vector<Fix>& fixes,
                size_t& tries) {
  const std::string_view text = a.texts[file];
  const size_t at = findingOffset(a, file, f);
  if (f.check == "unknown-field") {
    // "the record Config has no field Pakage", fix "did you mean Package?"
    constexpr std::string_view lead = "has no field ";
    const size_t n = f.message.find(lead);
    const std::string candidate = onlyCandidate(f.fix);
    if (n == std::string::npos || candidate.empty()) return;
    const std::string name = f.message.substr(n + lead.size());
    for (size_t p : wholeNames(a.outlines[file], text, at, actionEnd(text, at), name))
      if (p > 0 && text[p - 1] == '.') {
        fixes.push_back({"Change ." + name + " to ." + candidate, p, p + name.size(), candidate});
        return;
      }
  } else if (f.check == "undefined-template") {
    // hint "did you mean "yy"?": the invocation's quoted name becomes the one proposed.
    for (const quilvaron::Hint& h : f.hints) {
      const std::string candidate = onlyCandidate(h.text);
      if (candidate.size() < 2 || candidate.front() != '"') continue;
      const std::string_view name = quotedIn(f.message);
      for (const Symbol& s : a.symbols)
        if (s.kind == Symbol::Kind::Invocation && s.file == a.names[file] && s.offset >= at &&
            s.offset < actionEnd(text, at) && s.name == name) {
          fixes.push_back({"Change \"" + s.name + "\" to " + candidate, s.offset, s.offset + s.length, candidate});
          return;
        }
    }
  } else if (f.check == "comparison" && f.fix.find("(80.0, not 80)") != std::string::npos) {
    size_t begin = 0, end = 0;
    if (onlyWholeNumber(text, at, begin, end) && tries++ < kMaxTries && fixesFinding(a, file, f, begin, end, ".0")) {
      std::string number(text.substr(begin, end - begin));
      fixes.push_back({"Write " + number + " as " + number + ".0", begin, end, number + ".0"});
    }
  }
}

}  // namespace

std::string codeActions(const Server::Analysis& a, size_t file, size_t firstLine, size_t lastLine) {
  std::vector<Fix> fixes;
  const quilvaron::Error& e = a.parseErrors[file];
  const size_t errorLine = e.line ? e.line - 1 : 0;
  if (e && errorLine >= firstLine && errorLine <= lastLine) parseFixes(a, file, fixes);
  size_t tries = 0;
  for (const quilvaron::Finding& f : a.findings)
    if (f.file == a.names[file] && f.line >= firstLine + 1 && f.line <= lastLine + 1) findingFix(a, file, f, fixes, tries);
  JsonWriter w;
  w.beginArray();
  for (const Fix& fix : fixes) {
    w.beginObject().key("title").text(fix.title).key("kind").text("quickfix").key("isPreferred").boolean(true);
    w.key("edit").beginObject().key("changes").beginObject().key(a.uris[file]).beginArray();
    writeEdit(w, a, file, fix.begin, fix.end, fix.text);
    w.endArray().endObject().endObject().endObject();
  }
  w.endArray();
  return w.str();
}

}  // namespace lsp
