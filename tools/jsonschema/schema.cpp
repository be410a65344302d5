// Decoding schema documents straight from the checked JSON text (no intermediate tree),
// reading them from files, and the primitive type names.
#include "tools/jsonschema/schema.h"

#include <algorithm>
#include <utility>

#include "json/json.h"
#include "util/fileio.h"

namespace jsonschema {
namespace {

// The fields a key can fill, in declaration order. SchemaType exists at the top level only.
enum Field { Title, ID, Type, Description, Readonly, Enums, Definitions, Properties, Reference,
             SchemaType, kFieldCount, None = kFieldCount };

constexpr std::string_view kFieldNames[kFieldCount] = {
    "title", "id", "type", "description", "readonly", "enum", "Definitions", "Properties", "$ref",
    "$schema"};

// Compares a key with a field name without regard to ASCII case, where the key may also
// carry the long s (U+017F) for s/S and the Kelvin sign (U+212A) for k/K.
bool foldEquals(std::string_view key, std::string_view name) {
  size_t i = 0;
  for (char nc : name) {
    if (i >= key.size()) return false;
    char lower = (nc >= 'A' && nc <= 'Z') ? static_cast<char>(nc + 32) : nc;
    char kc = key[i];
    char kcLower = (kc >= 'A' && kc <= 'Z') ? static_cast<char>(kc + 32) : kc;
    if (kcLower == lower) {
      ++i;
    } else if (lower == 's' && key.substr(i, 2) == "\xC5\xBF") {
      i += 2;
    } else if (lower == 'k' && key.substr(i, 3) == "\xE2\x84\xAA") {
      i += 3;
    } else {
      return false;
    }
  }
  return i == key.size();
}

Field matchKey(std::string_view key, bool root) {
  const int count = root ? kFieldCount : SchemaType;
  for (int f = 0; f < count; ++f)
    if (key == kFieldNames[f]) return static_cast<Field>(f);
  for (int f = 0; f < count; ++f)
    if (foldEquals(key, kFieldNames[f])) return static_cast<Field>(f);
  return None;
}

class Decoder {
  using Entry = std::pair<std::string, std::unique_ptr<Schema>>;

 public:
  explicit Decoder(std::string_view text) : r_(text) {}

  // Decodes the top-level value into root; returns the first kind mismatch, or "".
  std::string run(Root& root) {
    json::Kind k = r_.peek();
    if (k == json::Kind::Object) {
      node(root.schema, &root);
    } else if (k == json::Kind::Null) {
      r_.readNull();
    } else {
      mismatch(k, "the document", "Root");
      r_.skip();
    }
    return std::move(error_);
  }

 private:
  // Remembers only the first mismatch in document order; decoding goes on regardless.
  void mismatch(json::Kind found, std::string_view where, std::string_view holds) {
    if (!error_.empty()) return;
    error_.append("cannot decode ").append(json::kindName(found)).append(" into ").append(where)
        .append(" of type ").append(holds);
    if (!path_.empty()) error_.append(" at ").append(path_.str());
  }
  void fieldMismatch(json::Kind found, Field f, std::string_view holds, const char* prefix = "field ") {
    if (!error_.empty()) return;
    std::string where = prefix;
    where.append(f == SchemaType ? "Root." : "Schema.").append(kFieldNames[f]);
    mismatch(found, where, holds);
  }

  // A text field: a string replaces it, null leaves it.
  void text(std::string& out, Field f) {
    json::Kind k = r_.peek();
    if (k == json::Kind::String) {
      r_.readString(out);
    } else if (k == json::Kind::Null) {
      r_.readNull();
    } else {
      fieldMismatch(k, f, "string");
      r_.skip();
    }
  }

  void enums(Box<std::vector<std::string>>& out) {
    json::Kind k = r_.peek();
    if (k == json::Kind::Null) {
      r_.readNull();
      out.reset();
      return;
    }
    if (k != json::Kind::Array) {
      fieldMismatch(k, Enums, "list of string");
      r_.skip();
      return;
    }
    // Gathered in a buffer kept across lists, so the node's list is allocated once at its size.
    size_t count = 0;
    r_.beginArray();
    while (r_.nextElement()) {
      if (count == items_.size()) items_.emplace_back();
      path_.pushIndex(count);
      std::string& item = items_[count++];
      item.clear();
      json::Kind e = r_.peek();
      if (e == json::Kind::String) {
        r_.readString(item);
      } else if (e == json::Kind::Null) {
        r_.readNull();
      } else {
        fieldMismatch(e, Enums, "string", "element of field ");
        r_.skip();
      }
      path_.pop();
    }
    std::vector<std::string>& list = out.emplace();
    list.assign(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(count));
  }

