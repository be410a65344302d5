/*
 * Turns the located findings into the reports the tool prints (text, a JSON list, or a SARIF 2.1.0
 * log), and renders fixes as report lines or as a unified diff. The three report writers read the
 * same Located entries but treat failure entries differently: text drops them, JSON keeps them,
 * and SARIF moves them into the invocation's notifications. The SARIF rules come from checks(),
 * whose order gives each result's ruleIndex. fixReport and unifiedDiff take fixes as byte offsets
 * into the file's text as read, and both turn those offsets into lines with lineStarts and lineOf.
 */
#include "tools/check/report.h"

#include <algorithm>

#include <quilvaron/template.h>

#include "tools/common/json_text.h"
#include "tools/common/uri_path.h"
#include "tools/common/utf16.h"

namespace qvcheck {

// Built once, on first call; a rule's place in this list is its SARIF ruleIndex, so inserting a
// check anywhere but the end renumbers the later ones, and a finding whose check is absent is
// still reported, only without a ruleIndex.
const std::vector<CheckInfo>& checks() {
  static const std::vector<CheckInfo> list = {
      {"parse", "the file does not parse"},
      {"unknown-field", "a field that the record does not have"},
      {"no-fields", "a field or key step on a value that has none (text, number, boolean, list, JSON null)"},
      {"not-a-function", "arguments given to a field, a key, a variable or a constant"},
      {"argument-count", "a function called with the wrong number of arguments"},
      {"argument-type", "an argument that cannot be converted to the parameter's kind"},
      {"number-overflow", "an integer constant too large for an integer"},
      {"printf-verb", "a printf verb that cannot print its operand's kind"},
      {"printf-arguments", "a printf format with too few or too many operands, a bad operand index, or no verb"},
      {"printf-width", "a * width or precision whose operand is not an integer"},
      {"undefined-template", "{{template}} naming no template of the set"},
      {"comparison", "a comparison between kinds that can never be compared"},
      {"range-kind", "range over a value that cannot be ranged over"},
      {"operand-kind", "index, slice, len or call on a kind they reject"},
      {"duplicate-template", "a name that two files define, so that one silently replaces the other"},
      {"unused-template", "a defined template that nothing invokes"},
      {"unguarded-read", "and/or reading below a value that an earlier argument tests"},
      {"data-comparison", "a comparison that fails for some kinds the data's JSON values may have"},
      {"data-len", "len of a value the data may give as a number, a boolean, null or nothing"},
      {"data-printf-verb", "a printf verb that does not fit some kinds the data's JSON values may have"},
      {"template-without-data", "a template that reads dot, invoked without a value"},
      {"loop-shadowed-variable", "a variable declared again inside a loop, where the outer one was meant to change"},
      {"run-failure", "an action that fails when rendered with an object type's record"},
      {"printf-marker", "an error marker that printf writes when rendered with an object type's record"},
      {"key-fields", "key fields (-k, -K) that do not decode as a JSON object"},
      {"not-checked", "a template nested too deeply to be checked"},
  };
  return list;
}

namespace {

// Anything other than an error, whatever its severity, is reported as a warning.
bool isError(const Located& l) { return l.finding.severity == quilvaron::Finding::Severity::Error; }

std::string jsonString(std::string_view s) {
  std::string out;
  tools::appendJsonString(out, s);
  return out;
}

// An empty list gives "[]"; items are joined by ", ".
std::string jsonStrings(const std::vector<std::string>& list) {
  std::string out = "[";
  for (size_t i = 0; i < list.size(); ++i) out += (i ? ", " : "") + jsonString(list[i]);
  return out + "]";
}

// The hints' texts as a JSON list of strings.
std::string jsonHints(const std::vector<quilvaron::Hint>& hints) {
  std::vector<std::string> texts;
  for (const quilvaron::Hint& h : hints) texts.push_back(h.text);
  return jsonStrings(texts);
}

// A path as a relative URI reference.
std::string uriOf(std::string_view path) { return tools::uriPath(path); }

}  // namespace

// Failure entries are skipped: the code that adds them writes their line to standard error itself.
std::string textReport(const std::vector<Located>& findings) {
  std::string out;
  for (const Located& l : findings) {
    if (l.failure) continue;
    const quilvaron::Finding& f = l.finding;
    // A finding with no path belongs to the tool rather than a place, as in "quilvaron-check:
    // error: ...".
    if (l.path.empty()) {
      out += "quilvaron-check:";
    } else {
      out += l.path + ":" + std::to_string(f.line) + ":";
      // A zero column means none is known, so "a.tmpl:4: error:" is written instead of
      // "a.tmpl:4:7: error:".
      if (f.column) out += std::to_string(f.column) + ":";
    }
    out += isError(l) ? " error: " : " warning: ";
    out += f.message + " [" + f.check + "]";
    // everyObjectType is set only when several object types were checked and all of them are
    // listed, so a count is shown instead of every name.
    if (l.everyObjectType) {
      out += " (all " + std::to_string(l.objectTypes.size()) + " object types)";
    } else if (!l.objectTypes.empty()) {
      out += l.objectTypes.size() == 1 ? " (object type " : " (object types ";
      for (size_t i = 0; i < l.objectTypes.size(); ++i) out += (i ? ", " : "") + l.objectTypes[i];
      out += ")";
    }
    out += "\n";
    for (const quilvaron::Hint& h : f.hints) out += "  hint: " + h.text + "\n";
    if (!f.fix.empty()) out += "  hint: fix: " + f.fix + "\n";
  }
  return out;
}

// Unlike textReport, failure entries are kept, so that a run that cannot go on still yields a
// whole document; an empty list gives "[]\n".
std::string jsonReport(const std::vector<Located>& findings) {
  std::string out = "[";
  for (size_t i = 0; i < findings.size(); ++i) {
    const quilvaron::Finding& f = findings[i].finding;
    out += i ? ",\n  " : "\n  ";
    out += "{\"file\": " + jsonString(findings[i].path) + ", \"line\": " + std::to_string(f.line) +
           ", \"column\": " + std::to_string(f.column) + ", \"severity\": " +
           (isError(findings[i]) ? "\"error\"" : "\"warning\"") + ", \"check\": " + jsonString(f.check) +
           ", \"message\": " + jsonString(f.message) + ", \"hints\": " + jsonHints(f.hints) +
           ", \"fix\": " + jsonString(f.fix) + ", \"objectTypes\": " + jsonStrings(findings[i].objectTypes) + "}";
  }
  return out + (findings.empty() ? "]\n" : "\n]\n");
}

namespace {

// A SARIF location: the file's URI and, when known, the line and the column in UTF-16 code
// units (the run's columnKind).
std::string sarifLocation(const Located& l, const FileTexts& texts) {
  const quilvaron::Finding& f = l.finding;
  std::string out = "{\"physicalLocation\": {\"artifactLocation\": {\"uri\": " + jsonString(uriOf(l.path)) + "}";
  const size_t line = f.line ? f.line : 1;
  out += ", \"region\": {\"startLine\": " + std::to_string(line);
  if (f.column) {
    size_t column = f.column;
    // texts is filled only for the SARIF format; a path with no text there, such as a manifest,
    // keeps the finding's own column.
    for (const auto& [path, text] : texts)
      if (path == l.path) column = tools::utf16Column(text, line, f.column);
    out += ", \"startColumn\": " + std::to_string(column);
  }
  return out + "}}}";
}

std::string objectTypeProperties(const Located& l) {
  return ", \"objectTypes\": " + jsonStrings(l.objectTypes) +
         ", \"everyObjectType\": " + (l.everyObjectType ? "true" : "false");
}

}  // namespace

// Writes the rules from checks(), then one invocation whose notifications hold the failures, then
// the results from every other finding.
std::string sarifReport(const std::vector<Located>& findings, const FileTexts& texts, std::string_view checksDoc) {
  std::string out =
      "{\n  \"$schema\": \"https://json.schemastore.org/sarif-2.1.0.json\",\n  \"version\": \"2.1.0\",\n"
      "  \"runs\": [{\n    \"tool\": {\"driver\": {\"name\": \"quilvaron-check\", \"version\": \"" QUILVARON_VERSION
      "\", \"rules\": [";
  const std::vector<CheckInfo>& all = checks();
  for (size_t i = 0; i < all.size(); ++i) {
    out += std::string(i ? "," : "") + "\n      {\"id\": " + jsonString(all[i].name) +
           ", \"shortDescription\": {\"text\": " + jsonString(all[i].summary) + "}, \"help\": {\"text\": " +
           jsonString("See docs/checks.md, section " + std::string(all[i].name) + ".") + "}";
    // checksDoc is empty unless the build defines it, and then no helpUri is written.
    if (!checksDoc.empty()) out += ", \"helpUri\": " + jsonString(std::string(checksDoc) + "#" + std::string(all[i].name));
    out += "}";
  }
  out += "\n    ]}},\n    \"columnKind\": \"utf16CodeUnits\",\n    \"invocations\": [{";
  std::string notes;
  // Any failure makes executionSuccessful false; failures never appear among the results.
  for (const Located& l : findings) {
    if (!l.failure) continue;
    notes += std::string(notes.empty() ? "" : ",") + "\n      {\"level\": \"error\", \"descriptor\": {\"id\": " +
             jsonString(l.finding.check) + "}, \"message\": {\"text\": " + jsonString(l.finding.message) + "}";
    if (!l.path.empty()) notes += ", \"locations\": [" + sarifLocation(l, texts) + "]";
    // substr(2) drops the ", " that objectTypeProperties begins with, since it opens the object
    // here.
    notes += ", \"properties\": {" + objectTypeProperties(l).substr(2) + "}}";
  }
  out += std::string("\"executionSuccessful\": ") + (notes.empty() ? "true" : "false");
  if (!notes.empty()) out += ", \"toolExecutionNotifications\": [" + notes + "\n    ]";
  out += "}],\n    \"results\": [";
  bool first = true;
  for (const Located& l : findings) {
    if (l.failure) continue;
    const quilvaron::Finding& f = l.finding;
    size_t rule = 0;
    while (rule < all.size() && all[rule].name != f.check) ++rule;
    // The message carries each hint and the fix on a line of its own; properties repeats them as
    // separate fields.
    std::string text = f.message;
    for (const quilvaron::Hint& h : f.hints) text += "\n" + h.text;
    if (!f.fix.empty()) text += "\nFix: " + f.fix;
    out += std::string(first ? "" : ",") + "\n      {\"ruleId\": " + jsonString(f.check);
    first = false;
    if (rule < all.size()) out += ", \"ruleIndex\": " + std::to_string(rule);
    out += ", \"level\": " + std::string(isError(l) ? "\"error\"" : "\"warning\"") +
           ", \"message\": {\"text\": " + jsonString(text) + "}";
    if (!l.path.empty()) out += ", \"locations\": [" + sarifLocation(l, texts) + "]";
    out += ", \"properties\": {\"hints\": " + jsonHints(f.hints) + ", \"fix\": " + jsonString(f.fix) +
           objectTypeProperties(l) + "}}";
  }
  out += "\n    ]\n  }]\n}\n";
  return out;
}

namespace {

// Hunks whose changed lines are at most twice this far apart share their context and are merged.
constexpr size_t kContext = 3;  // lines of context around each change of a diff

// Where each line of text begins, and the text's end last; a last line without a newline
// counts.
std::vector<size_t> lineStarts(std::string_view text) {
  std::vector<size_t> starts;
  for (size_t at = 0; at < text.size();) {
    starts.push_back(at);
    const size_t nl = text.find('\n', at);
    at = nl == std::string_view::npos ? text.size() : nl + 1;
  }
  starts.push_back(text.size());
  return starts;
}

// The line (from 0) that holds offset: the line count for the end of a text that ends with a
// newline (or is empty), where no line begins yet.
size_t lineOf(std::string_view text, const std::vector<size_t>& starts, size_t offset) {
  const size_t lines = starts.size() - 1;
  if (offset >= text.size()) return text.empty() || text.back() == '\n' ? lines : lines - 1;
  return static_cast<size_t>(std::upper_bound(starts.begin(), starts.end(), offset) - starts.begin()) - 1;
}

// A hunk header's range: the first line (from 1) and the count; an empty range names the
// line before it.
std::string hunkRange(size_t first, size_t count) {
  std::string out = std::to_string(count == 0 ? first : first + 1);
  if (count != 1) {
    out += ',';
    out += std::to_string(count);
  }
  return out;
}

// A line without a trailing newline can only be the text's last; diff marks it so that patch does
// not add one.
void diffLine(std::string& out, char mark, std::string_view line) {
  out += mark;
  out += line;
  if (line.empty() || line.back() != '\n') out += "\n\\ No newline at end of file\n";
}

}  // namespace

// Writes one "path:line:column: fixed:" line per fix, or "would fix:" when made is false; line and
// column are 1-based, the column counted in bytes from the line's start, and checkOf turns the
// fix's tag into a check name.
std::string fixReport(const std::string& path, std::string_view text, const std::vector<tools::Fix>& fixes, bool made,
                      const std::function<std::string(size_t)>& checkOf) {
  const std::vector<size_t> starts = lineStarts(text);
  std::string out;
  for (const tools::Fix& f : fixes) {
    const size_t line = lineOf(text, starts, f.begin);
    out += path + ":" + std::to_string(line + 1) + ":" + std::to_string(f.begin - starts[line] + 1) +
           (made ? ": fixed: " : ": would fix: ") + f.title + " [" + checkOf(f.tag) + "]\n";
  }
  return out;
}

// The fixes must be in order of offset and must not overlap: each hunk's new text is copied from
// the end of one fix up to the start of the next. Both headers name the same path.
std::string unifiedDiff(const std::string& path, std::string_view before, const std::vector<tools::Fix>& applied) {
  if (applied.empty()) return "";
  const std::vector<size_t> starts = lineStarts(before);
  const size_t lines = starts.size() - 1;
  // Each fix changes the lines [first, last); fixes whose lines are near are one hunk.
  struct Hunk {
    size_t first, last;
    std::vector<const tools::Fix*> fixes;
  };
  std::vector<Hunk> hunks;
  for (const tools::Fix& f : applied) {
    const size_t first = lineOf(before, starts, f.begin);
    const size_t last = std::min(lines, f.end > f.begin ? lineOf(before, starts, f.end - 1) + 1 : first + 1);
    if (!hunks.empty() && first <= hunks.back().last + 2 * kContext) {
      hunks.back().last = std::max(hunks.back().last, last);
      hunks.back().fixes.push_back(&f);
    } else {
      hunks.push_back({first, last, {&f}});
    }
  }
  std::string out = "--- " + path + "\n+++ " + path + "\n";
  // Signed, since a hunk may remove more lines than it adds.
  long long shift = 0;  // lines the earlier hunks added
  for (const Hunk& h : hunks) {
    const size_t from = starts[h.first], to = starts[h.last];
    std::string changed;
    size_t copied = from;
    // The hunk's new text is its changed lines as they were, each fix's span replaced by its
    // replacement.
    for (const tools::Fix* f : h.fixes) {
      changed.append(before.substr(copied, f->begin - copied));
      changed += f->replacement;
      copied = f->end;
    }
    changed.append(before.substr(copied, to - copied));
    const std::vector<size_t> newStarts = lineStarts(changed);
    // The new line count of the changed region; an empty result (lines deleted) gives 0.
    const size_t added = newStarts.size() - 1;
    const size_t a = h.first > kContext ? h.first - kContext : 0, b = std::min(lines, h.last + kContext);
    const size_t oldCount = b - a, newCount = (h.first - a) + added + (b - h.last);
    // Earlier hunks moved this hunk's lines by shift in the new file.
    const size_t newFirst = static_cast<size_t>(static_cast<long long>(a) + shift);
    // For the lines "a\n", "b\n", "c\n" with "b\n" replaced by "x\ny\n": first 1, last 2, added 2,
    // a 0, b 3, so the header is "@@ -1,3 +1,4 @@" and shift becomes 1.
    out += "@@ -" + hunkRange(a, oldCount) + " +" + hunkRange(newFirst, newCount) + " @@\n";
    for (size_t l = a; l < h.first; ++l) diffLine(out, ' ', before.substr(starts[l], starts[l + 1] - starts[l]));
    for (size_t l = h.first; l < h.last; ++l) diffLine(out, '-', before.substr(starts[l], starts[l + 1] - starts[l]));
    for (size_t l = 0; l < added; ++l)
      diffLine(out, '+', std::string_view(changed).substr(newStarts[l], newStarts[l + 1] - newStarts[l]));
    for (size_t l = h.last; l < b; ++l) diffLine(out, ' ', before.substr(starts[l], starts[l + 1] - starts[l]));
    shift += static_cast<long long>(added) - static_cast<long long>(h.last - h.first);
  }
  return out;
}

}  // namespace qvcheck
