// Fuzz target: any bytes as the text of a template file, parsed into a set with the
// program's functions and rendered against a small generation record (text fields, a field
// table, a key-field map holding every JSON shape, a never-filled key-field map). Rendering
// must end in success, an execution report or the output's own error, never a crash.
// The output stops accepting bytes after a fixed amount, so inputs that multiply their
// output end early with the write error.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "template/exec.h"
#include "template/set.h"
#include "tools/main/config.h"
#include "tools/main/funcs.h"

using namespace qvgen;  // the generator's code

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// Keeps nothing; refuses every write once kLimit bytes were handed over.
class CappedOutput final : public tmpl::Output {
 protected:
  bool sink(std::string_view data) override {
    bytes_ += data.size();
    if (bytes_ <= kLimit) return true;
    error_ = "write capped: output limit reached";
    return false;
  }

 private:
  static constexpr size_t kLimit = size_t(1) << 20;
  size_t bytes_ = 0;
};

std::unique_ptr<jsonschema::Schema> property(const char* type, bool readonly = false) {
  auto s = std::make_unique<jsonschema::Schema>();
  s->Type = type;
  s->Readonly = readonly;
  return s;
}

const tmpl::Value& record() {
  static const tmpl::Value value = [] {
    jsonschema::Schema schema;
    schema.ID = "widget";
    schema.Properties.emplace();
    (*schema.Properties)["widgetname"] = property("string");
    (*schema.Properties)["port"] = property("integer");
    (*schema.Properties)["Port_Range"] = property("number");
    (*schema.Properties)["state"] = property("string", true);
    Config config = getConfigFromSchema(
        "net", schema,
        R"({"widgetname":"w1","port":80,"zero":0,"t":true,"n":null,)"
        R"("list":[1,"x",null,[2,[]]],"obj":{"k":"v","n":null,"o":{}}})",
        "", "widgetname");
    return configValue(config);
  }();
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const tmpl::Value& dot = record();
  tmpl::Set set;
  registerProgramFunctions(set.functions());
  std::string error;
  if (!set.parse("resource.tmpl", std::string(reinterpret_cast<const char*>(data), size), error)) return 0;

  CappedOutput out;
  bool ok = tmpl::execute(set, "resource.tmpl", out, dot, error);
  out.flush();
  check(ok ? error.empty() : error.rfind("template: ", 0) == 0 || error == out.error());
  return 0;
}
