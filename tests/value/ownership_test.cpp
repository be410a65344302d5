// Who keeps a value's content alive. Each case lets go of the last other holder of a
// container while a value still points into it, then reads the value: with a count missing
// the read touches freed memory, which the address sanitizer build reports.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "quilvaron/template.h"
#include "template/api_bridge.h"
#include "template/value/json_data.h"
#include "template/value/value.h"
#include "tests/values.h"

using namespace quilvaron::tmpl;
using namespace testvalues;

namespace {

const std::string kLong(64, 'x');  // long enough to live on the heap

Value recordOf(std::vector<Value> fields) {
  static const RecordType type{"R", {"A", "B"}};
  auto* r = new RecordObject;
  r->type = &type;
  r->fields = std::move(fields);
  return Value::record(r);
}

TEST(Ownership, AssignmentFromInsideTheOldContent) {
  // Each value holds the only count of a container, then takes one of that container's own
  // members: the member must be read, and counted, before the container is let go.
  {
    Value v = recordOf({Value::text(kLong), I(1)});
    v = v.recordObj()->fields[0];  // copy
    EXPECT_EQ(v.str(), kLong);
  }
  {
    Value v = recordOf({Value::text(kLong), I(1)});
    v = std::move(const_cast<Value&>(v.recordObj()->fields[0]));  // move
    EXPECT_EQ(v.str(), kLong);
  }
  {
    Value v = jlist({jlist({Value::text(kLong)})});
    v = Value::of(v.listCells()[0], v.owner());
    ASSERT_TRUE(v.is(Type::JsonList));
    EXPECT_EQ(Value::of(v.listCells()[0], v.owner()).str(), kLong);
  }
  {
    Value v = jlist({jlist({Value::text(kLong)}), I(2)});
    v.becomeView(v.listCells()[0], v.owner());  // a counted value stays counted
    ASSERT_TRUE(v.is(Type::JsonList));
    EXPECT_EQ(Value::of(v.listCells()[0], v.owner()).str(), kLong);
  }
  {
    // A boxed member whose content has an owner of its own.
    Value v = jlist({recordOf({Value::text(kLong), I(1)})});
    v.becomeView(v.listCells()[0], v.owner());
    ASSERT_TRUE(v.is(Type::Record));
    EXPECT_EQ(v.recordObj()->fields[0].str(), kLong);
  }
  {
    Value v = Value::text(kLong);
    Value& same = v;  // self-assignment, through another name
    v = same;
    v = std::move(same);
    EXPECT_EQ(v.str(), kLong);
  }
}

TEST(Ownership, MovedFromIsAbsent) {
  Value a = Value::text(kLong);
  Value b = std::move(a);
  EXPECT_TRUE(a.isAbsent());
  EXPECT_EQ(a.owner(), nullptr);
  Value c;
  c = std::move(b);
  EXPECT_TRUE(b.isAbsent());
  EXPECT_EQ(c.str(), kLong);
}

TEST(Ownership, ViewsThatLeaveTheirPlaceCount) {
  // Each way a view can leave the place it was made in, each on a container of its own, which
  // is let go at once: what was kept must still read.
  auto container = [] { return jlist({Value::text(kLong), jmap({{"k", Value::text(kLong)}})}); };
  std::vector<Value> kept;
  {
    Value list = container();
    kept.push_back(Value::view(list.listCells()[0], list.owner()));  // moved in
  }
  {
    Value list = container();
    Value view = Value::view(list.listCells()[1], list.owner());
    kept.push_back(std::move(view));  // moved in by name
  }
  {
    Value list = container();
    Value view = Value::view(list.listCells()[1], list.owner());
    kept.push_back(view);  // copied in
  }
  {
    Value list = container();
    Value assigned;
    assigned = Value::view(list.listCells()[0], list.owner());  // move-assigned
    kept.push_back(assigned);
  }
  kept.reserve(kept.capacity() * 4);  // the vector moves its values once more
  EXPECT_EQ(kept[0].str(), kLong);
  EXPECT_EQ(kept[1].mapSlot("k").open().str(), kLong);
  EXPECT_EQ(kept[2].mapSlot("k").open().str(), kLong);
  EXPECT_EQ(kept[3].str(), kLong);
}

TEST(Ownership, DecodedDocumentsOutlivedByTheirMembers) {
  for (bool borrow : {false, true}) {
    SCOPED_TRACE(borrow ? "texts borrowed from a kept buffer" : "texts copied");
    quilvaron::Value member, list;
    {
      auto text = std::make_shared<std::string>(R"({"a":{"b":")" + kLong + R"("},"l":[")" + kLong + R"("]})");
      quilvaron::Value doc;
      quilvaron::JsonError error;
      bool ok = borrow ? quilvaron::decodeJson(*text, text, doc, error) : quilvaron::decodeJson(*text, doc, error);
      ASSERT_TRUE(ok) << error.message;
      member = doc.get("a");
      list = doc.get("l");
    }
    EXPECT_EQ(member.get("b").format(), kLong);
    EXPECT_EQ(list.format(), "[" + kLong + "]");
  }
}

TEST(Ownership, BorrowedTextsKeptByTheirContainers) {
  // A text without an owner put into a container whose bytes are then freed: the container
  // must hold bytes of its own.
  using Public = quilvaron::Value;
  using quilvaron::detail::ValueAccess;
  struct Case {
    const char* what;
    std::function<Value(const Value& borrowed)> build;
    std::function<std::string_view(const Value& built)> read;
  };
  const Case cases[] = {
      {"list", [](const Value& t) { return jlist({I(1), t}); },
       [](const Value& l) { return Value::of(l.listCells()[1], l.owner()).str(); }},
      {"map", [](const Value& t) { return jmap({{"k", t}}); }, [](const Value& m) { return m.mapSlot("k").open().str(); }},
      {"list in a map", [](const Value& t) { return jmap({{"k", jlist({t})}}); },
       [](const Value& m) {
         Value l = m.mapSlot("k").open();
         return Value::of(l.listCells()[0], l.owner()).str();
       }},
      {"public list", [](const Value& t) { return ValueAccess::in(Public::jsonList({ValueAccess::out(t)})); },
       [](const Value& l) { return Value::of(l.listCells()[0], l.owner()).str(); }},
      {"public map", [](const Value& t) { return ValueAccess::in(Public::jsonMap({{"k", ValueAccess::out(t)}})); },
       [](const Value& m) { return m.mapSlot("k").open().str(); }},
      {"public record",
       [](const Value& t) {
         quilvaron::RecordType type("R", {"A"});
         return ValueAccess::in(Public::record(type, {ValueAccess::out(t)}));
       },
       [](const Value& r) { return r.recordObj()->fields[0].str(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto source = std::make_unique<std::string>(kLong);
    Value built = c.build(Value::textView(*source));
    source.reset();
    EXPECT_EQ(c.read(built), kLong);
  }
}

TEST(Ownership, FunctionsKeepTemplateConstantsPastTheSet) {
  // A function that keeps what it is given (a constant of the template, a slice of one) in a
  // list of its own, read after the set that parsed the constant is gone.
  quilvaron::Value kept;
  {
    quilvaron::TemplateSet set("t");
    set.addFunction("keep", {quilvaron::Param::Any, quilvaron::Param::Any},
                    [&kept](std::span<const quilvaron::Value> args, quilvaron::Value& result, std::string&) {
                      kept = quilvaron::Value::jsonList({args[0], args[1]});
                      result = quilvaron::Value::text("");
                      return true;
                    });
    quilvaron::Error error;
    std::string out;
    ASSERT_TRUE(set.parse("t", "{{keep \"" + kLong + "\" (slice \"" + kLong + "\" 1)}}", error)) << error.text;
    ASSERT_TRUE(set.execute("t", quilvaron::Value(), out, error)) << error.text;
  }
  EXPECT_EQ(kept.at(0).asText(), kLong);
  EXPECT_EQ(kept.at(1).asText(), kLong.substr(1));
}

TEST(Ownership, ValuesDroppedOnOtherThreads) {
  // Copies made and dropped on several threads at once; the last one, wherever it is, frees.
  Value shared = jlist({Value::text(kLong), jmap({{"k", Value::text(kLong)}})});
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([copy = shared] {
      for (int i = 0; i < 1000; ++i) {
        Value elem = Value::of(copy.listCells()[1], copy.owner());
        Value moved = std::move(elem);
        EXPECT_EQ(moved.mapSlot("k").open().str(), kLong);
      }
    });
  shared = Value();
  for (auto& t : threads) t.join();
}

}  // namespace
