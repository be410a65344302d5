#include "tools/check/object_types.h"

#include <algorithm>
#include <map>
#include <string_view>

#include "tools/common/record_shape.h"
#include "tools/main/record.h"
#include "util/fileio.h"

namespace qvcheck {

namespace {

// Every failure and every printf error marker of rendering one template with a record, in
// memory: rendering goes on past each failing action.
std::vector<quilvaron::Finding> render(const quilvaron::TemplateSet& set, std::string_view name, const quilvaron::Value& data) {
  std::string out;
  return set.executeAll(name, data, out);
}

std::string withoutNewline(std::string s) {
  if (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

bool sameLine(const quilvaron::Finding& a, const quilvaron::Finding& b) { return a.file == b.file && a.line == b.line; }

bool isError(const quilvaron::Finding& f) { return f.severity == quilvaron::Finding::Severity::Error; }

// The findings of one object type's record: the static check with every value known (which
// also judges the branches this record does not take), and what rendering each template in
// memory meets. A rendered failure or marker on a line where the static check already found
// an error is that error (which says more, with its fix); the others are added.
std::vector<quilvaron::Finding> recordFindings(const quilvaron::TemplateSet& set, const std::vector<std::string>& entries,
                                               const quilvaron::Value& record) {
  quilvaron::CheckOptions options;
  options.entries = entries;
  options.data = quilvaron::DataShape::sample(record);
  options.results = qvgen::programFunctionResults();
  std::vector<quilvaron::Finding> statics = quilvaron::check(set, options);
  std::vector<quilvaron::Finding> rendered;
  for (const std::string& entry : entries)
    for (quilvaron::Finding& f : render(set, entry, record)) rendered.push_back(std::move(f));
  std::vector<quilvaron::Finding> found = std::move(statics);
  const size_t kept = found.size();
  for (quilvaron::Finding& r : rendered) {
    const bool told = std::any_of(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(kept),
                                  [&r](const quilvaron::Finding& f) { return isError(f) && sameLine(r, f); });
    if (!told) found.push_back(std::move(r));
  }
  // A warning that an action may fail says nothing more where the action certainly fails.
  std::vector<bool> failsThere(found.size());
  for (size_t i = 0; i < found.size(); ++i) {
    const quilvaron::Finding& w = found[i];
    failsThere[i] = !isError(w) && std::any_of(found.begin(), found.end(), [&w](const quilvaron::Finding& e) {
                      return isError(e) && sameLine(e, w) && e.column == w.column;
                    });
  }
  std::vector<quilvaron::Finding> shown;
  for (size_t i = 0; i < found.size(); ++i)
    if (!failsThere[i]) shown.push_back(std::move(found[i]));
  return shown;
}

// What makes two findings the same but their object type.
std::string identity(const Located& l) {
  const quilvaron::Finding& f = l.finding;
  std::string key = l.path;
  for (const std::string* part : {&f.check, &f.file, &f.message, &f.fix}) key.append(1, '\0').append(*part);
  for (const quilvaron::Hint& h : f.hints) key.append(1, '\1').append(h.text);
  key.append(1, '\0').append(std::to_string(f.line)).append(":").append(std::to_string(f.column));
  key.append(f.severity == quilvaron::Finding::Severity::Error ? "E" : "W");
  return key;
}

}  // namespace

bool checkObjectTypes(const quilvaron::TemplateSet& set, const std::vector<std::string>& entries,
                      const std::vector<ObjectType>& types, std::vector<Located>& found) {
  // Failures and key-field warnings come first, in the manifest's order; then the templates'
  // findings in order of file, line and column.
  std::vector<Located> perType, inTemplates;
  std::map<std::string, size_t> seen;  // identity -> index in inTemplates
  bool ok = true;
  for (const ObjectType& type : types) {
    auto atType = [&type](Located& l) {
      l.path = type.file;
      l.finding.line = type.line;
      if (!type.name.empty()) l.objectTypes = {type.name};
    };
    auto fail = [&](std::string message) {
      const std::string place = type.name.empty() ? "" : type.name + ": ";
      quilvaron::util::writeStderr("quilvaron-check: " + place + message + "\n");
      Located& l = perType.emplace_back();
      atType(l);
      l.failure = true;
      l.finding.check = "input";
      l.finding.message = std::move(message);
      ok = false;
    };
    if (!type.error.empty()) {
      fail(type.error);
      continue;
    }
    qvgen::Record record;
    std::vector<std::string> warnings;
    if (!qvgen::buildRecord(type.options, record, &warnings)) {
      fail(withoutNewline(record.report));
      continue;
    }
    for (std::string& w : warnings) {
      Located& l = perType.emplace_back();
      atType(l);
      l.finding.severity = quilvaron::Finding::Severity::Warning;
      l.finding.check = "key-fields";
      l.finding.message = withoutNewline(std::move(w));
    }
    for (quilvaron::Finding& f : recordFindings(set, entries, record.data)) {
      Located l;
      l.path = f.file;
      l.finding = std::move(f);
      auto [at, added] = seen.emplace(identity(l), inTemplates.size());
      if (added) inTemplates.push_back(std::move(l));
      if (!type.name.empty()) inTemplates[at->second].objectTypes.push_back(type.name);
    }
  }
  auto fileIndex = [&entries](const std::string& file) {
    return static_cast<size_t>(std::find(entries.begin(), entries.end(), file) - entries.begin());
  };
  std::stable_sort(inTemplates.begin(), inTemplates.end(), [&](const Located& a, const Located& b) {
    const size_t fa = fileIndex(a.finding.file), fb = fileIndex(b.finding.file);
    if (fa != fb) return fa < fb;
    if (a.finding.line != b.finding.line) return a.finding.line < b.finding.line;
    return a.finding.column < b.finding.column;
  });
  for (Located& l : inTemplates) l.everyObjectType = types.size() > 1 && l.objectTypes.size() == types.size();
  for (Located& l : perType) found.push_back(std::move(l));
  for (Located& l : inTemplates) found.push_back(std::move(l));
  return ok;
}

}  // namespace qvcheck
