// Pieces shared by the fuzz targets: a failed property check, an output that stops after a
// fixed amount, the generation record templates are rendered against, and a template set with
// the program's functions.
#pragma once
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "template/exec.h"
#include "template/set.h"
#include "tools/main/config.h"
#include "tools/main/funcs.h"

namespace fuzz {

// Ends the run as a finding: libFuzzer saves the input that got here.
[[noreturn]] inline void fail(std::string_view what, std::string_view detail = {}) {
  std::fprintf(stderr, "\nproperty failed: %.*s\n", int(what.size()), what.data());
  if (!detail.empty()) std::fprintf(stderr, "%.*s\n", int(detail.size()), detail.data());
  std::abort();
}

inline void check(bool ok, std::string_view what, std::string_view detail = {}) {
  if (!ok) fail(what, detail);
}

// Keeps what it is given up to kLimit bytes, then refuses every write, so that inputs that
// multiply their output end early with the write error.
class CappedOutput final : public tmpl::Output {
 public:
  std::string text;

 protected:
  bool sink(std::string_view data) override {
    if (text.size() + data.size() <= kLimit) {
      text.append(data);
      return true;
    }
    error_ = "write capped: output limit reached";
    return false;
  }

 private:
  static constexpr size_t kLimit = size_t(1) << 20;
};

// A generation record with text fields, a field table, a key-field map holding every JSON
// shape and a never-filled key-field map.
inline const tmpl::Value& record() {
  static const tmpl::Value value = [] {
    auto property = [](const char* type, bool readonly = false) {
      auto s = std::make_unique<jsonschema::Schema>();
      s->Type = type;
      s->Readonly = readonly;
      return s;
    };
    jsonschema::Schema schema;
    schema.ID = "widget";
    schema.Properties.emplace();
    (*schema.Properties)["widgetname"] = property("string");
    (*schema.Properties)["port"] = property("integer");
    (*schema.Properties)["Port_Range"] = property("number");
    (*schema.Properties)["state"] = property("string", true);
    static const Config config = getConfigFromSchema(
        "net", schema,
        R"({"widgetname":"w1","port":80,"zero":0,"t":true,"n":null,"f":-2.5e-3,)"
        R"("list":[1,"x",null,[2,[]]],"obj":{"k":"v","n":null,"o":{}}})",
        "", "widgetname");
    return configValue(config);
  }();
  return value;
}

// A set with the program's functions, holding the one file `name` parsed from text.
// Returns false (error set) when the text does not parse.
inline bool parseProgramSet(tmpl::Set& set, std::string_view name, std::string text, std::string& error) {
  registerProgramFunctions(set.functions());
  return set.parse(name, std::move(text), error);
}

// Renders template `name` of the set against the record. The result is the output and, after
// a failure, the report; true on success.
struct Rendering {
  bool ok = false;
  std::string output;
  std::string error;
};

inline Rendering render(const tmpl::Set& set, std::string_view name) {
  Rendering r;
  CappedOutput out;
  r.ok = tmpl::execute(set, name, out, record(), r.error);
  out.flush();
  r.output = std::move(out.text);
  if (r.ok) {
    check(r.error.empty(), "success with a report", r.error);
  } else {
    check(r.error.rfind("template: ", 0) == 0 || r.error == out.error(), "report of an unknown form", r.error);
  }
  return r;
}

}  // namespace fuzz
