/*
 * Builds and combines shapes. join merges two shapes kind by kind: a part survives only when the
 * side that has the kind supplies it, or when both sides hold the same pointer. opened and slotOf
 * convert between a slot and its content. shapeOfValue runs a Sampler over a concrete value,
 * recording its truth, its parts and the kinds printing meets inside each container. The depth
 * counter and stack guard are shared across the Sampler's recursion, so a deep value stops with
 * its parts unknown. describeKind and describeKinds turn kinds into message words.
 */
#include "template/check/shape.h"

#include "util/limits.h"
#include "util/stack.h"

namespace quilvaron::tmpl::check {

const Shape* Parts::find(std::string_view name) const {
  // Linear scan. The first member with the name wins, and a name not present gives null.
  for (const auto& [n, s] : members)
    if (n == name) return s.get();
  return nullptr;
}

namespace {

// A part both sides know alike stays known; otherwise the side that has the kind decides,
// and two different parts become unknown.
template <class P>
P joinPart(const P& a, bool aHas, const P& b, bool bHas) {
  // When only one side has the kind, its part is kept as is. For example, a record part joined
  // with a shape lacking Record stays known.
  if (!bHas) return a;
  if (!aHas) return b;
  // Parts are compared by identity, so two equal parts sampled separately still become unknown.
  return a == b ? a : nullptr;
}

const Shape& anyJsonShape() {
  // Built once on first use, so jsonPart can return a reference that outlives the call.
  static const Shape s = Shape::anyJson();
  return s;
}

}  // namespace

Shape join(const Shape& a, const Shape& b) {
  Shape r;
  r.kinds = a.kinds | b.kinds;
  r.record = joinPart(a.record, a.has(Type::Record), b.record, b.has(Type::Record));
  r.members = joinPart(a.members, a.has(Type::JsonMap), b.members, b.has(Type::JsonMap));
  r.keys = joinPart(a.keys, a.has(Type::TextMap), b.keys, b.has(Type::TextMap));
  r.element = joinPart(a.element, a.has(Type::JsonList), b.element, b.has(Type::JsonList));
  r.content = joinPart(a.content, a.has(Type::Slot), b.content, b.has(Type::Slot));
  const bool aHolds = (a.kinds & kContainerKinds) != 0, bHolds = (b.kinds & kContainerKinds) != 0;
  // If b holds no container, a's `inside` is kept. Otherwise b's is kept when a holds none or both
  // agree, else it becomes unknown.
  r.inside = !bHolds ? a.inside : !aHolds || a.inside == b.inside ? b.inside : kUnknownKinds;
  r.json = a.json || b.json;
  // An unreached side contributes no truth, so join(none, x) keeps x's truth. The list sampling
  // below relies on this when it starts from none.
  r.truth = !a.reached() ? b.truth : !b.reached() || a.truth == b.truth ? a.truth : Shape::Truth::Unknown;
  return r;
}

bool sameShape(const Shape& a, const Shape& b) {
  return a.kinds == b.kinds && a.record == b.record && a.members == b.members && a.keys == b.keys &&
         a.element == b.element && a.content == b.content && a.json == b.json && a.truth == b.truth &&
         a.inside == b.inside;
}

// The reference points either into the caller's part or at the static shape, so it lives as long
// as the part does.
const Shape& jsonPart(const std::shared_ptr<const Shape>& part) { return part ? *part : anyJsonShape(); }

Shape opened(const Shape& s) {
  if (!s.has(Type::Slot)) return s;
  Shape rest = s;
  rest.kinds &= ~bit(Type::Slot);
  rest.content = nullptr;
  Shape held = jsonPart(s.content);
  // A slot holding only JSON null opens to Absent, and `json` marks that the value came from data.
  if (held.has(Type::Nothing)) held.kinds = (held.kinds & ~bit(Type::Nothing)) | bit(Type::Absent);
  held.json = true;
  return join(rest, held);
}

Shape slotOf(std::shared_ptr<const Shape> content) {
  Shape s = Shape::of(bit(Type::Slot));
  s.content = std::move(content);
  return s;
}

namespace {

// Describes a value part by part, down to kMaxShapeDepth containers or as deep as the
// thread's stack allows; a container below that keeps its kind with its parts unknown.
class Sampler {
 public:
  Shape shape(const Value& v) {
    Shape s = Shape::of(bit(v.type()));
    // A slot's truth stays Unknown here; its content shape carries the truth instead.
    if (!v.is(Type::Slot)) s.truth = truth(v) ? Shape::Truth::True : Shape::Truth::False;  // a slot's content knows
    const bool container = v.is(Type::Record) || v.is(Type::TextMap) || v.is(Type::JsonMap) || v.is(Type::JsonList);
    // Only containers stop early, and depth_ counts nested containers rather than calls.
    if (container && (depth_ >= limits::kMaxShapeDepth || stack_.exhausted())) return s;
    ++depth_;
    parts(v, s);
    --depth_;
    return s;
  }

