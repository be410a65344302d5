// Embeds the installed engine: a function with state, a variadic one, values from JSON and
// from factories, rendering into a string and into a sink, and a failure's report.
#include <quilvaron/template.h>

#include <cstdio>
#include <string>

namespace q = quilvaron;

struct Collect : q::Sink {
  std::string text;
  bool write(std::string_view data, std::string&) override {
    text.append(data);
    return true;
  }
};

int main() {
  int calls = 0;
  q::TemplateSet set;
  set.addFunction("count", {}, [&calls](std::span<const q::Value>, q::Value& result, std::string&) {
    result = q::Value::integer(++calls);
    return true;
  });
  set.addVariadicFunction("join", {q::Param::Text}, [](std::span<const q::Value> args, q::Value& result, std::string&) {
    std::string s;
    for (const q::Value& a : args) s.append(a.asText()).append("+");
    result = q::Value::text(s);
    return true;
  });
  q::Error error;
  if (!set.parse("page", "{{range .items}}{{count}}:{{.}} {{end}}{{join .name \"x\"}}", error) ||
      !set.parse("bad", "{{.name.deeper}}", error))
    return std::fprintf(stderr, "%s\n", error.text.c_str()), 1;

  q::Value data;
  if (std::string e = q::decodeJson(R"({"items": [1, "two", null], "name": "n"})", data); !e.empty())
    return std::fprintf(stderr, "%s\n", e.c_str()), 1;
  std::string out;
  if (!set.execute("page", data, out, error)) return std::fprintf(stderr, "%s\n", error.text.c_str()), 1;

  Collect sink;
  q::Value built = q::Value::jsonMap({{"name", q::Value::text("m")}, {"items", q::Value::jsonList({})}});
  if (!set.execute("page", built, sink, error)) return std::fprintf(stderr, "%s\n", error.text.c_str()), 1;

  bool failed = !set.execute("bad", data, out, error);
  std::printf("%s|%s|%d\n%s\n%s:%zu:%zu [%s] <%s> %s\n", out.c_str(), sink.text.c_str(), calls, error.text.c_str(),
              error.file.c_str(), error.line, error.column, error.templateName.c_str(), error.node.c_str(),
              error.message.c_str());
  std::printf("version %s\n", QUILVARON_VERSION);
  return failed ? 0 : 1;
}
