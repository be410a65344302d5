#include "tools/common/fixes.h"

#include <algorithm>
#include <cstdlib>

namespace tools {

using quilvaron::Symbol;

namespace {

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

// [begin, end) of a line (from 0) of text; both the text's end past its last line.
void lineBounds(std::string_view text, size_t line, size_t& begin, size_t& end) {
  begin = 0;
  for (size_t i = 0; i < line && begin < text.size(); ++i) {
    size_t nl = text.find('\n', begin);
    begin = nl == std::string_view::npos ? text.size() : nl + 1;
  }
  end = std::min(text.find('\n', begin), text.size());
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

// The verb that prints every value of the one kind a printf message names ("..., which is
// text"); 0 for a kind several verbs suit equally (a double: %f, %e or %g) or none.
char verbFor(std::string_view kind) {
  if (kind == "text") return 's';
  if (kind == "an integer") return 'd';
  if (kind == "a boolean") return 't';
  return 0;
}

// "%d cannot print operand 2, which is text": the format at offset gets, in the directive
// that takes operand 2, the verb for that kind. Found in the format as written: a format
// with an escape that may stand for a percent sign, a * or an operand index is left alone.
void printfVerbFix(std::string_view text, const quilvaron::Finding& f, size_t offset, std::vector<Fix>& out) {
  constexpr std::string_view lead = " cannot print operand ", which = ", which is ";
  const std::string_view m = f.message;
  if (m.size() < 2 || m[0] != '%' || static_cast<unsigned char>(m[1]) >= 0x80 || m.substr(2, lead.size()) != lead)
    return;
  const char was = m[1];
  const size_t number = std::strtoul(m.data() + 2 + lead.size(), nullptr, 10);
  const size_t w = m.find(which);
  const char verb = w == std::string_view::npos ? 0 : verbFor(m.substr(w + which.size()));
  if (!verb || number == 0 || offset >= text.size() || (text[offset] != '"' && text[offset] != '`')) return;
  const char quote = text[offset];
  size_t operand = 0;
  for (size_t i = offset + 1; i < text.size() && text[i] != quote; ++i) {
    if (text[i] == '\n' && quote == '"') return;
    if (text[i] == '\\' && quote == '"') {
      if (i + 1 >= text.size() || std::string_view("abfnrtv\\\"").find(text[i + 1]) == std::string_view::npos) return;
      ++i;
      continue;
    }
    if (text[i] != '%') continue;
    size_t k = i + 1;
    bool plain = true;  // no flag but '-', no precision
    while (k < text.size() && std::string_view("+-# 0").find(text[k]) != std::string_view::npos)
      plain = plain && text[k++] == '-';
    while (k < text.size() && text[k] >= '0' && text[k] <= '9') ++k;
    if (k < text.size() && text[k] == '.') {
      plain = false;
      for (++k; k < text.size() && text[k] >= '0' && text[k] <= '9';) ++k;
    }
    if (k >= text.size() || text[k] == '*' || text[k] == '[' || text[k] == quote) return;
    if (text[k] == '%') {
      i = k;
      continue;
    }
    if (++operand == number) {
      if (text[k] != was) return;
      out.push_back({std::string("Change %") + was + " to %" + verb, k, k + 1, std::string(1, verb), plain});
      return;
    }
    i = k;
  }
}

// "$x := declares a new variable ...": the declaration at offset assigns instead.
void assignFix(std::string_view text, const quilvaron::Finding& f, size_t offset, std::vector<Fix>& out) {
  const std::string_view name = std::string_view(f.message).substr(0, f.message.find(' '));
  if (name.size() < 2 || name[0] != '$' || text.substr(offset, name.size()) != name) return;
  size_t i = offset + name.size();
  if (i < text.size() && nameChar(text[i])) return;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) ++i;
  if (text.substr(i, 2) == ":=") out.push_back({"Change := to =", i, i + 2, "="});
}

}  // namespace

void parseErrorFixes(const FixFile& file, std::vector<Fix>& out) {
  const quilvaron::Error& e = file.parseError;
  if (!e) return;
  const std::string_view text = file.text;
  // A close name for an unknown function or variable, when it stands once on its line.
  for (const quilvaron::Hint& h : e.hints) {
    const std::string candidate = onlyCandidate(h.text);
    const std::string_view name = quotedIn(e.message);
    if (candidate.empty() || name.empty() || e.line == 0) continue;
    size_t begin = 0, end = 0;
    lineBounds(text, e.line - 1, begin, end);
    std::vector<size_t> at = wholeNames(file.outline, text, begin, end, name);
    if (at.size() == 1) out.push_back({"Change " + std::string(name) + " to " + candidate, at[0], at[0] + name.size(), candidate});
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
  for (const Outline::Control& c : file.outline.controls) open += c.closed ? 0 : 1;
  if (open != count) return;
  std::string ends;
  for (size_t i = 0; i < count; ++i) ends += "{{end}}";
  out.push_back({count == 1 ? "Add {{end}}" : "Add " + std::to_string(count) + " {{end}}s", text.size(), text.size(), ends});
}

void findingFixes(const FixFile& file, const quilvaron::Finding& f, size_t at, const FixTrial& trial,
                  std::vector<Fix>& out) {
  const std::string_view text = file.text;
  if (f.check == "unknown-field") {
    // "the record Config has no field Pakage", fix "did you mean Package?"
    constexpr std::string_view lead = "has no field ";
    const size_t n = f.message.find(lead);
    const std::string candidate = onlyCandidate(f.fix);
    if (n == std::string::npos || candidate.empty()) return;
    const std::string name = f.message.substr(n + lead.size());
    for (size_t p : wholeNames(file.outline, text, at, actionEnd(text, at), name))
      if (p > 0 && text[p - 1] == '.') {
        out.push_back({"Change ." + name + " to ." + candidate, p, p + name.size(), candidate});
        return;
      }
  } else if (f.check == "undefined-template") {
    // hint "did you mean "yy"?": the invocation's quoted name becomes the one proposed.
    for (const quilvaron::Hint& h : f.hints) {
      const std::string candidate = onlyCandidate(h.text);
      if (candidate.size() < 2 || candidate.front() != '"') continue;
      const std::string_view name = quotedIn(f.message);
      for (const Symbol& s : file.symbols)
        if (s.kind == Symbol::Kind::Invocation && s.file == file.name && s.offset >= at &&
            s.offset < actionEnd(text, at) && s.name == name) {
          out.push_back({"Change \"" + s.name + "\" to " + candidate, s.offset, s.offset + s.length, candidate});
          return;
        }
    }
  } else if (f.check == "comparison" && f.fix.find("(80.0, not 80)") != std::string::npos) {
    // Whether the whole number is the operand compared only a trial tells.
    size_t begin = 0, end = 0;
    if (!onlyWholeNumber(text, at, begin, end)) return;
    std::string number(text.substr(begin, end - begin));
    Fix fix{"Write " + number + " as " + number + ".0", begin, end, number + ".0", false};
    if (trial && !trial(f, fix)) return;
    fix.certain = static_cast<bool>(trial);
    out.push_back(std::move(fix));
  } else if (f.check == "printf-verb") {
    printfVerbFix(text, f, at, out);
  } else if (f.check == "loop-shadowed-variable") {
    assignFix(text, f, at, out);
  }
}

std::string applyFixes(std::string_view text, std::vector<Fix> fixes, std::vector<Fix>& applied,
                       std::vector<Fix>& overlapping) {
  std::stable_sort(fixes.begin(), fixes.end(),
                   [](const Fix& a, const Fix& b) { return a.begin != b.begin ? a.begin < b.begin : a.end < b.end; });
  std::string out;
  size_t copied = 0;
  for (Fix& fix : fixes) {
    if (fix.begin > fix.end || fix.end > text.size()) continue;
    if (!applied.empty()) {
      const Fix& last = applied.back();
      if (fix.begin == last.begin && fix.end == last.end && fix.replacement == last.replacement) continue;
      if (fix.begin < last.end || (fix.begin == last.begin && fix.begin == fix.end)) {
        overlapping.push_back(std::move(fix));
        continue;
      }
    }
    out.append(text.substr(copied, fix.begin - copied));
    out += fix.replacement;
    copied = fix.end;
    applied.push_back(std::move(fix));
  }
  out.append(text.substr(copied));
  return out;
}

LineStarts::LineStarts(std::string_view text) : size_(text.size()) {
  starts_.push_back(0);
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n') starts_.push_back(i + 1);
}

size_t LineStarts::offset(size_t line, size_t column) const {
  const size_t l = line ? line - 1 : 0;
  if (l >= starts_.size()) return size_;
  const size_t end = l + 1 < starts_.size() ? starts_[l + 1] - 1 : size_;
  return std::min(starts_[l] + (column ? column - 1 : 0), end);
}

}  // namespace tools
