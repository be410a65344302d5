// Data nested far deeper than a small thread stack holds frames for: decoded, described,
// printed, rendered and destroyed on 1 MiB and 256 KiB thread stacks without a crash.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "quilvaron/template.h"
#include "tests/api/render_text.h"
#include "tests/big_stack.h"

namespace {

using quilvaron::DataShape;
using quilvaron::Value;

const size_t kStacks[] = {size_t(1) << 20, size_t(256) << 10};

std::string repeat(std::string_view s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

// "check@column" of each finding for the template with data of the shape.
std::string findings(const std::string& text, const DataShape& shape) {
  quilvaron::TemplateSet set;
  quilvaron::Error error;
  if (!set.parse("t.tmpl", text, error)) return "parse: " + error.text;
  quilvaron::CheckOptions options;
  options.entries = {"t.tmpl"};
  options.data = shape;
  std::string out;
  for (const quilvaron::Finding& f : quilvaron::check(set, options)) out += f.check + "@" + std::to_string(f.column) + " ";
  return out;
}

// A document as deep as the JSON reader allows decodes, prints (as a value and through a
// template) and is described, its shallow parts as they are.
TEST(DeepData, DocumentsAsDeepAsTheReaderAllows) {
  const int n = 9997;  // with the outer map and the innermost list: 9999 levels
  const std::string text = R"({"n": 1, "deep": )" + repeat("[", n) + "[true]" + repeat("]", n) + "}";
  const std::string printed = "map[deep:" + repeat("[", n) + "[true]" + repeat("]", n) + " n:1]";
  for (size_t stack : kStacks) {
    onBigStack(
        [&] {
          Value doc;
          ASSERT_EQ(quilvaron::decodeJson(text, doc), "");
          EXPECT_EQ(doc.format(), printed);
          EXPECT_EQ(testing_support::renderText("{{.}}", doc), printed);
          DataShape shape = DataShape::sample(doc);
          EXPECT_EQ(findings("{{.n.x}}{{.deep.x}}{{.deep}}", shape), "no-fields@5 no-fields@16 ");
        },
        stack);
  }
}

// Lists, maps and records a program nests, far deeper than the stack would hold a frame per
// level for, print, render, are described and are let go. (Each list and map a program
// builds has a store of its own, some kilobytes: records nest deeper at the same cost.)
TEST(DeepData, BuiltValuesNestedDeep) {
  const int n = 5000, records = 100000;
  quilvaron::RecordType type("R", {"X"});
  for (size_t stack : kStacks) {
    onBigStack(
        [&] {
          Value list = Value::jsonList({}), map = Value::jsonMap({}), record = Value::integer(1);
          for (int i = 0; i < n; ++i) {
            list = Value::jsonList({list});
            map = Value::jsonMap({{"a", map}});
          }
          for (int i = 0; i < records; ++i) record = Value::record(type, {record});
          const std::string lists = repeat("[", n + 1) + repeat("]", n + 1);
          EXPECT_EQ(list.format(), lists);
          EXPECT_EQ(testing_support::renderText("{{.}}", list), lists);
          EXPECT_EQ(map.format(), repeat("map[a:", n) + "map[]" + repeat("]", n));
          EXPECT_EQ(testing_support::renderText("{{printf \"%+v\" .}}", record),
                    repeat("{X:", records) + "1" + repeat("}", records));
          DataShape shape = DataShape::sample(record);
        },
        stack);
  }
}

// Below its deepest described level a sampled value's parts are unknown: a fault there is
// not reported, while the same fault nearer the top is.
TEST(DeepData, SampledShapesEndAtTheirDepthLimit) {
  for (int depth : {10, 1000}) {
    Value v = Value::text("leaf");
    for (int i = 0; i < depth; ++i) v = Value::jsonMap({{"k", v}});
    const std::string text = "{{." + repeat("k.", depth) + "x}}";
    EXPECT_EQ(findings(text, DataShape::sample(v)), depth == 10 ? "no-fields@5 " : "")
        << depth;
  }
}

}  // namespace
