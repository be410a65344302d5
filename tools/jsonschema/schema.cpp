// Decoding schema documents straight from the checked JSON text (no intermediate tree),
// or into outlines that keep only what the program reads, reading them from files, and the
// primitive type names.
#include "tools/jsonschema/schema.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <utility>

#include "json/json.h"
#include "util/fileio.h"
#include "util/sorted.h"

namespace qvgen::jsonschema {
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

// Reads values at the cursor of a checked document, checking each one's kind as decoding
// does: where a value is wanted it is stored, otherwise it is passed over. Only the first kind
// mismatch in document order is remembered; reading goes on regardless. The two decoders
// below, the full one and the outline, are built on it.
class ValueReader {
 protected:
  explicit ValueReader(std::string_view text) : r_(text) {}

  // The top-level value: an object is read by readObject(), null is passed over.
  template <class ReadObject>
  std::string document(ReadObject&& readObject) {
    quilvaron::json::Kind k = r_.peek();
    if (k == quilvaron::json::Kind::Object) {
      readObject();
    } else if (k == quilvaron::json::Kind::Null) {
      r_.readNull();
    } else {
      mismatch(k, "the document", "Root");
      r_.skip();
    }
    return std::move(error_);
  }

  void mismatch(quilvaron::json::Kind found, std::string_view where, std::string_view holds) {
    if (!error_.empty()) return;
    error_.append("cannot decode ").append(quilvaron::json::kindName(found)).append(" into ").append(where)
        .append(" of type ").append(holds);
    if (!path_.empty()) error_.append(" at ").append(path_.str());
  }
  void fieldMismatch(quilvaron::json::Kind found, Field f, std::string_view holds, const char* prefix = "field ") {
    if (!error_.empty()) return;
    std::string where = prefix;
    where.append(f == SchemaType ? "Root." : "Schema.").append(kFieldNames[f]);
    mismatch(found, where, holds);
  }

  // A text field: a string replaces *out (true), null leaves it. Null out: checked only.
  bool text(std::string* out, Field f) {
    quilvaron::json::Kind k = r_.peek();
    if (k == quilvaron::json::Kind::String) {
      if (!out) {
        r_.skip();
        return false;
      }
      r_.readString(*out);
      return true;
    }
    if (k == quilvaron::json::Kind::Null) {
      r_.readNull();
    } else {
      fieldMismatch(k, f, "string");
      r_.skip();
    }
    return false;
  }

  void boolean(bool* out) {
    quilvaron::json::Kind k = r_.peek();
    if (k == quilvaron::json::Kind::Bool) {
      bool v = r_.readBool();
      if (out) *out = v;
    } else if (k == quilvaron::json::Kind::Null) {
      r_.readNull();
    } else {
      fieldMismatch(k, Readonly, "bool");
      r_.skip();
    }
  }

  void enums(Optional<std::vector<std::string>>* out) {
    quilvaron::json::Kind k = r_.peek();
    if (k == quilvaron::json::Kind::Null) {
      r_.readNull();
      if (out) out->reset();
      return;
    }
    if (k != quilvaron::json::Kind::Array) {
      fieldMismatch(k, Enums, "list of string");
      r_.skip();
      return;
    }
    // Gathered in a buffer kept across lists, so the node's list is allocated once at its size.
    size_t count = 0;
    r_.beginArray();
    while (r_.nextElement()) {
      path_.pushIndex(count);
      if (out && count == items_.size()) items_.emplace_back();
      std::string* item = out ? &items_[count] : nullptr;
      ++count;
      if (item) item->clear();
      quilvaron::json::Kind e = r_.peek();
      if (e == quilvaron::json::Kind::String) {
        if (item)
          r_.readString(*item);
        else
          r_.skip();
      } else if (e == quilvaron::json::Kind::Null) {
        r_.readNull();
      } else {
        fieldMismatch(e, Enums, "string", "element of field ");
        r_.skip();
      }
      path_.pop();
    }
    if (!out) return;
    std::vector<std::string>& list = out->emplace();
    list.assign(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(count));
  }

