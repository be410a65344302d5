// Whole runs of the built program in a scratch directory: the widget run that every part of
// the generator takes part in, and the bundled example.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

class ScratchDir {
 public:
  ScratchDir() {
    std::string tmpl = (fs::temp_directory_path() / "qv-run-XXXXXX").string();
    path_ = mkdtemp(tmpl.data()) ? fs::path(tmpl) : fs::path();
  }
  ~ScratchDir() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

void writeFile(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs the program in dir with the given shell-quoted arguments; returns the exit status
// and leaves standard error in dir/stderr.txt.
int runIn(const fs::path& dir, const std::string& args) {
  std::string cmd = "cd '" + dir.string() + "' && '" QV_BINARY "' " + args + " 2>stderr.txt";
  int status = std::system(cmd.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(OneRun, WidgetRecordReachesAllThreeTemplates) {
  ScratchDir dir;
  ASSERT_FALSE(dir.path().empty());
  const fs::path& d = dir.path();
  writeFile(d / "schemas/net/widget.json", R"({"id": "widget", "properties": {
      "widgetname": {"type": "string"}, "port": {"type": "integer"},
      "Port_Range": {"type": "number"}, "state": {"type": "string", "readonly": true}}})");
  writeFile(d / "resource.tmpl",
            "{{.Package}} {{.TfTitle}} {{.StructName}} {{.TfName}} {{.TfID}} {{.KwID}}\n"
            "{{range $k, $v := .Fields}}{{$k}}: {{$v}}\n{{end}}"
            "{{range $k, $v := .KeyFields}}{{$k}}={{$v}} {{isInt $v}}\n{{end}}"
            "{{isPresent .KeyFieldsBound}} [{{.BindingName}}{{.BindingPkg}}{{.BindingType}}{{.BoundType}}]\n");
  writeFile(d / "provider.tmpl", "provider for {{lower .StructName}}\n");
  writeFile(d / "resource_test.tmpl", "{{define \"id\"}}{{title .}}{{end}}test {{template \"id\" .KwID}}\n");
  fs::create_directory(d / "quilvaron");

  ASSERT_EQ(runIn(d, "-i schemas/net/widget.json -d widgetname -k '{\"widgetname\": \"w1\", \"port\": 80}'"), 0);
  EXPECT_EQ(readFile(d / "stderr.txt"), "");
  EXPECT_EQ(readFile(d / "quilvaron/resource_widget.go"),
            "net Widget Widget widget widgetName widgetname\n"
            "port: Int\nportrange: Float64\nwidgetname: String\n"
            "port=80 true\nwidgetname=w1 false\n"
            "false []\n");
  EXPECT_EQ(readFile(d / "quilvaron/provider.go"), "provider for widget\n");
  EXPECT_EQ(readFile(d / "quilvaron/resource_widget_test.go"), "test Widgetname\n");
}

// The whole record printed by {{.}}, after key-field texts that decode, fail or are null, and
// with and without a binding; warnings on standard error are checked byte for byte.
TEST(OneRun, RecordAsTemplatesSeeIt) {
  ScratchDir dir;
  ASSERT_FALSE(dir.path().empty());
  const fs::path& d = dir.path();
  writeFile(d / "schemas/net/widget.json", R"({"id": "widget", "properties": {
      "widgetname": {"type": "string"}, "Port_Range": {"type": "number"}}})");
  writeFile(d / "schemas/lb/pool_member_binding.json", R"({"id": "pool_member_binding"})");
  writeFile(d / "resource.tmpl", "{{.}}\n");
  writeFile(d / "provider.tmpl", "");
  writeFile(d / "resource_test.tmpl", "");
  fs::create_directory(d / "quilvaron");

  const std::string fields = "map[portrange:Float64 widgetname:String]";
  struct Case {
    std::string args, stderrText, record;
  };
  const Case cases[] = {
      // An out-of-range number: the other members stay, -K is never decoded.
      {R"(-d widgetname -k '{"a": 1e400, "b": 2}' -K '{"c": 1}')",
       "Failed to parse keyfield JSON  cannot decode number 1e400 into a double at a\n",
       "{net Widget widget widgetName widgetname Widget " + fields + "     map[a:<nil> b:2] map[]}"},
      {R"(-k null -K '[1]')", "Failed to parse bound keyfield JSON  cannot decode array into a key-field map\n",
       "{net Widget widget widgetName name Widget " + fields + "     map[] map[]}"},
      {R"(-k '   ')", "Failed to parse keyfield JSON  unexpected end of JSON input\n",
       "{net Widget widget widgetName name Widget " + fields + "     map[] map[]}"},
      {R"(-n member -b schemas/lb/pool_member_binding.json -k '{"z": -0, "w": 12345678901234567890}' -K '{}')", "",
       "{net Widget widget widgetName name Widget " + fields +
           " member lb Poolmemberbinding Pool map[w:1.2345678901234567e+19 z:-0] map[]}"},
      // Without -n the binding schema is not read, even when -b names no file.
      {"-b nosuch/binding.json", "", "{net Widget widget widgetName name Widget " + fields + "     map[] map[]}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    ASSERT_EQ(runIn(d, "-i schemas/net/widget.json " + c.args), 0) << readFile(d / "stderr.txt");
    EXPECT_EQ(readFile(d / "stderr.txt"), c.stderrText);
    EXPECT_EQ(readFile(d / "quilvaron/resource_widget.go"), c.record + "\n");
  }
}

TEST(OneRun, BundledExampleGenerates) {
  ScratchDir dir;
  ASSERT_FALSE(dir.path().empty());
  const fs::path& d = dir.path();
  fs::copy(fs::path(QV_SOURCE_DIR) / "example", d, fs::copy_options::recursive);
  fs::create_directories(d / "quilvaron");

  ASSERT_EQ(runIn(d, "-i schemas/net/widget.json -d widgetname -b schemas/net/gateway_widget_binding.json "
                     "-n gateway -k '{\"widgetname\": \"w1\", \"port\": 8080, \"enabled\": true}' "
                     "-K '{\"gatewayname\": \"gw1\", \"mtu\": 1500}'"),
            0)
      << readFile(d / "stderr.txt");
  EXPECT_EQ(readFile(d / "stderr.txt"), "");
  const std::string resource = readFile(d / "quilvaron/resource_widget.go");
  const std::string test = readFile(d / "quilvaron/resource_widget_test.go");
  EXPECT_NE(resource.find("\t\t\t\"portrange\": &schema.Schema{\n\t\t\t\tType:     schema.TypeFloat,\n"),
            std::string::npos)
      << resource;
  EXPECT_NE(resource.find("binding := net.Gatewaywidgetbinding{"), std::string::npos) << resource;
  EXPECT_NE(readFile(d / "quilvaron/provider.go").find("\"quilvaron_widget\": resourceQuilvaronWidget(),"),
            std::string::npos);
  EXPECT_NE(test.find("resource \"quilvaron_gateway\" \"bar\" {\n  gatewayname  = \"gw1\"\n  mtu          = 1500\n}"),
            std::string::npos)
      << test;
  EXPECT_NE(test.find("  port         = 8080\n"), std::string::npos) << test;
  EXPECT_NE(test.find("  enabled      = true\n"), std::string::npos) << test;
}
