#include "template/check/printing.h"

#include "template/text/directive.h"
#include "util/limits.h"

namespace quilvaron::tmpl::check {
namespace {

// Folds the outcomes of the kinds a value may have: it has one of them.
struct AnyOf {
  bool always = true, never = true;
  void add(Marker m) {
    always = always && m == Marker::Always;
    never = never && m == Marker::Never;
  }
  Marker result() const { return never ? Marker::Never : always ? Marker::Always : Marker::Maybe; }
};

// Folds the outcomes of parts a container certainly has: one marker is enough.
struct AllOf {
  Marker m = Marker::Never;
  void add(Marker part) {
    if (part == Marker::Always || (part == Marker::Maybe && m == Marker::Never)) m = part;
  }
};

class Judge {
 public:
  explicit Judge(char32_t verb) : fits_(kindsFitting(verb)) {}

  Marker containers(const Shape& s, size_t depth) {
    const Kinds held = s.kinds & kContainerKinds;
    if (!held) return Marker::Never;
    if (s.inside != kUnknownKinds) return s.inside & ~fits_ ? Marker::Always : Marker::Never;
    if (depth >= limits::kMaxShapeDepth) return Marker::Maybe;
    AnyOf kinds;
    const bool textFits = fits_ & bit(Type::Text);
    if (held & bit(Type::Record)) {
      if (!s.record) {
        kinds.add(Marker::Maybe);
      } else {
        AllOf fields;
        for (const auto& f : s.record->members) fields.add(part(*f.second, false, depth));
        kinds.add(fields.m);
      }
    }
    if (held & bit(Type::TextMap)) {
      bool empty = s.keys && s.keys->members.empty();
      kinds.add(empty || textFits ? Marker::Never : s.keys ? Marker::Always : Marker::Maybe);
    }
    if (held & bit(Type::JsonMap)) {
      if (!s.members) {
        kinds.add(Marker::Maybe);
      } else {
        AllOf members;  // the keys, then the values
        if (!s.members->members.empty()) members.add(textFits ? Marker::Never : Marker::Always);
        for (const auto& m : s.members->members) members.add(part(*m.second, true, depth));
        kinds.add(members.m);
      }
    }
    if (held & bit(Type::JsonList)) {
      Marker each = s.truth == Shape::Truth::False ? Marker::Never
                    : s.element                    ? part(*s.element, true, depth)
                                                   : Marker::Maybe;
      if (each == Marker::Always && s.truth != Shape::Truth::True) each = Marker::Maybe;  // it may be empty
      kinds.add(each);
    }
    return kinds.result();
  }

 private:
  // A value found inside a container: a list element or map value (`element`), or a record
  // field, where a missing or null value prints as nil whatever the verb.
  Marker part(const Shape& s, bool element, size_t depth) {
    AnyOf kinds;
    for (unsigned t = 0; (Kinds{1} << t) <= kAllKinds; ++t) {
      const Kinds k = Kinds{1} << t;
      if (!(s.kinds & k) || (k & kContainerKinds)) continue;
      if (k == bit(Type::Slot)) {
        kinds.add(part(jsonPart(s.content), true, depth));
      } else if (k == bit(Type::Absent) || k == bit(Type::Nothing)) {
        kinds.add(element && !(fits_ & bit(Type::Nothing)) ? Marker::Always : Marker::Never);
      } else {
        kinds.add(fits_ & k ? Marker::Never : Marker::Always);
      }
    }
    if (s.kinds & kContainerKinds) kinds.add(containers(s, depth + 1));
    return kinds.result();
  }

  Kinds fits_;
};

}  // namespace

Kinds kindsFitting(char32_t verb) {
  Kinds k = 0;
  for (unsigned t = 0; (Kinds{1} << t) <= kAllKinds; ++t)
    if (verbFits(verb, static_cast<Type>(t))) k |= Kinds{1} << t;
  return k;
}

Marker markerInside(const Shape& s, char32_t verb) {
  if (verb == 'v') return Marker::Never;
  return Judge(verb).containers(s, 0);
}

}  // namespace quilvaron::tmpl::check