  // A map field of Schema entries. What its value is: null (read), another kind (reported and
  // passed over), or an object whose members entries() reads next.
  enum class MapValue { Null, Mismatch, Object };
  MapValue beginMap(Field f) {
    quilvaron::json::Kind k = r_.peek();
    if (k == quilvaron::json::Kind::Null) {
      r_.readNull();
      return MapValue::Null;
    }
    if (k != quilvaron::json::Kind::Object) {
      fieldMismatch(k, f, "map of Schema");
      r_.skip();
      return MapValue::Mismatch;
    }
    r_.beginObject();
    return MapValue::Object;
  }
  // The members of the map begun, in document order: entry(key, object) for each, with the
  // path at the entry. For object true, entry reads the object; other values (null, or a kind
  // that is reported) have been read when entry is called.
  template <class Entry>
  void entries(Field f, Entry&& entry) {
    std::string_view key;
    std::string scratch;
    while (r_.nextMember(key, scratch)) {
      path_.pushKey(key);
      quilvaron::json::Kind e = r_.peek();
      if (e == quilvaron::json::Kind::Object) {
        entry(key, true);
      } else {
        if (e == quilvaron::json::Kind::Null) {
          r_.readNull();
        } else {
          fieldMismatch(e, f, "Schema", "entry of field ");
          r_.skip();
        }
        entry(key, false);
      }
      path_.pop();
    }
  }

  // The members of the object at the cursor: field(f), with the path at the member, for each;
  // top: the document's top-level object, where "$schema" is a field too. field reads the
  // value (None: passed over here).
  template <class OnField>
  void members(bool top, OnField&& field) {
    std::string_view key;
    std::string scratch;
    r_.beginObject();
    while (r_.nextMember(key, scratch)) {
      path_.pushKey(key);
      const Field f = matchKey(key, top);
      if (f == None)
        r_.skip();
      else
        field(f);
      path_.pop();
    }
  }

  // A map whose entries go nowhere, and an object whose values go nowhere: checked only.
  void checkMap(Field f) {
    if (beginMap(f) != MapValue::Object) return;
    entries(f, [this](std::string_view, bool object) {
      if (object) checkNode();
    });
  }
  void checkNode() {
    members(false, [this](Field f) { checkField(f); });
  }
  void checkField(Field f) {
    switch (f) {
      case Readonly: boolean(nullptr); break;
      case Enums: enums(nullptr); break;
      case Definitions:
      case Properties: checkMap(f); break;
      default: text(nullptr, f); break;
    }
  }

  quilvaron::json::Reader r_;
  std::string error_;
  quilvaron::json::Path path_;      // where the value being read stands
  std::vector<std::string> items_;  // the elements of the list being read
};

// Full decoding: every field of every node into Schema records.
class SchemaDecoder : ValueReader {
  using Entry = std::pair<std::string, std::unique_ptr<Schema>>;

 public:
  explicit SchemaDecoder(std::string_view text) : ValueReader(text) {}

  // Decodes the top-level value into root; returns the first kind mismatch, or "".
  std::string run(Root& root) {
    return document([&] { node(root.schema, &root); });
  }

 private:
  // One object at the cursor into s; root is given for the document's top-level object.
  void node(Schema& s, Root* root) {
    members(root != nullptr, [&](Field f) {
      switch (f) {
        case Title: text(&s.Title, f); break;
        case ID: text(&s.ID, f); break;
        case Type: text(&s.Type, f); break;
        case Description: text(&s.Description, f); break;
        case Reference: text(&s.Reference, f); break;
        case SchemaType: text(&root->SchemaType, f); break;  // matched at the top only
        case Readonly: boolean(&s.Readonly); break;
        case Enums: enums(&s.Enums); break;
        case Definitions: map(s.Definitions, f); break;
        case Properties: map(s.Properties, f); break;
        case None: break;
      }
    });
  }

