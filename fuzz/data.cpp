// Fuzz target: JSON data documents decoded into template values, as quilvaron-render and
// embedding programs decode them. The first byte chooses whether whole numbers are kept as
// integers; the rest is the document. Properties:
//  - decoding fails exactly when the syntax check does, with the checker's message;
//  - a decoded document has the shape of the reader's own tree, worked out independently here:
//    objects as maps sorted by key where the last of a repeated key wins, arrays in order,
//    texts decoded, numbers as toDouble reads them (or integers), null as nothing;
//  - texts borrowed from a kept text and texts copied read the same, and a member taken out of
//    a document stays readable after every other holder of the document let it go.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz/harness.h"
#include "json/json.h"
#include "quilvaron/template.h"

namespace {

using quilvaron::Kind;
using quilvaron::Value;

// What a number literal decodes to, as the reader's tree holds it.
bool expectedNumber(const std::string& literal, bool integers, Value& want) {
  if (integers && literal.find_first_of(".eE") == std::string::npos) {
    int64_t i = 0;
    auto [end, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), i);
    if (ec == std::errc() && end == literal.data() + literal.size()) {
      want = Value::integer(i);
      return true;
    }
  }
  double d = 0;
  if (!quilvaron::json::toDouble(literal, d)) return false;
  want = Value::number(d);
  return true;
}

bool sameDouble(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

// Compares the decoded value with the tree, with an explicit stack (documents may nest as
// deep as the reader allows). Numbers beyond the double range decode as nothing.
void compare(const quilvaron::json::Value& tree, const Value& decoded, bool integers, std::string_view doc) {
  std::vector<std::pair<const quilvaron::json::Value*, Value>> work;
  work.emplace_back(&tree, decoded);
  while (!work.empty()) {
    auto [t, v] = std::move(work.back());
    work.pop_back();
    switch (t->kind) {
      case quilvaron::json::Kind::Null:
        fuzz::check(v.kind() == Kind::Nothing, "null is not nothing", doc);
        break;
      case quilvaron::json::Kind::Bool:
        fuzz::check(v.kind() == Kind::Bool && v.asBool() == t->boolean, "a flag differs", doc);
        break;
      case quilvaron::json::Kind::String:
        fuzz::check(v.kind() == Kind::Text && v.asText() == t->text, "a text differs", doc);
        break;
      case quilvaron::json::Kind::Number: {
        Value want;
        if (!expectedNumber(t->text, integers, want)) {
          fuzz::check(v.kind() == Kind::Nothing, "a number out of range is not nothing", doc);
        } else if (want.kind() == Kind::Int) {
          fuzz::check(v.kind() == Kind::Int && v.asInt() == want.asInt(), "an integer differs", doc);
        } else {
          fuzz::check(v.kind() == Kind::Double && sameDouble(v.asDouble(), want.asDouble()), "a number differs", doc);
        }
        break;
      }
      case quilvaron::json::Kind::Array:
        fuzz::check(v.kind() == Kind::JsonList && v.size() == t->items.size(), "a list differs in length", doc);
        for (size_t i = 0; i < t->items.size(); ++i) work.emplace_back(&t->items[i], v.at(i));
        break;
      case quilvaron::json::Kind::Object: {
        // Sorted by key, the last of a repeated key kept.
        std::vector<const quilvaron::json::Member*> members;
        for (const auto& m : t->members) members.push_back(&m);
        std::stable_sort(members.begin(), members.end(), [](auto* a, auto* b) { return a->key < b->key; });
        std::vector<const quilvaron::json::Member*> kept;
        for (size_t i = 0; i < members.size(); ++i)
          if (i + 1 == members.size() || members[i]->key != members[i + 1]->key) kept.push_back(members[i]);
        fuzz::check(v.kind() == Kind::JsonMap && v.size() == kept.size(), "a map differs in size", doc);
        for (size_t i = 0; i < kept.size(); ++i) {
          auto [key, member] = v.entry(i);
          fuzz::check(key == kept[i]->key, "a key differs", doc);
          fuzz::check(v.get(key).kind() == member.kind(), "a key's lookup differs", doc);
          work.emplace_back(&kept[i]->value, member);
        }
        break;
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool integers = data[0] & 1;
  std::string_view doc(reinterpret_cast<const char*>(data) + 1, size - 1);

  std::string checkError;
  const bool valid = quilvaron::json::check(doc, checkError);
  quilvaron::JsonOptions options;
  options.integers = integers;
  options.byteOrderMark = false;
  quilvaron::JsonError error;
  Value copied;
  bool decoded = quilvaron::decodeJson(doc, copied, error, options);
  if (!valid) {
    fuzz::check(!decoded && error.message == checkError, "a document the check refuses decodes", doc);
    return 0;
  }

  quilvaron::json::Value tree;
  std::string treeError;
  fuzz::check(quilvaron::json::parse(doc, tree, treeError), "the reader refuses a checked document", doc);
  compare(tree, copied, integers, doc);

  // Borrowed texts: the keeper goes first, then the document but for one member.
  auto keep = std::make_shared<std::string>(doc);
  Value borrowed;
  quilvaron::decodeJson(*keep, keep, borrowed, error, options);
  std::weak_ptr<std::string> watch = keep;
  keep.reset();
  compare(tree, borrowed, integers, doc);
  fuzz::check(borrowed.format() == copied.format(), "borrowed and copied texts print differently", doc);
  Value member = borrowed.kind() == Kind::JsonList && borrowed.size() > 0 ? borrowed.at(borrowed.size() - 1)
                 : borrowed.kind() == Kind::JsonMap && borrowed.size() > 0 ? borrowed.entry(0).second
                                                                           : borrowed;
  std::string before = member.format();
  borrowed = Value();
  fuzz::check(member.format() == before, "a member changed after its document was let go", doc);
  member = Value();
  fuzz::check(watch.expired(), "the kept text outlives every value of its document", doc);
  return 0;
}
