#include "tools/check/report.h"

#include <quilvaron/template.h>

#include "tools/common/json_text.h"
#include "tools/common/uri_path.h"
#include "tools/common/utf16.h"

namespace qvcheck {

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
      {"run-failure", "an action that fails when rendered with an object type's record"},
      {"printf-marker", "an error marker that printf writes when rendered with an object type's record"},
      {"key-fields", "key fields (-k, -K) that do not decode as a JSON object"},
      {"not-checked", "a template nested too deeply to be checked"},
  };
  return list;
}

namespace {

bool isError(const Located& l) { return l.finding.severity == quilvaron::Finding::Severity::Error; }

std::string jsonString(std::string_view s) {
  std::string out;
  tools::appendJsonString(out, s);
  return out;
}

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

std::string textReport(const std::vector<Located>& findings) {
  std::string out;
  for (const Located& l : findings) {
    if (l.failure) continue;
    const quilvaron::Finding& f = l.finding;
    if (l.path.empty()) {
      out += "quilvaron-check:";
    } else {
      out += l.path + ":" + std::to_string(f.line) + ":";
      if (f.column) out += std::to_string(f.column) + ":";
    }
    out += isError(l) ? " error: " : " warning: ";
    out += f.message + " [" + f.check + "]";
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
    if (!checksDoc.empty()) out += ", \"helpUri\": " + jsonString(std::string(checksDoc) + "#" + std::string(all[i].name));
    out += "}";
  }
  out += "\n    ]}},\n    \"columnKind\": \"utf16CodeUnits\",\n    \"invocations\": [{";
  std::string notes;
  for (const Located& l : findings) {
    if (!l.failure) continue;
    notes += std::string(notes.empty() ? "" : ",") + "\n      {\"level\": \"error\", \"descriptor\": {\"id\": " +
             jsonString(l.finding.check) + "}, \"message\": {\"text\": " + jsonString(l.finding.message) + "}";
    if (!l.path.empty()) notes += ", \"locations\": [" + sarifLocation(l, texts) + "]";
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

}  // namespace qvcheck
