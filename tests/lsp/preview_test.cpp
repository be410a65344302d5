// The preview: a folder's three templates rendered in memory for one object type (a manifest
// line, or options from the client's settings), from the open documents' unsaved text, with
// the failures at their places, nothing written, and a notification after each edit.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/lsp/json_quote.h"
#include "tests/program_run.h"
#include "tools/lsp/protocol.h"
#include "tools/lsp/server.h"

namespace {

using lsp_test::quotedJson;
using quilvaron::Value;

// Every file under dir with its size and modification time.
std::map<std::string, std::string> snapshot(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    files[e.path().string()] = std::to_string(e.is_regular_file() ? e.file_size() : 0) + "@" +
                               std::to_string(e.last_write_time().time_since_epoch().count());
  return files;
}

class Preview : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(work_.ok());
    work_.write("schemas/net/widget.json", R"({"id": "widget", "type": "object", "properties": {"name": {"type": "string"}}})");
    work_.write("schemas/net/gadget.json", R"({"id": "gadget", "type": "object", "properties": {"name": {"type": "string"}}})");
    work_.write("objects.manifest",
                "# two object types\n-i schemas/net/widget.json -d name -k '{\"name\": \"w1\"}'\n\n"
                "-i schemas/net/gadget.json -d name\n");
    work_.write("resource.tmpl", "{{.TfName}} in {{.Package}}\n{{template \"helper\" .}}\n");
    work_.write("provider.tmpl", "{{define \"helper\"}}key {{.KwID}}{{end}}provider {{.StructName}}\n");
    work_.write("resource_test.tmpl", "test {{.TfID}}\n");
    folder_ = "file://" + work_.dir() + "/";
  }

  void initialize(const std::string& options = "{}") {
    ASSERT_EQ(send(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"initializationOptions":)" + options + "}}").size(), 1u);
  }
  std::vector<std::string> send(const std::string& body) { return server_.handle(body); }
  std::vector<std::string> open(const std::string& name, const std::string& text) {
    return send(R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":")" + folder_ + name +
                R"(","languageId":"quilvaron","version":1,"text":)" + quotedJson(text) + "}}}");
  }
  std::vector<std::string> change(const std::string& name, const std::string& text) {
    return send(R"({"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":")" + folder_ + name +
                R"(","version":2},"contentChanges":[{"text":)" + quotedJson(text) + "}]}}");
  }
  // The result of a preview request (params: the members after the uri), or the error.
  Value preview(const std::string& params = "") {
    std::vector<std::string> out = send(R"({"jsonrpc":"2.0","id":9,"method":"quilvaron/preview","params":{"uri":")" +
                                        folder_ + "resource.tmpl\"" + params + "}}");
    EXPECT_EQ(out.size(), 1u);
    return out.empty() ? Value() : decoded(out[0], "result");
  }
  static Value decoded(const std::string& message, std::string_view part) {
    Value v;
    EXPECT_EQ(quilvaron::decodeJson(message, v), "") << message;
    return lsp::member(v, part);
  }
  static std::string text(const Value& result) { return lsp::textOf(lsp::member(result, "text")); }
  static std::string output(const Value& result, size_t i, std::string_view part) {
    return lsp::textOf(lsp::member(lsp::member(result, "outputs").at(i), part));
  }
  // The params of the previewChanged notification among out, or absent.
  static Value notified(const std::vector<std::string>& out) {
    for (const std::string& m : out)
      if (m.find(R"("method":"quilvaron/previewChanged")") != std::string::npos) return decoded(m, "params");
    return Value();
  }

  testing_support::WorkDir work_;
  std::string folder_;
  lsp::Server server_;
};

TEST_F(Preview, ManifestLineWithUnsavedTextMatchesTheGeneratorAndWritesNothing) {
  initialize();
  const auto before = snapshot(work_.dir());
  // Unsaved text of an open template counts; the others come from disk.
  open("resource.tmpl", "edited {{.TfName}} in {{.Package}}\n{{template \"helper\" .}}\n");
  Value first = preview();
  EXPECT_EQ(lsp::textOf(lsp::member(first, "objectType")), "objects.manifest:2");
  EXPECT_EQ(output(first, 0, "file"), "quilvaron/resource_widget.go");
  EXPECT_EQ(output(first, 0, "text"), "edited widget in net\nkey name\n");
  EXPECT_EQ(lsp::member(first, "failures").size(), 0u) << text(first);

  // Another line of the manifest, by its line number.
  Value gadget = preview(R"(,"objectType":4)");
  EXPECT_EQ(lsp::textOf(lsp::member(gadget, "objectType")), "objects.manifest:4");
  EXPECT_EQ(text(gadget), "==> quilvaron/resource_gadget.go <==\nedited gadget in net\nkey name\n\n"
                          "==> quilvaron/provider.go <==\nprovider Gadget\n\n"
                          "==> quilvaron/resource_gadget_test.go <==\ntest gadgetName\n");
  EXPECT_EQ(snapshot(work_.dir()), before);  // nothing written

  // The generator, run on the saved text with that line's options, writes the same bytes.
  work_.write("resource.tmpl", "edited {{.TfName}} in {{.Package}}\n{{template \"helper\" .}}\n");
  std::filesystem::create_directory(work_.path("quilvaron"));
  testing_support::ProgramResult run = work_.run(QV_BINARY, {"-i", "schemas/net/gadget.json", "-d", "name"});
  ASSERT_EQ(run.status, 0) << run.err;
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(work_.read(output(gadget, i, "file")), output(gadget, i, "text")) << i;

  // Once asked for, each edit's publication comes with the new preview (of the line asked).
  std::vector<std::string> out = change("resource.tmpl", "changed {{.TfID}}\n");
  Value note = notified(out);
  ASSERT_FALSE(note.isAbsent()) << out.size();
  EXPECT_EQ(output(note, 0, "text"), "changed gadgetName\n");
  EXPECT_EQ(lsp::textOf(lsp::member(note, "folder")), folder_);
}

