// Whole runs of the built program in a scratch directory: the widget run that every part of
// the generator takes part in, and the bundled example.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/program_run.h"

namespace fs = std::filesystem;
using testing_support::ProgramResult;
using testing_support::WorkDir;

// A single run with -i, -d and -k whose three templates together print every record field, showing
// the names the program derives from the schema and the flags.
TEST(OneRun, WidgetRecordReachesAllThreeTemplates) {
  WorkDir work;
  ASSERT_TRUE(work.ok());
  // state is read-only and does not appear in .Fields, while Port_Range appears under the key
  // portrange with type Float64.
  work.write("schemas/net/widget.json", R"({"id": "widget", "properties": {
      "widgetname": {"type": "string"}, "port": {"type": "integer"},
      "Port_Range": {"type": "number"}, "state": {"type": "string", "readonly": true}}})");
  // Ranges print map keys in sorted order. With no binding, .KeyFieldsBound is empty and the four
  // binding fields print nothing between the brackets.
  work.write("resource.tmpl",
             "{{.Package}} {{.TfTitle}} {{.StructName}} {{.TfName}} {{.TfID}} {{.KwID}}\n"
             "{{range $k, $v := .Fields}}{{$k}}: {{$v}}\n{{end}}"
             "{{range $k, $v := .KeyFields}}{{$k}}={{$v}} {{isInt $v}}\n{{end}}"
             "{{isPresent .KeyFieldsBound}} [{{.BindingName}}{{.BindingPkg}}{{.BindingType}}{{.BoundType}}]\n");
  work.write("provider.tmpl", "provider for {{lower .StructName}}\n");
  work.write("resource_test.tmpl", "{{define \"id\"}}{{title .}}{{end}}test {{template \"id\" .KwID}}\n");
  // The outputs are read from quilvaron/, which is created here before the run.
  fs::create_directory(work.path("quilvaron"));

  ProgramResult r =
      work.run(QV_BINARY, {"-i", "schemas/net/widget.json", "-d", "widgetname", "-k", R"({"widgetname": "w1", "port": 80})"});
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // The last name on the first line comes from -d widgetname. The key field port, 80, is an int to
  // isInt; the text w1 is not.
  EXPECT_EQ(work.read("quilvaron/resource_widget.go"),
            "net Widget Widget widget widgetName widgetname\n"
            "port: Int\nportrange: Float64\nwidgetname: String\n"
            "port=80 true\nwidgetname=w1 false\n"
            "false []\n");
  EXPECT_EQ(work.read("quilvaron/provider.go"), "provider for widget\n");
  // title of the text "widgetname" capitalises only its first letter.
  EXPECT_EQ(work.read("quilvaron/resource_widget_test.go"), "test Widgetname\n");
}

