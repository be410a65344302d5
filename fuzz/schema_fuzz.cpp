// Fuzz target: any bytes as a schema document and as a key-field text. Decoding must end in
// a record or an error text, never a crash; a failure always carries a message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "json/json.h"
#include "tools/jsonschema/schema.h"
#include "tools/main/config.h"

using namespace qvgen;  // the generator's code

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);

  jsonschema::Root root;
  std::string schemaError = jsonschema::Parse(text, root);

  json::Value doc;
  std::string error;
  if (!json::parse(text, doc, error) && error.empty()) std::abort();
  // A document the reader accepts must also pass the schema decoder's syntax check.
  if (error.empty() && schemaError.rfind("invalid character", 0) == 0) std::abort();

  // The same text as -k and -K: warnings may be written, the record is always built.
  Config config = getConfigFromSchema("pkg", root.schema, text, text, "name");
  tmpl::Value record = configValue(config);
  if (!record.is(tmpl::Type::Record)) std::abort();
  return 0;
}
