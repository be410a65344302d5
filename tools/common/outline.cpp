#include "tools/common/outline.h"

#include <algorithm>

namespace tools {

namespace {

bool space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool wordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The end of the quoted constant starting at i (delimiter included): a raw string runs to the
// next backtick, the others to their closing quote or the end of the line.
size_t endOfQuoted(std::string_view text, size_t i) {
  // Outside raw strings a backslash skips the next byte, so an escaped quote does not close the
  // constant. A newline ends an open quoted or character constant just before the newline.
  const char q = text[i];
  for (size_t k = i + 1; k < text.size(); ++k) {
    if (q != '`' && text[k] == '\\') {
      ++k;
      continue;
    }
    if (text[k] == q) return k + 1;
    if (q != '`' && text[k] == '\n') return k;
  }
  return text.size();
}

}  // namespace

bool nameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// Controls are in opening order, so the loop stops at the first that opens after offset. The last
// match is the innermost, and an open control also holds offset equal to its close end, the text
// end.
size_t Outline::controlAt(size_t offset) const {
  size_t best = npos;
  for (size_t i = 0; i < controls.size() && controls[i].open.begin <= offset; ++i)
    if (offset < controls[i].close.end || (!controls[i].closed && offset <= controls[i].close.end)) best = i;
  return best;
}

namespace {

// The last of spans (in order of their begin) that begins before offset, if offset is in it.
template <class S>
const S* holding(const std::vector<S>& spans, size_t offset) {
  // With o <= s.begin, upper_bound finds the first span beginning at or after offset, so the one
  // before it begins strictly before offset. For example, offset 5 is not inside a span [5,9).
  auto it = std::upper_bound(spans.begin(), spans.end(), offset, [](size_t o, const S& s) { return o <= s.begin; });
  if (it == spans.begin()) return nullptr;
  const S& s = *std::prev(it);
  // An open span also holds offset equal to its end.
  return offset < s.end || (offset == s.end && !s.closed) ? &s : nullptr;
}

}  // namespace

const Outline::Action* Outline::actionAt(size_t offset) const { return holding(actions, offset); }
const Outline::Quoted* Outline::stringAt(size_t offset) const { return holding(strings, offset); }

bool Outline::inCommentOrString(size_t offset) const {
  const Action* a = actionAt(offset);
  return (a && a->comment) || stringAt(offset);
}

Outline outline(std::string_view text) {
  Outline o;
  std::vector<size_t> open;  // the controls open now, innermost last
  size_t unrecorded = 0;     // controls opened beyond the depth bound and not yet ended
  size_t i = 0;
  while ((i = text.find("{{", i)) != std::string_view::npos) {
    Outline::Action act;
    act.begin = i;
    size_t k = i + 2;
    // A left trim marker is skipped only when a blank follows it; "{{-3}}" keeps -3, so the
    // keyword is empty.
    if (k + 1 < text.size() && text[k] == '-' && space(text[k + 1])) k += 2;
    while (k < text.size() && space(text[k])) ++k;
    if (text.compare(k, 2, "/*") == 0) {
      act.comment = true;
      size_t close = text.find("*/", k + 2);
      size_t end = text.size();
      act.closed = false;
      while (close != std::string_view::npos) {
        size_t m = close + 2;
        if (m + 1 < text.size() && space(text[m]) && text[m + 1] == '-') m += 2;
        if (text.compare(m, 2, "}}") == 0) {
          end = m + 2;
          act.closed = true;
          break;
        }
        close = text.find("*/", close + 2);
      }
      act.end = end;
      o.actions.push_back(act);
      i = end;
      continue;
    }
    size_t w = k;
    while (w < text.size() && wordChar(text[w])) ++w;
    act.keyword = text.substr(k, w - k);
    act.keywordAt = k;
    // The rest of the action: strings skipped, up to "}}".
    size_t end = text.size();
    std::vector<Outline::Quoted> quoted;
    for (size_t m = w; m < text.size();) {
      const char c = text[m];
      if (c == '"' || c == '`' || c == '\'') {
        size_t e = endOfQuoted(text, m);
        // Closed only when the constant has at least two bytes and ends with its own delimiter. A
        // lone quote at the text end, or one cut off by a newline, stays open.
        quoted.push_back({{m, e}, e - m >= 2 && text[e - 1] == c});
        m = e;
        continue;
      }
      if (c == '}' && m + 1 < text.size() && text[m + 1] == '}') {
        end = m + 2;
        break;
      }
      if (c == '{' && m + 1 < text.size() && text[m + 1] == '{') {  // an unclosed action ends before the next
        end = m;
        act.closed = false;
        break;
      }
      ++m;
    }
    act.end = end;
    // When the loop ran out of text, the action counts as closed only if the text ends with "}}".
    if (end == text.size()) act.closed = act.closed && text.size() >= 2 && text.compare(end - 2, 2, "}}") == 0;
    o.actions.push_back(act);
    o.strings.insert(o.strings.end(), quoted.begin(), quoted.end());
    const std::string_view kw = act.keyword;
    if (kw == "if" || kw == "range" || kw == "with" || kw == "define" || kw == "block") {
      // Past the bound only a count is kept. Each end first pays off that count, and else actions
      // are ignored while it is nonzero, so recorded controls close only on their own ends.
      if (open.size() >= kMaxOutlineDepth) {
        ++unrecorded;
      } else {
        Outline::Control c;
        c.keyword = kw;
        c.open = {act.begin, act.end};
        c.parent = open.empty() ? Outline::npos : open.back();
        // The name comes from the first string after the keyword with its two delimiters dropped;
        // a string shorter than two bytes gives an empty name.
        if ((kw == "define" || kw == "block") && !quoted.empty() && quoted.front().begin >= w) {
          c.nameAt = {quoted.front().begin, quoted.front().end};
          const size_t n = c.nameAt.end - c.nameAt.begin;
          c.name = std::string(text.substr(c.nameAt.begin + 1, n >= 2 ? n - 2 : 0));
        }
        // The index is pushed before push_back, so it equals the new control's position.
        open.push_back(o.controls.size());
        o.controls.push_back(std::move(c));
      }
    } else if (kw == "else") {
      if (unrecorded == 0 && !open.empty()) o.controls[open.back()].elses.push_back({act.begin, act.end});
    } else if (kw == "end") {
      if (unrecorded > 0) {
        --unrecorded;
      } else if (!open.empty()) {
        Outline::Control& c = o.controls[open.back()];
        c.close = {act.begin, act.end};
        c.closed = true;
        open.pop_back();
      }
    }
    // For an action cut short, end is the next "{{", so that action is read in its own right on
    // the next pass.
    i = end;
  }
  // Controls still open end at the text end with closed false, which is what controlAt's inclusive
  // check expects.
  for (size_t c : open) o.controls[c].close = {text.size(), text.size()};
  return o;
}

}  // namespace tools
