// Fuzz target: any bytes as a JSON text, a schema document and a key-field text.
//  - The generic reader accepts the text or says why; a document it accepts, printed again
//    (once plainly, once with every character outside ASCII as a \u escape) and read back,
//    gives an equal value. Each number literal reads as the double the C library reads.
//  - The schema decoder and the generic reader agree on which texts are valid JSON, and on
//    the syntax report; a printed document decodes to the same schema, or the same error.
//  - The same text as -k and -K always yields a generation record.
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/harness.h"
#include "json/json.h"
#include "tools/jsonschema/schema.h"
#include "unicode/unicode.h"

namespace {

// The code point at s[i] and moves i on; every decoded string is valid UTF-8.
char32_t nextRune(std::string_view s, size_t& i) {
  quilvaron::uni::Decoded d = quilvaron::uni::decodeUtf8(s.substr(i));
  fuzz::check(d.valid(), "decoded string is not valid UTF-8");
  i += d.len;
  return d.cp;
}

void appendU(std::string& out, unsigned u) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\u%04x", u);
  out += buf;
}

void printString(std::string& out, std::string_view s, bool escapeAll) {
  out += '"';
  for (size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b == '"' || b == '\\') {
      out += '\\';
      out += s[i++];
    } else if (b < 0x20) {
      appendU(out, b);
      ++i;
    } else if (b < 0x80 || !escapeAll) {
      out += s[i++];
    } else {
      char32_t r = nextRune(s, i);
      if (r >= 0x10000) {
        appendU(out, 0xD800 + ((r - 0x10000) >> 10));
        appendU(out, 0xDC00 + ((r - 0x10000) & 0x3FF));
      } else {
        appendU(out, r);
      }
    }
  }
  out += '"';
}

void print(std::string& out, const quilvaron::json::Value& v, bool escapeAll) {
  switch (v.kind) {
    case quilvaron::json::Kind::Null: out += "null"; return;
    case quilvaron::json::Kind::Bool: out += v.boolean ? "true" : "false"; return;
    case quilvaron::json::Kind::Number: out += v.text; return;
    case quilvaron::json::Kind::String: return printString(out, v.text, escapeAll);
    case quilvaron::json::Kind::Array:
      out += '[';
      for (size_t i = 0; i < v.items.size(); ++i) {
        if (i) out += ", ";
        print(out, v.items[i], escapeAll);
      }
      out += ']';
      return;
    case quilvaron::json::Kind::Object:
      out += "{\n";
      for (size_t i = 0; i < v.members.size(); ++i) {
        if (i) out += ",\n";
        printString(out, v.members[i].key, escapeAll);
        out += " :\t";
        print(out, v.members[i].value, escapeAll);
      }
      out += "\r\n}";
      return;
  }
}

bool equal(const quilvaron::json::Value& a, const quilvaron::json::Value& b) {
  if (a.kind != b.kind || a.boolean != b.boolean || a.text != b.text || a.items.size() != b.items.size() ||
      a.members.size() != b.members.size())
    return false;
  for (size_t i = 0; i < a.items.size(); ++i)
    if (!equal(a.items[i], b.items[i])) return false;
  for (size_t i = 0; i < a.members.size(); ++i)
    if (a.members[i].key != b.members[i].key || !equal(a.members[i].value, b.members[i].value)) return false;
  return true;
}

// Every number literal of v reads as the C library's nearest double, or is refused exactly
// when the C library overflows to infinity.
void checkNumbers(const quilvaron::json::Value& v) {
  if (v.kind == quilvaron::json::Kind::Number) {
    double got = 0;
    bool ok = quilvaron::json::toDouble(v.text, got);
    errno = 0;
    double want = std::strtod(v.text.c_str(), nullptr);
    bool overflow = errno == ERANGE && (want == HUGE_VAL || want == -HUGE_VAL);
    fuzz::check(ok != overflow, "number read refuses a different range", v.text);
    fuzz::check(!ok || std::memcmp(&got, &want, sizeof got) == 0, "number reads as a different double", v.text);
  }
  for (const quilvaron::json::Value& i : v.items) checkNumbers(i);
  for (const quilvaron::json::Member& m : v.members) checkNumbers(m.value);
}

bool equalSchema(const jsonschema::Schema& a, const jsonschema::Schema& b);

bool equalMaps(const jsonschema::Optional<jsonschema::SchemaMap>& a, const jsonschema::Optional<jsonschema::SchemaMap>& b) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return true;
  if (a->size() != b->size()) return false;
  for (auto i = a->begin(), j = b->begin(); i != a->end(); ++i, ++j) {
    if (i->first != j->first || bool(i->second) != bool(j->second)) return false;
    if (i->second && !equalSchema(*i->second, *j->second)) return false;
  }
  return true;
}

bool equalSchema(const jsonschema::Schema& a, const jsonschema::Schema& b) {
  return a.Title == b.Title && a.ID == b.ID && a.Type == b.Type && a.Description == b.Description &&
         a.Readonly == b.Readonly && a.Enums.has_value() == b.Enums.has_value() && (!a.Enums || *a.Enums == *b.Enums) &&
         equalMaps(a.Definitions, b.Definitions) && equalMaps(a.Properties, b.Properties) &&
         a.Reference == b.Reference;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);

  quilvaron::json::Value doc;
  std::string error;
  bool valid = quilvaron::json::parse(text, doc, error);
  fuzz::check(valid == error.empty(), "reader result and report disagree", error);

  jsonschema::Root root;
  std::string schemaError = jsonschema::Parse(text, root);
  bool schemaSyntaxOk = schemaError.empty() || schemaError.rfind("cannot decode ", 0) == 0;
  fuzz::check(schemaSyntaxOk == valid, "schema decoder and reader disagree on validity", schemaError + " / " + error);
  fuzz::check(valid || schemaError == error, "schema decoder and reader give different syntax reports",
              schemaError + " / " + error);

  if (valid) {
    checkNumbers(doc);
    for (bool escapeAll : {false, true}) {
      std::string printed;
      print(printed, doc, escapeAll);
      quilvaron::json::Value back;
      fuzz::check(quilvaron::json::parse(printed, back, error), "printed document does not read back", printed + "\n" + error);
      fuzz::check(equal(doc, back), "printed document reads back different", printed);
      jsonschema::Root again;
      fuzz::check(jsonschema::Parse(printed, again) == schemaError, "printed document decodes with another error",
                  printed + "\n" + schemaError);
      fuzz::check(equalSchema(root.schema, again.schema) && root.SchemaType == again.SchemaType,
                  "printed document decodes to another schema", printed);
    }
  }

  // The same text as -k and -K: warnings may be written, the record is always built.
  Config config = getConfigFromSchema("pkg", root.schema, text, text, "name");
  fuzz::check(configValue(config).kind() == quilvaron::Kind::Record, "no record");
  return 0;
}
