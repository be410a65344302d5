/*
 * Merges the dots a check walk recorded into one DotSpan per list. dotSpans() keys each DotAt by
 * its source and byte range, ORs the body and anything flags into the span, and lets addNames()
 * pool the names of every shape into that span's map. The map's ordering turns them into sorted,
 * de-duplicated DotName entries, and the spans are then sorted by file name and place.
 */
#include "template/check/dots.h"

#include <algorithm>
#include <map>
#include <tuple>

namespace quilvaron::tmpl::check {

namespace {

struct Known {
  Kinds kinds = 0;
  std::string record;
};

// Adds the names a value of shape s can have; false when it may have others.
bool addNames(const Shape& dot, std::map<std::string, Known, std::less<>>& names) {
  const Shape s = opened(dot);
  bool complete = true;
  auto add = [&](const Parts* parts, const std::string& record) {
    for (const auto& [name, shape] : parts->members) {
      Known& k = names[name];
      // A member with no shape may be any JSON kind; a name offered by several shapes gets the
      // union of their kinds.
      k.kinds |= shape ? opened(*shape).kinds : kJsonKinds;
      // The first record to offer a name keeps it; a map member leaves the record empty, so a
      // later record can still claim it.
      if (k.record.empty()) k.record = record;
    }
  };
  if (s.has(Type::Record)) {
    if (s.record) add(s.record.get(), s.record->typeName);
    else complete = false;
  }
  if (s.has(Type::JsonMap)) {
    if (s.members) add(s.members.get(), "");
    else complete = false;
  }
  if (s.has(Type::TextMap)) {
    // Text map keys are only ever read as text.
    if (s.keys)
      for (const auto& [name, shape] : s.keys->members) names[name].kinds |= bit(Type::Text);
    else
      complete = false;
  }
  return complete;
}

}  // namespace

std::vector<DotSpan> dotSpans(const std::vector<DotAt>& walked) {
  // One entry per list, in order of file (as parsed) and place.
  std::map<std::tuple<const Source*, uint32_t, uint32_t>, size_t> index;
  std::vector<std::map<std::string, Known, std::less<>>> names;
  std::vector<DotSpan> spans;
  for (const DotAt& d : walked) {
    auto [it, added] = index.try_emplace({d.source, d.begin, d.end}, spans.size());
    if (added) {
      DotSpan& s = spans.emplace_back();
      s.file = d.source->name;
      s.begin = d.begin;
      s.end = d.end;
      names.emplace_back();
    }
    DotSpan& s = spans[it->second];
    s.body = s.body || d.body;
    // Only a shape allowing every kind at once marks the span as anything; several narrower shapes
    // do not.
    s.anything = s.anything || d.dot.kinds == kAllKinds;
    if (!addNames(d.dot, names[it->second])) s.complete = false;
  }
  for (size_t i = 0; i < spans.size(); ++i)
    for (auto& [name, known] : names[i])
      spans[i].names.push_back({name, describeKinds(known.kinds), std::move(known.record)});
  // Stable, so spans of different sources sharing a file name and range keep walk order.
  std::stable_sort(spans.begin(), spans.end(), [](const DotSpan& a, const DotSpan& b) {
    return std::tie(a.file, a.begin, a.end) < std::tie(b.file, b.begin, b.end);
  });
  return spans;
}

}  // namespace quilvaron::tmpl::check