// The whole record printed by {{.}}, after key-field texts that decode, fail or are null, and
// with and without a binding; warnings on standard error are checked byte for byte.
TEST(OneRun, RecordAsTemplatesSeeIt) {
  WorkDir work;
  ASSERT_TRUE(work.ok());
  work.write("schemas/net/widget.json", R"({"id": "widget", "properties": {
      "widgetname": {"type": "string"}, "Port_Range": {"type": "number"}}})");
  // Read only in the case that passes -n member.
  work.write("schemas/lb/pool_member_binding.json", R"({"id": "pool_member_binding"})");
  work.write("resource.tmpl", "{{.}}\n");
  work.write("provider.tmpl", "");
  work.write("resource_test.tmpl", "");
  fs::create_directory(work.path("quilvaron"));

  // The field map as {{.}} prints it, the read-only-free fields sorted by key, shared by every
  // case.
  const std::string fields = "map[portrange:Float64 widgetname:String]";
  struct Case {
    std::vector<std::string> args;
    std::string stderrText, record;
  };
  // Without -d the record prints name where -d widgetname gives widgetname. -k null gives an empty
  // map with no warning, while a whitespace-only -k fails as unexpected end of input. Numbers
  // become doubles: -0 keeps its sign, and a 20-digit integer prints as 1.2345678901234567e+19.
  const Case cases[] = {
      // An out-of-range number: the other members stay, -K is never decoded.
      {{"-d", "widgetname", "-k", R"({"a": 1e400, "b": 2})", "-K", R"({"c": 1})"},
       "Failed to parse keyfield JSON  cannot decode number 1e400 into a double at a\n",
       "{net Widget widget widgetName widgetname Widget " + fields + "     map[a:<nil> b:2] map[]}"},
      {{"-k", "null", "-K", "[1]"}, "Failed to parse bound keyfield JSON  cannot decode array into a key-field map\n",
       "{net Widget widget widgetName name Widget " + fields + "     map[] map[]}"},
      {{"-k", "   "}, "Failed to parse keyfield JSON  unexpected end of JSON input\n",
       "{net Widget widget widgetName name Widget " + fields + "     map[] map[]}"},
      {{"-n", "member", "-b", "schemas/lb/pool_member_binding.json", "-k", R"({"z": -0, "w": 12345678901234567890})",
        "-K", "{}"},
       "",
       "{net Widget widget widgetName name Widget " + fields +
           " member lb Poolmemberbinding Pool map[w:1.2345678901234567e+19 z:-0] map[]}"},
      // Without -n the binding schema is not read, even when -b names no file.
      {{"-b", "nosuch/binding.json"}, "", "{net Widget widget widgetName name Widget " + fields + "     map[] map[]}"},
  };
  // Every case runs in the same directory and overwrites the same output file, so each read sees
  // only that case's record.
  for (const Case& c : cases) {
    std::vector<std::string> args{"-i", "schemas/net/widget.json"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(testing::PrintToString(args));
    ProgramResult r = work.run(QV_BINARY, args);
    // A failing status stops the whole test, not just this case.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, c.stderrText);
    EXPECT_EQ(work.read("quilvaron/resource_widget.go"), c.record + "\n");
  }
}

TEST(OneRun, BundledExampleGenerates) {
  WorkDir work;
  ASSERT_TRUE(work.ok());
  // The copy supplies the schemas and templates the run reads.
  fs::copy(fs::path(QV_SOURCE_DIR) / "example", work.dir(), fs::copy_options::recursive);
  fs::create_directories(work.path("quilvaron"));

  // -b and -n bring in the binding schema and -K its key fields, so the generated test holds a
  // second resource block.
  ProgramResult r = work.run(QV_BINARY, {"-i", "schemas/net/widget.json", "-d", "widgetname", "-b",
                                         "schemas/net/gateway_widget_binding.json", "-n", "gateway", "-k",
                                         R"({"widgetname": "w1", "port": 8080, "enabled": true})", "-K",
                                         R"({"gatewayname": "gw1", "mtu": 1500})"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string resource = work.read("quilvaron/resource_widget.go");
  const std::string test = work.read("quilvaron/resource_widget_test.go");
  // Tabs and column padding are matched exactly, so any change to the indentation of the generated
  // schema block fails here.
  EXPECT_NE(resource.find("\t\t\t\"portrange\": &schema.Schema{\n\t\t\t\tType:     schema.TypeFloat,\n"),
            std::string::npos)
      << resource;
  EXPECT_NE(resource.find("binding := net.Gatewaywidgetbinding{"), std::string::npos) << resource;
  EXPECT_NE(work.read("quilvaron/provider.go").find("\"quilvaron_widget\": resourceQuilvaronWidget(),"),
            std::string::npos);
  // Member names are padded so their = signs line up, here and in the widget block checked below.
  EXPECT_NE(test.find("resource \"quilvaron_gateway\" \"bar\" {\n  gatewayname  = \"gw1\"\n  mtu          = 1500\n}"),
            std::string::npos)
      << test;
  EXPECT_NE(test.find("  port         = 8080\n"), std::string::npos) << test;
  EXPECT_NE(test.find("  enabled      = true\n"), std::string::npos) << test;
}