  // Entries are added to those already gathered, an entry under a key already there replaces
  // it whole; null clears the map.
  void map(Optional<SchemaMap>& out, Field f) {
    const MapValue value = beginMap(f);
    if (value == MapValue::Null) out.reset();
    if (value != MapValue::Object) return;
    // A key beyond the map's last one is appended, which needs no search. Other keys wait and
    // are merged in key order at the end: inserting the keys of a large object in their own
    // order would walk down the tree (and miss the cache) for every one of them.
    SchemaMap& m = out.has_value() ? *out : out.emplace();
    std::vector<Entry> pending;
    entries(f, [&](std::string_view key, bool object) {
      std::unique_ptr<Schema>* entry;
      if (m.empty() || m.rbegin()->first < key)
        entry = &m.emplace_hint(m.end(), std::string(key), nullptr)->second;
      else
        entry = &pending.emplace_back(std::string(key), nullptr).second;
      if (object) {
        *entry = std::make_unique<Schema>();
        node(**entry, nullptr);
      }
    });
    if (!pending.empty()) merge(m, pending);
  }

  // Puts the entries into m, each replacing an entry of the same key; of equal keys in
  // entries the last one wins. Walks m alongside the sorted entries when they are many, and
  // looks each one up when they are few against a large map.
  static void merge(SchemaMap& m, std::vector<Entry>& entries) {
    quilvaron::util::sortKeepingLast(entries, [](const Entry& e) -> const std::string& { return e.first; }, std::less<>());
    const bool walk = entries.size() >= m.size() / 16;
    auto pos = m.begin();
    for (Entry& e : entries) {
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
};

// The outline: the top-level id and, when asked for, the top-level properties with their type
// word and read-only mark; everything else is checked only.
class OutlineDecoder : ValueReader {
 public:
  OutlineDecoder(std::string_view text, Outline& outline) : ValueReader(text), outline_(outline) {}

  // Returns the first kind mismatch, or "".
  std::string run(bool properties) {
    return document([&] { top(properties); });
  }

 private:
  void top(bool properties) {
    members(true, [&](Field f) {
      if (f == ID)
        text(&outline_.ID, f);
      else if (f == Properties && properties)
        propertyList();
      else
        checkField(f);
    });
  }

  // The top-level properties, in document order; null clears those gathered before.
  void propertyList() {
    std::deque<Property>& list = outline_.Properties;
    const MapValue value = beginMap(Properties);
    if (value == MapValue::Null) list.clear();
    if (value != MapValue::Object) return;
    entries(Properties, [&](std::string_view key, bool object) {
      Property prop;
      if (object) {
        property(prop);
        prop.node = true;
      }
      const std::string_view own = outline_.keys.keep(key);
      // A property holds its key's length in 32 bits; the run reports such a document as too
      // large for it.
      if (own.size() > UINT32_MAX) throw std::length_error("property key too long");
      prop.keyData = own.data();
      prop.keySize = static_cast<uint32_t>(own.size());
      list.push_back(prop);
    });
  }

  // One top-level property's object: its type word and read-only mark.
  void property(Property& prop) {
    members(false, [&](Field f) {
      if (f == Type) {
        if (text(&word_, f)) prop.type = primitiveIndex(word_);
      } else if (f == Readonly) {
        boolean(&prop.readonly);
      } else {
        checkField(f);
      }
    });
  }

  Outline& outline_;
  std::string word_;  // a property's type word
};

}  // namespace

std::string Parse(std::string_view schema, Root& root) {
  root = Root();
  std::string error;
  if (!quilvaron::json::check(schema, error)) return error;
  return SchemaDecoder(schema).run(root);
}

std::string ParseOutline(std::string_view schema, Outline& outline, bool properties) {
  std::string error;
  if (!quilvaron::json::check(schema, error)) return error;
  return OutlineDecoder(schema, outline).run(properties);
}

namespace {

// Reads the file whole into text and decodes it with decode(text) (which returns the error
// text); on a failure sets failure to the failure line and returns false. A file that another
// process shortened meanwhile shows zero bytes where its last page was cut off, which fail the
// decoding: that is reported as the shortening it is, not as a fault of the schema.
template <class Decode>
bool readAndDecode(const std::string& inputFile, quilvaron::util::FileText& text, Decode decode,
                   std::string& failure) {
  std::string error;
  if (!text.open(inputFile, error)) {
    failure = "Failed to read the input file with error  " + error + "\n";
    return false;
  }
  if (quilvaron::json::check(text.view(), error)) error = decode(text.view());  // syntax first
  if (!error.empty() && text.shortened()) {
    failure = quilvaron::util::kShortenedInputLine;
    return false;
  }
  if (!error.empty()) {
    failure = "Failed to parse the input JSON schema with error  " + error + "\n";
    return false;
  }
  return true;
}

// The same, writing the failure line to standard error.
template <class Decode>
bool readAndDecode(const std::string& inputFile, quilvaron::util::FileText& text, Decode decode) {
  std::string failure;
  if (readAndDecode(inputFile, text, decode, failure)) return true;
  quilvaron::util::writeStderr(failure);
  return false;
}

}  // namespace

std::unique_ptr<Schema> parseSchema(const std::string& inputFile) {
  quilvaron::util::FileText text;
  Root root;
  if (!readAndDecode(inputFile, text, [&root](std::string_view t) { return SchemaDecoder(t).run(root); }))
    return nullptr;
  return std::make_unique<Schema>(std::move(root.schema));
}

std::string_view KeyStore::keep(std::string_view key) {
  if (key.empty()) return {};
  if (key.size() > room_) {
    // Blocks from 64 KB, doubling up to 1 MB, or one of its own for a longer key.
    const size_t block = std::min(size_t{64} << (10 + std::min<size_t>(blocks_.size(), 4)), size_t{1} << 20);
    size_t size = key.size() > block ? key.size() : block;
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
    used_ = 0;
    room_ = size;
  }
  char* at = blocks_.back().get() + used_;
  std::memcpy(at, key.data(), key.size());
  used_ += key.size();
  room_ -= key.size();
  return {at, key.size()};
}

void KeyStore::clear() {
  blocks_.clear();
  blocks_.shrink_to_fit();
  used_ = room_ = 0;
}

void Outline::releaseProperties() {
  std::deque<Property>().swap(Properties);
  keys.clear();
}

std::unique_ptr<Outline> parseSchemaOutline(const std::string& inputFile, bool properties, std::string& failure) {
  auto outline = std::make_unique<Outline>();
  Outline& o = *outline;
  quilvaron::util::FileText text;  // let go on return: the outline keeps copies of what it reads
  auto decode = [&o, properties](std::string_view t) { return OutlineDecoder(t, o).run(properties); };
  if (!readAndDecode(inputFile, text, decode, failure)) return nullptr;
  return outline;
}

std::unique_ptr<Outline> parseSchemaOutline(const std::string& inputFile, bool properties) {
  std::string failure;
  std::unique_ptr<Outline> outline = parseSchemaOutline(inputFile, properties, failure);
  if (!outline) quilvaron::util::writeStderr(failure);
  return outline;
}

namespace {

constexpr std::string_view kPrimitiveNames[] = {"float64", "string", "bool", "int", "", "undefined"};

}  // namespace

uint8_t primitiveIndex(std::string_view schemaType) {
  if (schemaType == "number") return 0;
  if (schemaType == "string") return 1;
  if (schemaType == "boolean") return 2;
  if (schemaType == "integer") return 3;
  if (schemaType == "null" || schemaType == "array" || schemaType == "object") return 4;
  return 5;
}

std::string_view primitiveName(uint8_t index) { return kPrimitiveNames[index]; }


std::string getPrimitiveTypeName(std::string_view schemaType) {
  return std::string(kPrimitiveNames[primitiveIndex(schemaType)]);
}

}  // namespace qvgen::jsonschema
