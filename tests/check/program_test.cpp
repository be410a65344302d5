// quilvaron-check as a program: which files it reads, what it reports for each, its output
// formats and its exit status.
#include <gtest/gtest.h>

#include "json/json.h"
#include "tests/program_run.h"

namespace {

using testing_support::ProgramResult;
using testing_support::WorkDir;

// One run of quilvaron-check. Each run gets its own work directory, so files from one case never
// reach another. The run is judged by its exit status, by pieces of standard output that must
// appear in order, and by one piece of standard error.
struct Invocation {
  // Name and text pairs written before the run. A name may hold a directory, as "d/a.tmpl" does.
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<std::string> args;
  // In these cases, 0 means clean or warnings only and 1 means errors were found. 2 means a usage
  // or input failure, even when other files still produced findings.
  int status;
  std::vector<std::string> outLines;  // lines standard output must hold, in order
  std::string errHolds;               // a text standard error must hold ("" : empty)
};

TEST(CheckProgram, StatusAndReportsPerCase) {
  const Invocation runs[] = {
      // clean, warnings only, errors
      {{{"a.tmpl", "{{.x}}"}}, {"a.tmpl"}, 0, {}, ""},
      {{{"a.tmpl", "{{define \"u\"}}x{{end}}"}}, {"a.tmpl"}, 0, {"a.tmpl:1:1: warning: "}, ""},
      {{{"a.tmpl", "x\n {{title 3}}"}}, {"a.tmpl"}, 1, {"a.tmpl:2:10: error: ", "  hint: "}, ""},
      // every file is checked, also after one that does not parse or cannot be read
      {{{"a.tmpl", "{{if}}"}, {"b.tmpl", "{{len 3}}"}},
       {"a.tmpl", "b.tmpl"},
       1,
       {"a.tmpl:1: error: missing value for if [parse]", "b.tmpl:1:3: error: "},
       ""},
      {{{"b.tmpl", "{{len 3}}"}}, {"missing.tmpl", "b.tmpl"}, 2, {"b.tmpl:1:3: error: "}, "missing.tmpl"},
      {{{"d/a.tmpl", "{{title 3}}"}}, {"d/a.tmpl"}, 1, {"d/a.tmpl:1:9: error: "}, ""},
      // the data's shape
      {{{"a.tmpl", "{{.a.b}}"}, {"data.json", R"({"a": 1})"}}, {"-data", "data.json", "a.tmpl"}, 1, {"[no-fields]"}, ""},
      {{{"a.tmpl", "{{.a.b}}"}, {"data.json", R"({"a": {}})"}}, {"-data=data.json", "a.tmpl"}, 0, {}, ""},
      {{{"a.tmpl", "x"}, {"data.json", "{"}}, {"-data", "data.json", "a.tmpl"}, 2, {}, "data data.json"},
      {{{"a.tmpl", "x"}}, {"-data", "nothing.json", "a.tmpl"}, 2, {}, "nothing.json"},
      // the generator's three files and its record
      {{{"resource.tmpl", "{{.Pakage}}"}, {"provider.tmpl", "{{if}}"}, {"resource_test.tmpl", "{{.Package}}"}},
       {},
       1,
       {"provider.tmpl:1: error: missing value for if [parse]", "resource.tmpl:1:3: error: ", "did you mean Package?"},
       ""},
      {{{"resource.tmpl", ""}, {"provider.tmpl", ""}}, {}, 2, {}, "resource_test.tmpl"},
      // usage
      {{}, {"-format", "xml", "a.tmpl"}, 2, {}, "unknown format: xml"},
      {{}, {"-nosuch"}, 2, {}, "unknown option: -nosuch"},
      {{}, {"-data"}, 2, {}, "option needs an argument"},
      {{}, {"-h"}, 0, {"Usage: quilvaron-check"}, ""},
  };
  for (const Invocation& run : runs) {
    // The arguments joined with a trailing space label the trace. Cases with no arguments, which
    // check the generator's three files, get an empty label.
    std::string what;
    for (const std::string& a : run.args) what += a + " ";
    SCOPED_TRACE(what);
    WorkDir work;
    ASSERT_TRUE(work.ok());
    for (const auto& [name, text] : run.files) work.write(name, text);
    ProgramResult r = work.run(QV_CHECK, run.args);
    EXPECT_EQ(r.status, run.status) << r.out << r.err;
    // The search start moves past each match, so outLines must occur in order. For example, "
    // hint: " is only found after "a.tmpl:2:10: error: ". A missing line leaves the start where it
    // was, so the later lines are still looked for.
    size_t at = 0;
    for (const std::string& line : run.outLines) {
      size_t found = r.out.find(line, at);
      EXPECT_NE(found, std::string::npos) << "no " << line << " in\n" << r.out;
      if (found != std::string::npos) at = found + line.size();
    }
    // Standard output must be empty only when nothing is expected and the status is not 2. Runs
    // that fail with 2 may print findings for the files they could check.
    if (run.outLines.empty() && run.status != 2) {
      EXPECT_EQ(r.out, "");
    }
    if (run.errHolds.empty())
      EXPECT_EQ(r.err, "");
    else
      EXPECT_NE(r.err.find(run.errHolds), std::string::npos) << r.err;
  }
}

// Linear search over an object's members. It returns the first member whose key matches, or
// nullptr when there is none.
const quilvaron::json::Value* member(const quilvaron::json::Value& v, std::string_view key) {
  for (const quilvaron::json::Member& m : v.members)
    if (m.key == key) return &m.value;
  return nullptr;
}

const char kFaulty[] = "{{.a.b}}\n{{define \"u\"}}\"q\"\t\xff{{end}}";

TEST(CheckProgram, JsonListsEveryFinding) {
  WorkDir work;
  ASSERT_TRUE(work.ok());
  work.write("a.tmpl", kFaulty);
  work.write("data.json", R"({"a": 1})");
  ProgramResult r = work.run(QV_CHECK, {"-format", "json", "-data", "data.json", "a.tmpl"});
  EXPECT_EQ(r.status, 1);
  quilvaron::json::Value doc;
  std::string error;
  ASSERT_TRUE(quilvaron::json::parse(r.out, doc, error)) << error << "\n" << r.out;
  ASSERT_EQ(doc.kind, quilvaron::json::Kind::Array);
  ASSERT_EQ(doc.items.size(), 2u);
  const quilvaron::json::Value& first = doc.items[0];
  // Every finding carries all eight keys, including hints and fix.
  for (const char* key : {"file", "line", "column", "severity", "check", "message", "hints", "fix"})
    EXPECT_NE(member(first, key), nullptr) << key;
  EXPECT_EQ(member(first, "check")->text, "no-fields");
  EXPECT_EQ(member(first, "severity")->text, "error");
  EXPECT_EQ(member(first, "line")->text, "1");
  EXPECT_EQ(member(first, "column")->text, "5");
  EXPECT_EQ(member(doc.items[1], "severity")->text, "warning");

  // A clean file still yields a whole JSON document, an empty array. The "-format=json" spelling
  // works like "-format json".
  work.write("clean.tmpl", "x");
  r = work.run(QV_CHECK, {"-format=json", "clean.tmpl"});
  EXPECT_EQ(r.out, "[]\n");
  EXPECT_EQ(r.status, 0);
}

// The parts of a SARIF 2.1.0 log that its schema requires, and the ones code-scanning
// services read: rules with ids, results with a rule, a level, a message and a place.
TEST(CheckProgram, SarifLogHasWhatTheSchemaRequires) {
  WorkDir work;
  ASSERT_TRUE(work.ok());
  // The space in this file name must be escaped in the artifact URI, as checked further down.
  work.write("a b.tmpl", kFaulty);
  work.write("c.tmpl", "{{if}}");
  ProgramResult r = work.run(QV_CHECK, {"-format", "sarif", "a b.tmpl", "c.tmpl"});
  EXPECT_EQ(r.status, 1);
  quilvaron::json::Value log;
  std::string error;
  ASSERT_TRUE(quilvaron::json::parse(r.out, log, error)) << error << "\n" << r.out;
  ASSERT_NE(member(log, "version"), nullptr);
  EXPECT_EQ(member(log, "version")->text, "2.1.0");
  const quilvaron::json::Value* runs = member(log, "runs");
  ASSERT_TRUE(runs && runs->items.size() == 1);
  const quilvaron::json::Value& run = runs->items[0];
  const quilvaron::json::Value* driver = member(*member(run, "tool"), "driver");
  ASSERT_NE(driver, nullptr);
  EXPECT_EQ(member(*driver, "name")->text, "quilvaron-check");
  std::vector<std::string> ids;
  for (const quilvaron::json::Value& rule : member(*driver, "rules")->items) ids.push_back(member(rule, "id")->text);
  const quilvaron::json::Value* results = member(run, "results");
  // The two results come from two files: one has a parse error, the other at least the
  // unused-define warning.
  ASSERT_TRUE(results && results->items.size() == 2) << r.out;
  for (const quilvaron::json::Value& result : results->items) {
    const quilvaron::json::Value* rule = member(result, "ruleId");
    ASSERT_NE(rule, nullptr);
    // ruleIndex must point into the driver's rules list at the same id that ruleId names.
    size_t index = static_cast<size_t>(std::stoul(member(result, "ruleIndex")->text));
    ASSERT_LT(index, ids.size());
    EXPECT_EQ(ids[index], rule->text);
    std::string level = member(result, "level")->text;
    EXPECT_TRUE(level == "error" || level == "warning") << level;
    EXPECT_FALSE(member(*member(result, "message"), "text")->text.empty());
    const quilvaron::json::Value& place = *member(member(result, "locations")->items.at(0), "physicalLocation");
    std::string uri = member(*member(place, "artifactLocation"), "uri")->text;
    EXPECT_EQ(uri.find(' '), std::string::npos) << "a URI holds no space: " << uri;
    EXPECT_GE(std::stoi(member(*member(place, "region"), "startLine")->text), 1);
  }
}

}  // namespace