  // A map field: entries are added to those already gathered, an entry under a key already
  // there replaces it whole; null clears the map.
  void map(Box<SchemaMap>& out, Field f) {
    json::Kind k = r_.peek();
    if (k == json::Kind::Null) {
      r_.readNull();
      out.reset();
      return;
    }
    if (k != json::Kind::Object) {
      fieldMismatch(k, f, "map of Schema");
      r_.skip();
      return;
    }
    // A key beyond the map's last one is appended, which needs no search. Other keys wait and
    // are merged in key order at the end: inserting the keys of a large object in their own
    // order would walk down the tree (and miss the cache) for every one of them.
    if (!out) out.emplace();
    SchemaMap& m = *out;
    std::vector<Entry> pending;
    std::string key;
    r_.beginObject();
    while (r_.nextMember(key)) {
      std::unique_ptr<Schema>* entry;
      if (m.empty() || m.rbegin()->first < key)
        entry = &m.emplace_hint(m.end(), key, nullptr)->second;
      else
        entry = &pending.emplace_back(key, nullptr).second;
      path_.pushKey(key);
      json::Kind e = r_.peek();
      if (e == json::Kind::Object) {
        *entry = std::make_unique<Schema>();
        node(**entry, nullptr);
      } else if (e == json::Kind::Null) {
        r_.readNull();
      } else {
        fieldMismatch(e, f, "Schema", "entry of field ");
        r_.skip();
      }
      path_.pop();
    }
    if (!pending.empty()) merge(m, pending);
  }

  // Puts the entries into m, each replacing an entry of the same key; of equal keys in
  // entries the last one wins. Walks m alongside the sorted entries when they are many, and
  // looks each one up when they are few against a large map.
  static void merge(SchemaMap& m, std::vector<Entry>& entries) {
    auto byKey = [](const Entry& a, const Entry& b) { return a.first < b.first; };
    if (!std::is_sorted(entries.begin(), entries.end(), byKey))
      std::stable_sort(entries.begin(), entries.end(), byKey);
    const bool walk = entries.size() >= m.size() / 16;
    auto pos = m.begin();
    for (size_t i = 0; i < entries.size(); ++i) {
      Entry& e = entries[i];
      if (i + 1 < entries.size() && entries[i + 1].first == e.first) continue;
      if (walk) {
        while (pos != m.end() && pos->first < e.first) ++pos;
      } else {
        pos = m.lower_bound(e.first);
      }
      if (pos != m.end() && pos->first == e.first)
        pos->second = std::move(e.second);
      else
        pos = m.emplace_hint(pos, std::move(e.first), std::move(e.second));
    }
  }

  // One object at the cursor into s; root is set for the top-level object only.
  void node(Schema& s, Root* root) {
    std::string key;
    r_.beginObject();
    while (r_.nextMember(key)) {
      path_.pushKey(key);
      switch (matchKey(key, root != nullptr)) {
        case Title: text(s.Title, Title); break;
        case ID: text(s.ID, ID); break;
        case Type: text(s.Type, Type); break;
        case Description: text(s.Description, Description); break;
        case Reference: text(s.Reference, Reference); break;
        case SchemaType: text(root->SchemaType, SchemaType); break;
        case Readonly: {
          json::Kind k = r_.peek();
          if (k == json::Kind::Bool) {
            s.Readonly = r_.readBool();
          } else if (k == json::Kind::Null) {
            r_.readNull();
          } else {
            fieldMismatch(k, Readonly, "bool");
            r_.skip();
          }
          break;
        }
        case Enums: enums(s.Enums); break;
        case Definitions: map(s.Definitions, Definitions); break;
        case Properties: map(s.Properties, Properties); break;
        case None: r_.skip(); break;
      }
      path_.pop();
    }
  }

  json::Reader r_;
  std::string error_;
  json::Path path_;                 // where the value being read stands
  std::vector<std::string> items_;  // the elements of the list being read
};

}  // namespace

std::string Parse(std::string_view schema, Root& root) {
  root = Root();
  std::string error;
  if (!json::check(schema, error)) return error;
  return Decoder(schema).run(root);
}

std::unique_ptr<Schema> parseSchema(const std::string& inputFile) {
  std::string text, error;
  if (!util::readFile(inputFile, text, error)) {
    util::writeStderr("Failed to read the input file with error  " + error + "\n");
    return nullptr;
  }
  Root root;
  error = Parse(text, root);
  if (!error.empty()) {
    util::writeStderr("Failed to parse the input JSON schema with error  " + error + "\n");
    return nullptr;
  }
  return std::make_unique<Schema>(std::move(root.schema));
}

std::string getPrimitiveTypeName(std::string_view schemaType) {
  if (schemaType == "number") return "float64";
  if (schemaType == "string") return "string";
  if (schemaType == "boolean") return "bool";
  if (schemaType == "integer") return "int";
  if (schemaType == "null" || schemaType == "array" || schemaType == "object") return "";
  return "undefined";
}

}  // namespace jsonschema
