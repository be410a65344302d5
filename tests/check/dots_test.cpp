// What dot is where: the spans check() gives beside its findings, read at the places an
// editor completes .Name (the shortest span holding the offset tells dot there).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <quilvaron/template.h>

namespace {

using quilvaron::DotSpan;
using quilvaron::Value;

// The data: a record R with a text A, a JSON map M of known keys and a list L of maps.
quilvaron::DataShape data() {
  static const quilvaron::RecordType type("R", {"A", "M", "L"});
  Value m = Value::jsonMap({{"k", "v"}, {"n", 1.0}});
  Value l = Value::jsonList({Value::jsonMap({{"x", 1.0}, {"y", true}})});
  return quilvaron::DataShape::sample(Value::record(type, {Value::text("a"), m, l}));
}

// The span that tells dot at the "@" of text, checked with shape as the file's dot.
const DotSpan* dotAt(std::string text, const quilvaron::DataShape& shape, std::vector<DotSpan>& spans) {
  const size_t at = text.find('@');
  text.erase(at, 1);
  quilvaron::TemplateSet set;
  quilvaron::Error error;
  if (!set.parse("t", text, error)) return nullptr;
  quilvaron::CheckOptions options;
  options.entries = {"t"};
  options.data = shape;
  quilvaron::check(set, options, spans);
  const DotSpan* best = nullptr;
  for (const DotSpan& s : spans)
    if (s.file == "t" && s.begin <= at && at <= s.end && (!best || s.end - s.begin < best->end - best->begin)) best = &s;
  return best;
}

std::string namesOf(const DotSpan& s) {
  std::string out;
  for (const quilvaron::DotName& n : s.names) out += (out.empty() ? "" : " ") + n.name;
  return out;
}

TEST(DotSpans, TellTheNamesDotHasAtEachPlace) {
  struct Case {
    const char* text;
    const char* names;  // in order
    bool complete;
  };
  const Case cases[] = {
      {"{{.@}}", "A L M", true},
      {"{{with .A}}{{.@}}{{end}}", "", true},                     // text has no names
      {"{{with .A}}x{{end}}{{.@}}", "A L M", true},               // after the body's end
      {"{{with .A}}{{else}}{{.@}}{{end}}", "A L M", true},        // else keeps the outer dot
      {"{{with .M}}{{.@}}{{end}}", "k n", true},                  // a JSON map's known keys
      {"{{range .L}}{{.@}}{{end}}", "x y", true},                 // the element of a list
      {"{{range .L}}x{{else}}{{.@}}{{end}}", "A L M", true},
      {"{{if .A}}{{else if .M}}{{.@}}{{end}}{{.M}}", "A L M", true},
      {"{{with .M}}{{with .k}}{{end}}{{.@}}{{end}}", "k n", true},  // a nested body ended
      {"{{define \"d\"}}{{.@}}{{end}}{{template \"d\" .M}}", "k n", true},
      {"{{define \"d\"}}{{.@}}{{end}}{{template \"d\" .M}}{{template \"d\" .A}}", "k n", true},
      {"{{define \"d\"}}{{.@}}{{end}}", "", false},  // invoked by nothing: any dot
  };
  for (const Case& c : cases) {
    std::vector<DotSpan> spans;
    const DotSpan* s = dotAt(c.text, data(), spans);
    ASSERT_NE(s, nullptr) << c.text;
    EXPECT_EQ(namesOf(*s), c.names) << c.text;
    EXPECT_EQ(s->complete, c.complete) << c.text;
    EXPECT_EQ(s->anything, !c.complete) << c.text;  // here only dot of any kind lacks names
  }
}

TEST(DotSpans, NamesCarryTheirKindsAndRecordAndBodiesAreMarked) {
  std::vector<DotSpan> spans;
  const DotSpan* s = dotAt("{{define \"d\"}}{{with .A}}{{end}}@{{end}}{{template \"d\" .}}", data(), spans);
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->body);
  ASSERT_EQ(s->names.size(), 3u);
  EXPECT_EQ(s->names[0].kinds, "text");
  EXPECT_EQ(s->names[0].record, "R");
  // The map's keys belong to no record; a number in JSON data is a double.
  s = dotAt("{{with .M}}{{.@}}{{end}}", data(), spans);
  ASSERT_NE(s, nullptr);
  EXPECT_FALSE(s->body);
  ASSERT_EQ(s->names.size(), 2u);
  EXPECT_EQ(s->names[1].record, "");
  EXPECT_NE(s->names[1].kinds.find("double"), std::string::npos) << s->names[1].kinds;
  // A JSON map of unknown keys may have any name, yet it is no record.
  s = dotAt("{{.@}}", quilvaron::DataShape::of(quilvaron::Kind::JsonMap), spans);
  ASSERT_NE(s, nullptr);
  EXPECT_FALSE(s->complete);
  EXPECT_FALSE(s->anything);
  // Data of unknown shape: dot may have any name.
  s = dotAt("{{.@}}", quilvaron::DataShape::unknown(), spans);
  ASSERT_NE(s, nullptr);
  EXPECT_FALSE(s->complete);
  EXPECT_TRUE(s->anything);
  EXPECT_TRUE(s->names.empty());
}

}  // namespace
