// Shapes: what the checker knows about a value before any run.
//
// Contract: a Shape is the set of kinds (engine Types) a value may have at a place of a
// template, plus what is known of its parts: the fields of a record, the members of a JSON
// map, the element of a JSON list and the content of a value slot. A part left null is not
// known: any field, any key, any JSON value. Shapes are small values; their parts are shared
// and never changed. A shape with no kind at all ("none") stands for a place that is never
// reached with a value, such as the result of an action that certainly fails; every check is
// silent on it, so one fault is reported once.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "template/value/value.h"

namespace quilvaron::tmpl::check {

using Kinds = uint32_t;

constexpr Kinds bit(Type t) { return Kinds{1} << static_cast<unsigned>(t); }
constexpr Kinds kAllKinds = (bit(Type::Slot) << 1) - 1;
// What a value slot, a JSON list element or a JSON map member may hold (Nothing: JSON null).
constexpr Kinds kJsonKinds =
    bit(Type::Nothing) | bit(Type::Text) | bit(Type::Double) | bit(Type::Bool) | bit(Type::JsonMap) | bit(Type::JsonList);
constexpr Kinds kIntegerKinds = bit(Type::Int) | bit(Type::Byte);
constexpr Kinds kMapKinds = bit(Type::TextMap) | bit(Type::JsonMap);
// The kinds the comparison functions accept.
constexpr Kinds kComparableKinds = bit(Type::Bool) | kIntegerKinds | bit(Type::Double) | bit(Type::Complex) | bit(Type::Text);
constexpr Kinds kContainerKinds = bit(Type::Record) | bit(Type::TextMap) | bit(Type::JsonMap) | bit(Type::JsonList);
// `inside` not known.
constexpr Kinds kUnknownKinds = ~Kinds{0};

struct Shape;

// The named parts of a record (its fields, in order) or of a JSON map (its members, in key
// order); a JSON map with known members has no others.
struct Parts {
  std::string typeName;  // a record's type name
  std::vector<std::pair<std::string, std::shared_ptr<const Shape>>> members;
  const Shape* find(std::string_view name) const;
};

struct Shape {
  Kinds kinds = kAllKinds;
  std::shared_ptr<const Parts> record;   // fields of a Record; null: not known
  std::shared_ptr<const Parts> members;  // members of a JsonMap; null: any key, any JSON value
  std::shared_ptr<const Parts> keys;     // keys of a TextMap (each holds text); null: any key
  std::shared_ptr<const Shape> element;  // of a JsonList; null: any JSON value
  std::shared_ptr<const Shape> content;  // of a Slot; null: any JSON value
  bool json = false;  // the value was taken out of a slot: it is what the data holds there
  // The kinds printing a container of this shape formats with the verb inside it, at every
  // level: a list's elements, a map's keys and values, a record's fields (JSON null for a null
  // element or map value; a record field that holds no value or null adds nothing). Each kind
  // listed is met. kUnknownKinds: not known (only a shape sampled from a value knows it).
  Kinds inside = kUnknownKinds;
  // Whether the value is true for if/with, where that is known: a shape sampled from a value
  // knows it (an empty map, a false boolean), so a branch its guard never enters is not judged.
  enum class Truth : uint8_t { Unknown, True, False };
  Truth truth = Truth::Unknown;

  static Shape any() { return Shape{}; }
  static Shape none() { return of(0); }
  static Shape of(Kinds k) {
    Shape s;
    s.kinds = k;
    return s;
  }
  static Shape anyJson() { return of(kJsonKinds); }

  bool has(Type t) const { return (kinds & bit(t)) != 0; }
  bool reached() const { return kinds != 0; }
  // Only kinds among k (and at least one).
  bool only(Kinds k) const { return kinds != 0 && (kinds & ~k) == 0; }
};

// The shape that holds every value either holds.
Shape join(const Shape& a, const Shape& b);
// Whether the two shapes are the same (parts compared by identity).
bool sameShape(const Shape& a, const Shape& b);
// The value with a slot replaced by its content, JSON null becoming absent.
Shape opened(const Shape& s);
// A slot holding a value of the JSON shape `content` (null: any JSON value).
Shape slotOf(std::shared_ptr<const Shape> content);
// The content of a slot, a list element or a map member: the given part or any JSON value.
const Shape& jsonPart(const std::shared_ptr<const Shape>& part);

// The shape of this very value: its kind, and the parts of its records, maps and lists. A
// map's shape lists its keys and no others; a list's element is what its elements have in
// common. Containers nested deeper than limits::kMaxShapeDepth, or than the calling thread's
// stack allows, keep their kind with their parts unknown.
Shape shapeOfValue(const Value& v);

// Words for the kinds of a shape in messages: "text", "a double or text".
std::string describeKinds(Kinds k);
std::string describeKind(Type t);

}  // namespace quilvaron::tmpl::check