TEST_F(Preview, SettingsGiveTheOptionsAndTheirChangeRendersAgain) {
  initialize(R"({"quilvaron":{"preview":{"options":"-i schemas/net/gadget.json -d 'name'"}}})");
  Value result = preview();
  EXPECT_EQ(lsp::textOf(lsp::member(result, "objectType")), "settings");
  EXPECT_EQ(output(result, 0, "text"), "gadget in net\nkey name\n") << text(result);

  // New settings (options as a list of words) re-render the preview the client follows.
  std::vector<std::string> out = send(R"({"jsonrpc":"2.0","method":"workspace/didChangeConfiguration","params":{"settings":)"
                                      R"({"quilvaron":{"preview":{"options":["-i","schemas/net/widget.json","-d","id"]}}}}})");
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(output(decoded(out[0], "params"), 0, "text"), "widget in net\nkey id\n");

  // The command runs the same preview.
  out = send(R"({"jsonrpc":"2.0","id":5,"method":"workspace/executeCommand","params":{"command":"quilvaron.preview","arguments":[{"uri":")" +
             folder_ + R"(provider.tmpl"}]}})");
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(output(decoded(out[0], "result"), 1, "text"), "provider Widget\n") << out[0];
}

TEST_F(Preview, FailuresComeWithTheirPlaces) {
  struct Case {
    const char* what;
    std::string resource;  // the open resource.tmpl's text
    std::string params;    // of the request
    std::vector<std::string> expected;  // in the preview's text
    bool outputs;
  };
  const Case cases[] = {
      {"render failure, and the rendering goes on",
       "a\n{{index .TfName 1 2}} b {{printf \"%d\" .TfName}}\n", "",
       {"resource.tmpl:2:3: error calling index", "resource.tmpl:2:34: printf \"%d\" of text prints %!d(text=widget)",
        "<==\na\n b %!d(text=widget)\n"},
       true},
      {"parse error", "ok\n{{if .TfName}}", "", {"resource.tmpl:2:", "unexpected EOF"}, false},
      {"no such manifest line", "x", R"(,"objectType":3)", {"objects.manifest: no object type on line 3"}, false},
      {"schema missing", "x", R"(,"options":"-i schemas/none.json")", {"settings: Failed to read the input file", "none.json"}, false},
      {"options the generator refuses", "x", R"(,"options":["-z"])", {"settings: flag provided but not defined: -z"}, false},
      {"manifest missing", "x", R"(,"manifest":"other.manifest")", {"other.manifest: ", "other.manifest"}, false},
  };
  initialize();
  bool opened = false;
  for (const Case& c : cases) {
    opened ? change("resource.tmpl", c.resource) : open("resource.tmpl", c.resource);
    opened = true;
    Value result = preview(c.params);
    const std::string shown = text(result);
    for (const std::string& e : c.expected) EXPECT_NE(shown.find(e), std::string::npos) << c.what << ": " << e << "\n" << shown;
    EXPECT_GT(lsp::member(result, "failures").size(), 0u) << c.what;
    EXPECT_EQ(lsp::member(result, "outputs").size(), c.outputs ? 3u : 0u) << c.what;
  }
  // The failure's own members: file, uri, line and column.
  change("resource.tmpl", "a\n{{index .TfName 1 2}}");
  Value failure = lsp::member(preview(), "failures").at(0);
  EXPECT_EQ(lsp::textOf(lsp::member(failure, "uri")), folder_ + "resource.tmpl");
  EXPECT_EQ(lsp::member(failure, "line").asDouble(), 2);
  EXPECT_EQ(lsp::member(failure, "column").asDouble(), 3);

  // Without a uri or an open generator template there is no folder to preview.
  lsp::Server fresh;
  fresh.handle(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{}})");
  std::vector<std::string> out = fresh.handle(R"({"jsonrpc":"2.0","id":1,"method":"quilvaron/preview","params":{}})");
  ASSERT_EQ(out.size(), 1u);
  EXPECT_NE(out[0].find("no generator template is open"), std::string::npos) << out[0];
}

}  // namespace