 private:
  // What printing meets of a value found inside a container: a list element or map value
  // (`element`: JSON null prints a marker for most verbs) or a record field (a missing or
  // null field prints as nil whatever the verb).
  static Kinds met(const Shape& s, bool element) {
    // A slot's content counts as an element, since a null held there prints a marker.
    if (s.has(Type::Slot)) return met(jsonPart(s.content), true);
    // The child was sampled before this call, so its own `inside` is already filled in.
    if (s.kinds & kContainerKinds) return s.inside;
    // A missing or null field adds nothing, while a null element adds Nothing.
    if (s.only(bit(Type::Absent) | bit(Type::Nothing))) return element ? bit(Type::Nothing) : 0;
    return s.kinds;
  }
  // Unknown absorbs everything: once any part is unknown, the whole container's `inside` stays
  // unknown.
  static Kinds add(Kinds to, Kinds more) { return to == kUnknownKinds || more == kUnknownKinds ? kUnknownKinds : to | more; }

  void parts(const Value& v, Shape& s) {
    switch (v.type()) {
      case Type::Record:
        // A record without an object or a type keeps its parts and `inside` unknown.
        if (const RecordObject* r = v.recordObj(); r && r->type) {
          auto parts = std::make_shared<Parts>();
          parts->typeName = r->type->name;
          // Stops at the shorter of the type's field list and the object's field list.
          for (size_t i = 0; i < r->type->fields.size() && i < r->fields.size(); ++i)
            parts->members.emplace_back(r->type->fields[i], std::make_shared<const Shape>(shape(r->fields[i])));
          s.inside = 0;
          for (const auto& field : parts->members) s.inside = add(s.inside, met(*field.second, false));
          s.record = std::move(parts);
        }
        break;
      case Type::TextMap: {
        auto parts = std::make_shared<Parts>();
        auto text = std::make_shared<const Shape>(Shape::of(bit(Type::Text)));
        if (const TextMapObject* m = v.textMapObj())
          for (const auto& entry : m->entries) parts->members.emplace_back(entry.first, text);
        // Keys and values of a text map are both text, so any entry meets Text and an empty map
        // meets nothing.
        s.inside = parts->members.empty() ? 0 : bit(Type::Text);
        s.keys = std::move(parts);
        break;
      }
      case Type::JsonMap: {
        auto parts = std::make_shared<Parts>();
        for (size_t i = 0; i < v.size(); ++i) {
          const Entry& e = v.mapEntries()[i];
          parts->members.emplace_back(e.key(), std::make_shared<const Shape>(shape(Value::view(e.cell, v.owner()))));
        }
        // Any member means a key, which is text, is met; each member's value then adds its own
        // kinds.
        s.inside = parts->members.empty() ? 0 : bit(Type::Text);  // the keys
        for (const auto& member : parts->members) s.inside = add(s.inside, met(*member.second, true));
        s.members = std::move(parts);
        break;
      }
      case Type::JsonList: {
        // The elements' common shape; an empty list may hold anything another time.
        size_t n = v.listLen();
        s.inside = 0;
        // An empty list meets nothing, and its element stays null, meaning any JSON value next
        // time.
        if (n == 0) break;
        Shape common = Shape::none();
        for (size_t i = 0; i < n; ++i) {
          // Each element's slot content is taken; an element shape without content counts as any
          // JSON value.
          Shape element = jsonPart(shape(v.listElem(i)).content);
          s.inside = add(s.inside, met(element, true));
          common = join(common, element);
        }
        s.element = std::make_shared<const Shape>(std::move(common));
        break;
      }
      case Type::Slot: {
        const Cell* held = v.slotContent();
        // A slot with no held cell is sampled as JSON null.
        s.content = std::make_shared<const Shape>(held ? shape(Value::view(*held, v.owner())) : Shape::of(bit(Type::Nothing)));
        break;
      }
      default:
        break;
    }
  }

  int depth_ = 0;
  util::StackGuard stack_{limits::kStackReserve};
};

}  // namespace

Shape shapeOfValue(const Value& v) { return Sampler().shape(v); }

std::string describeKind(Type t) {
  switch (t) {
    case Type::Absent: return "no value (a missing key, or a template called without data)";
    case Type::Nothing: return "JSON null";
    case Type::Text: return "text";
    case Type::Int: return "an integer";
    case Type::Byte: return "a byte";
    case Type::Double: return "a double (every JSON number is one)";
    case Type::Complex: return "a complex number";
    case Type::Bool: return "a boolean";
    case Type::Record: return "a record";
    case Type::TextMap: return "a map of text to text";
    case Type::JsonMap: return "a JSON map";
    case Type::JsonList: return "a JSON list";
    case Type::Slot: return "a JSON value";
  }
  return "a value";
}

std::string describeKinds(Kinds k) {
  // What a key of a JSON map may give: said once rather than kind by kind.
  const Kinds json = (kJsonKinds & ~bit(Type::Nothing)) | bit(Type::Absent);
  // For example, all JSON kinds but null, plus Absent, reads "any JSON value or no value". Nothing
  // is folded in silently and the remaining kinds are described recursively.
  if ((k & json) == json) {
    Kinds rest = k & ~json & ~bit(Type::Nothing);
    return "any JSON value or no value" + (rest ? " or " + describeKinds(rest) : std::string());
  }
  std::string s;
  int count = 0;
  for (unsigned t = 0; (Kinds{1} << t) <= kAllKinds; ++t) {
    if (!(k & (Kinds{1} << t))) continue;
    if (count++) s += " or ";
    s += describeKind(static_cast<Type>(t));
  }
  // An empty set of kinds, such as a none shape, reads "nothing".
  return count ? s : "nothing";
}

}  // namespace quilvaron::tmpl::check
