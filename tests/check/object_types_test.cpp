// quilvaron-check against the records of real runs: with quilvaron-gen's options and with a
// manifest of object types, mistakes that depend on key-field values are found at their place
// and object type, correct guarded templates check clean, and every failure still gives a
// whole JSON or SARIF document.
#include <gtest/gtest.h>

#include <filesystem>

#include <quilvaron/template.h>

#include "json/json.h"
#include "tests/program_run.h"
#include "tools/common/manifest.h"

namespace {

using testing_support::ProgramResult;
using testing_support::WorkDir;
namespace fs = std::filesystem;

// Three object types: a port, a flag, and a bound one with an MTU (lines 2 to 4).
const char kManifest[] =
    "# object types\n"
    "-i s/thing.json -d name -k '{\"name\": \"a\", \"port\": 80}'\n"
    "-i s/thing.json -d name -k '{\"name\": \"b\", \"enabled\": true}'\n"
    "-i s/thing.json -d name -b s/box_binding.json -n box -k '{\"name\": \"c\"}' -K '{\"boxname\": \"x\", \"mtu\": 1500}'\n";

void prepare(const WorkDir& work, const std::string& resource) {
  work.write("s/thing.json", R"({"id": "thing", "Properties": {"name": {"type": "string"}, "port": {"type": "number"}}})");
  work.write("s/box_binding.json", R"({"id": "box_thing_binding"})");
  work.write("objects.manifest", kManifest);
  work.write("resource.tmpl", "package {{.Package}}\n" + resource + "\n");
  work.write("provider.tmpl", "provider\n");
  work.write("resource_test.tmpl", "test\n");
}

// The words of one manifest line, as the generator's options.
std::vector<std::string> lineOptions(int line) {
  std::vector<tools::ManifestLine> lines;
  std::string error;
  EXPECT_TRUE(tools::readManifest(kManifest, lines, error)) << error;
  for (const tools::ManifestLine& l : lines)
    if (static_cast<int>(l.line) == line) return l.words;
  return {};
}

TEST(CheckObjectTypes, FindsKeyFieldMistakesAtTheirPlaceAndObjectType) {
  struct Mistake {
    const char* resource;   // line 2 of resource.tmpl
    const char* finding;    // its text line, without the object types
    const char* objectTypes;
    int optionsLine;        // an object type it fails for, checked alone with its options
  };
  const Mistake mistakes[] = {
      // and evaluates every argument: gt meets no value where the bound MTU is missing
      {"{{if and .KeyFieldsBound.mtu (gt .KeyFieldsBound.mtu 9000.0)}}jumbo{{end}}",
       "resource.tmpl:2:31: error: gt compares no value", "(object types objects.manifest:2, objects.manifest:3)",
       2},
      // a key-field flag that only one object type has
      {"{{if eq .KeyFields.enabled true}}on{{end}}", "resource.tmpl:2:6: error: eq compares no value",
       "(object types objects.manifest:2, objects.manifest:4)", 4},
      // %q of a JSON number prints an error marker
      {"{{printf \"%q\" .KeyFields.port}}", "resource.tmpl:2:10: error: %q cannot print operand 1, which is a double",
       "(object type objects.manifest:2)", 2},
      // len of a bound key field's number fails only where there is one
      {"{{range $k, $value := .KeyFieldsBound}}{{len $value}}{{end}}",
       "resource.tmpl:2:42: error: error calling len: len of type double [run-failure]",
       "(object type objects.manifest:4)", 4},
  };
  for (const Mistake& m : mistakes) {
    SCOPED_TRACE(m.resource);
    WorkDir work;
    ASSERT_TRUE(work.ok());
    prepare(work, m.resource);
    ProgramResult r = work.run(QV_CHECK, {"-manifest", "objects.manifest"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    const size_t at = r.out.find(m.finding);
    ASSERT_NE(at, std::string::npos) << r.out;
    const std::string line = r.out.substr(at, r.out.find('\n', at) - at);
    EXPECT_TRUE(line.ends_with(m.objectTypes)) << line;
    EXPECT_FALSE(fs::exists(work.path("quilvaron"))) << "nothing is generated";

    r = work.run(QV_CHECK, lineOptions(m.optionsLine));
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    ASSERT_NE(r.out.find(m.finding), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("object type"), std::string::npos) << "one object type is not named: " << r.out;
  }
}

// A marker the rendering prints (a format from the data, which the checker cannot read) is a
// SARIF result of its own rule, listed with the others.
TEST(CheckObjectTypes, PrintfMarkersAreSarifResultsOfTheirRule) {
  WorkDir work;
  ASSERT_TRUE(work.ok());
  prepare(work, "{{printf .KeyFields.name .KeyFields.port}}");
  std::vector<std::string> options = lineOptions(2);
  options.insert(options.end(), {"-format", "sarif"});
  ProgramResult r = work.run(QV_CHECK, options);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.out.find(R"({"id": "printf-marker", "shortDescription")"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(R"({"ruleId": "printf-marker", "ruleIndex": )"), std::string::npos) << r.out;
}

TEST(CheckObjectTypes, GuardedTemplatesCheckClean) {
  const char* guarded[] = {
      "{{with .KeyFieldsBound.mtu}}{{if gt . 9000.0}}jumbo{{end}}{{end}}",
      "{{with .KeyFields.enabled}}{{if eq . true}}on{{end}}{{end}}",
      "{{if .KeyFieldsBound}}{{len .KeyFieldsBound.boxname}}{{end}}",
      "{{range $k, $v := .KeyFields}}{{if isInt $v}}{{printf \"%.0f\" $v}}{{else}}{{printf \"%v\" $v}}{{end}}{{end}}",
      "{{range $k, $v := .KeyFieldsBound}}{{if eq (printf \"%T\" $v) \"string\"}}{{len $v}}{{end}}{{end}}",
  };
  for (const char* resource : guarded) {
    SCOPED_TRACE(resource);
    WorkDir work;
    ASSERT_TRUE(work.ok());
    prepare(work, resource);
    ProgramResult r = work.run(QV_CHECK, {"-manifest", "objects.manifest"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
}

TEST(CheckObjectTypes, MergesFindingsAndReportsRecordsThatCannotBeBuilt) {
  WorkDir work;
  ASSERT_TRUE(work.ok());
  prepare(work, "{{.Pakage}}");
  ProgramResult r = work.run(QV_CHECK, {"-manifest", "objects.manifest"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("resource.tmpl:2:3: error: the record Config has no field Pakage [unknown-field] (all 3 object types)\n"),
            std::string::npos)
      << r.out;

  // A schema that cannot be read, key fields that do not decode, words that are no options:
  // each is reported at its line, and the other lines are still checked.
  work.write("objects.manifest", std::string(kManifest) +
                                     "-i s/none.json\n"
                                     "-i s/thing.json -k '{\"name\": '\n"
                                     "-i s/thing.json -x\n");
  r = work.run(QV_CHECK, {"-manifest", "objects.manifest"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err,
            "quilvaron-check: objects.manifest:5: Failed to read the input file with error  open s/none.json: no such "
            "file or directory\n"
            "quilvaron-check: objects.manifest:7: flag provided but not defined: -x\n");
  EXPECT_NE(r.out.find("objects.manifest:6: warning: Failed to parse keyfield JSON  unexpected end of JSON input "
                       "[key-fields] (object type objects.manifest:6)\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("[unknown-field] (object types objects.manifest:2, objects.manifest:3, objects.manifest:4, "
                       "objects.manifest:6)\n"),
            std::string::npos)
      << r.out;

  // The same warning with the generator's options alone.
  r = work.run(QV_CHECK, {"-i", "s/thing.json", "-k", "{\"name\": "});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1),
            "quilvaron-check: warning: Failed to parse keyfield JSON  unexpected end of JSON input [key-fields]\n");
}

TEST(CheckObjectTypes, BundledExampleManifestChecksClean) {
  WorkDir work;
  ASSERT_TRUE(work.ok());
  const std::string example = std::string(QV_SOURCE_DIR) + "/example";
  for (const char* name : {"resource.tmpl", "provider.tmpl", "resource_test.tmpl", "objects.manifest"})
    fs::copy(example + "/" + name, work.path(name));
  fs::copy(example + "/schemas", work.path("schemas"), fs::copy_options::recursive);
  ProgramResult r = work.run(QV_CHECK, {"-manifest", "objects.manifest"});
  EXPECT_EQ(r.out.find(": error: "), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(fs::exists(work.path("quilvaron")));
}

const quilvaron::json::Value* member(const quilvaron::json::Value& v, std::string_view key) {
  for (const quilvaron::json::Member& m : v.members)
    if (m.key == key) return &m.value;
  return nullptr;
}

// Whatever fails, -format json and -format sarif write one whole document that holds the
// failure, and the exit status is the one of the text format.
TEST(CheckObjectTypes, EveryFailureStillGivesAWholeDocument) {
  struct Failure {
    std::vector<std::string> args;
    const char* says;  // a text of the failure's message
  };
  const Failure failures[] = {
      {{"-nosuch"}, "unknown option: -nosuch"},
      {{"-data", "bad.json", "a.tmpl"}, "data bad.json"},
      {{"-data", "none.json", "a.tmpl"}, "none.json"},
      {{"-manifest", "none.manifest"}, "none.manifest"},
      {{"-manifest", "open.manifest"}, "open.manifest:2: unterminated single quote"},
      {{"-manifest", "schema.manifest"}, "Failed to parse the input JSON schema"},
      {{"-d", "name"}, "No input schema file provided"},
      {{"-manifest", "objects.manifest", "-data", "bad.json"}, "take no -data"},
      {{"a.tmpl", "missing.tmpl"}, "missing.tmpl"},
  };
  WorkDir work;
  ASSERT_TRUE(work.ok());
  prepare(work, "{{.Package}}");
  work.write("a.tmpl", "{{.a}}");
  work.write("bad.json", "{");
  work.write("open.manifest", "-i s/thing.json\n-k '{\n");
  work.write("s/broken.json", "[");
  work.write("schema.manifest", "-i s/broken.json\n");
  for (const Failure& f : failures)
    for (const char* format : {"json", "sarif"}) {
      std::vector<std::string> args = f.args;
      args.insert(args.end(), {"-format", format});  // options may follow everything else
      SCOPED_TRACE(args[0] + " " + format);
      ProgramResult r = work.run(QV_CHECK, args);
      EXPECT_EQ(r.status, 2);
      EXPECT_NE(r.err, "");
      quilvaron::json::Value doc;
      std::string error;
      ASSERT_TRUE(quilvaron::json::parse(r.out, doc, error)) << error << "\n" << r.out;
      const quilvaron::json::Value* failure = nullptr;
      if (std::string(format) == "json") {
        for (const quilvaron::json::Value& entry : doc.items) {
          const std::string check = member(entry, "check")->text;
          if (check == "usage" || check == "input") failure = &entry;
        }
      } else {
        const quilvaron::json::Value& invocation = member(member(doc, "runs")->items.at(0), "invocations")->items.at(0);
        EXPECT_FALSE(member(invocation, "executionSuccessful")->boolean);
        const quilvaron::json::Value* notes = member(invocation, "toolExecutionNotifications");
        ASSERT_TRUE(notes && !notes->items.empty()) << r.out;
        failure = &notes->items[0];
      }
      ASSERT_NE(failure, nullptr) << r.out;
      const quilvaron::json::Value* message = member(*failure, "message");
      const std::string text = message->kind == quilvaron::json::Kind::String ? message->text : member(*message, "text")->text;
      EXPECT_NE(text.find(f.says), std::string::npos) << text;
    }
}

// SARIF columns count UTF-16 code units, as the run declares; every rule links its section
// of the checks page, and the tool says its version.
TEST(CheckObjectTypes, SarifCountsColumnsInUtf16AndLinksTheChecksPage) {
  WorkDir work;
  ASSERT_TRUE(work.ok());
  work.write("a.tmpl", "\xc3\xa9\xf0\x9f\x98\x80\xff{{title 3}}");  // 2, 4 and 1 bytes; 1, 2 and 1 units
  ProgramResult text = work.run(QV_CHECK, {"a.tmpl"});
  ASSERT_NE(text.out.find("a.tmpl:1:16: error: "), std::string::npos) << text.out;
  ProgramResult r = work.run(QV_CHECK, {"a.tmpl", "-format", "sarif"});
  quilvaron::json::Value log;
  std::string error;
  ASSERT_TRUE(quilvaron::json::parse(r.out, log, error)) << error;
  const quilvaron::json::Value& run = member(log, "runs")->items.at(0);
  EXPECT_EQ(member(run, "columnKind")->text, "utf16CodeUnits");
  const quilvaron::json::Value& result = member(run, "results")->items.at(0);
  const quilvaron::json::Value& place = *member(member(result, "locations")->items.at(0), "physicalLocation");
  EXPECT_EQ(member(*member(place, "region"), "startColumn")->text, "13");
  const quilvaron::json::Value* driver = member(*member(run, "tool"), "driver");
  EXPECT_EQ(member(*driver, "version")->text, QUILVARON_VERSION);
  for (const quilvaron::json::Value& rule : member(*driver, "rules")->items) {
    const std::string uri = member(rule, "helpUri")->text;
    EXPECT_TRUE(uri.starts_with("file:///") && uri.ends_with("/checks.md#" + member(rule, "id")->text)) << uri;
  }
}

}  // namespace
