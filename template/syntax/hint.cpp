// Wording of parse hints and the closest-name search behind "did you mean".
#include "template/syntax/hint.h"

#include <algorithm>

#include "template/text/forms.h"

namespace quilvaron::tmpl {
namespace {

// Only ASCII letters fold, so multi-byte UTF-8 sequences are compared byte by byte.
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Edits (insert, delete, replace, swap of neighbours) between a and b, ASCII letters
// compared without case, or a number above `cap` once the distance is known to exceed it.
size_t editDistance(std::string_view a, std::string_view b, size_t cap) {
  const size_t n = a.size(), m = b.size();
  // A length gap greater than cap needs at least that many inserts or deletes, so the table is
  // skipped.
  if ((n > m ? n - m : m - n) > cap) return cap + 1;
  // Three rows of the usual table: two rows back for the swap, the previous and this one.
  std::vector<size_t> back(m + 1), prev(m + 1), cur(m + 1);
  for (size_t j = 0; j <= m; ++j) prev[j] = j;
  for (size_t i = 1; i <= n; ++i) {
    cur[0] = i;
    for (size_t j = 1; j <= m; ++j) {
      const bool same = lowerAscii(a[i - 1]) == lowerAscii(b[j - 1]);
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (same ? 0 : 1)});
      // A swap of neighbours costs one edit on top of the row two back; e.g. "teh" against "the"
      // gives 1, not 2.
      if (i > 1 && j > 1 && lowerAscii(a[i - 1]) == lowerAscii(b[j - 2]) &&
          lowerAscii(a[i - 2]) == lowerAscii(b[j - 1]))
        cur[j] = std::min(cur[j], back[j - 2] + 1);
    }
    // Rotates the rows: the finished row becomes prev for the next i, the previous row moves to
    // back, and the oldest row is reused as cur.
    std::swap(back, prev);
    std::swap(prev, cur);
  }
  // After the loop prev holds the last row, so prev[m] is the distance; with an empty a it is the
  // first row, giving m.
  return prev[m];
}

}  // namespace

std::vector<std::string_view> closestNames(std::string_view name,
                                           std::span<const std::string_view> candidates,
                                           size_t limit) {
  // Two edits at most, and at most half the name's length: a 3-letter name allows 1, a 1-letter
  // name 0, so only its case variants match.
  const size_t cap = std::min<size_t>(2, name.size() / 2);
  std::vector<std::pair<size_t, std::string_view>> close;
  for (std::string_view c : candidates) {
    // An exact match is no suggestion; a candidate equal apart from case still passes, with
    // distance 0.
    if (c == name) continue;
    size_t d = editDistance(name, c, cap);
    if (d <= cap) close.emplace_back(d, c);
  }
  // Sorting by distance and then name puts the nearest first in name order; unique drops
  // candidates listed twice.
  std::sort(close.begin(), close.end());
  close.erase(std::unique(close.begin(), close.end()), close.end());
  std::vector<std::string_view> out;
  // Only entries tied with the smallest distance are taken, and at most limit of them.
  for (size_t i = 0; i < close.size() && i < limit && close[i].first == close[0].first; ++i)
    out.push_back(close[i].second);
  return out;
}

Place placeOf(const Source& source, size_t offset) {
  const LineColumn lc = lineColumn(source.text, offset);
  return {source.name, lc.line, lc.column};
}

std::string placeText(const Place& place) {
  return place.file + ":" + std::to_string(place.line) + ":" + std::to_string(place.column);
}

std::string hintText(const ParseHint& h) {
  const std::string at = placeText(h.at), other = placeText(h.other);
  const std::string opened = "the " + h.what + " opened at " + at;  // most hints name one
  switch (h.kind) {
    case HintKind::Unclosed:
      return opened + " is not closed; add " + h.closer;
    case HintKind::AlsoUnclosed:
      // With one enclosing structure the hint names it directly; otherwise it gives their count
      // and names the innermost.
      if (h.count == 1) return "the enclosing " + h.what + " opened at " + at + " is not closed either";
      return std::to_string(h.count) + " enclosing structures are not closed either; the innermost is " + opened;
    case HintKind::CommentEnd:
      return opened + " ends with */ at " + other + "; }} must follow */ directly";
    case HintKind::SimilarNames: {
      std::string s = "did you mean ";
      for (size_t i = 0; i < h.names.size(); ++i) {
        // Names are joined with commas and an "or" before the last: "a, b or c".
        if (i > 0) s += i + 1 == h.names.size() ? " or " : ", ";
        s += h.names[i];
      }
      return s + "?";
    }
    case HintKind::NothingOpen:
      return "nothing is open here; the last {{end}}, at " + other + ", closed " + opened;
    case HintKind::NoElse:
      return opened + " takes no {{else}}; only if, range and with do";
    case HintKind::SecondElse:
      return opened + " already has its {{else}}, at " + other;
    case HintKind::ElseIfOnlyIf:
      return "only an if takes {{else if}}; " + opened + " takes a plain {{else}}";
    case HintKind::DefineInBody:
      return "define is allowed only at the top level of a file; " + opened + " is still open";
    case HintKind::Redefined:
      return quote(h.what) + " was first given a body at " + at;
  }
  return "";
}

Hint hintOf(const ParseHint& h) {
  switch (h.kind) {
    case HintKind::SimilarNames: return Hint(hintText(h));
    case HintKind::CommentEnd:
    case HintKind::NothingOpen:
    case HintKind::SecondElse: return Hint(hintText(h), h.other);
    default: return Hint(hintText(h), h.at);
  }
}

}  // namespace quilvaron::tmpl
