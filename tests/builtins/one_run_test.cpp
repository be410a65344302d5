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
