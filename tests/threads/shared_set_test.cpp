// One parsed set rendering on eight threads at once with one shared data value (records,
// JSON maps and lists, texts), every output compared with the single-thread one; values
// made on one thread and dropped on another; runOnEngineStack called from many threads.
// Built twice: in the test suite, and with ThreadSanitizer by tests/tsan/run.sh, where any
// race report fails the run. The threads record mismatches in counters, checked afterwards
// on the main thread.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "quilvaron/template.h"

#if defined(__SANITIZE_THREAD__)
#define QV_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QV_THREAD_SANITIZER 1
#endif
#endif

namespace {

using quilvaron::Error;
using quilvaron::Param;
using quilvaron::RecordType;
using quilvaron::TemplateSet;
using quilvaron::Value;

constexpr int kThreads = 8;
constexpr int kRounds = 60;

const char kPage[] = R"({{define "item"}}[{{.name}} {{printf "%05.1f" .weight}} {{len .tags}}]{{end -}}
{{.Title}} by {{.Owner.name}} ({{.Owner.age}}), {{len .Items}} items
{{range $i, $e := .Items}}{{$i}}: {{template "item" $e}}{{if $e.tags}} tags{{range $e.tags}} {{.}}{{end}}{{end}}
{{end -}}
{{with .Owner}}{{.name | printf "%q"}} {{index . "age"}} {{.missing}}{{end}}
{{slice .Title 1 4}} {{index .Items 1 | printf "%v"}} {{upper .Title}} {{join .Words}}
{{range $k, $v := .Counts}}{{$k}}={{$v}};{{end}} {{.Items}}
)";

TemplateSet parsedSet() {
  TemplateSet set("shared");
  // Functions hold no state of their own, or state safe to share; each returns a fresh value
  // that the rendering thread counts and drops.
  set.addFunction("upper", {Param::Text}, [](std::span<const Value> args, Value& result, std::string&) {
    std::string s(args[0].asText());
    for (char& c : s)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    result = Value::text(s);
    return true;
  });
  set.addFunction("join", {Param::JsonList}, [](std::span<const Value> args, Value& result, std::string&) {
    std::string s;
    for (size_t i = 0; i < args[0].size(); ++i) {
      s += args[0].at(i).asText();
      s += '+';
    }
    result = Value::text(s);
    return true;
  });
  Error error;
  EXPECT_TRUE(set.parse("page", kPage, error)) << error.text;
  return set;
}

Value sharedData() {
  static const RecordType page("Page", {"Title", "Owner", "Items", "Words", "Counts"});
  Value owner;
  EXPECT_EQ(quilvaron::decodeJson(R"({"name": "Ann \"the\" owner", "age": 41})", owner), "");
  std::vector<Value> items;
  for (int i = 0; i < 6; ++i) {
    std::vector<Value> tags;
    for (int t = 0; t < i % 3; ++t) tags.push_back(Value::text(std::to_string(i * 10 + t)));
    items.push_back(Value::jsonMap({{"name", Value::text(std::to_string(i))},
                                    {"weight", Value::number(i * 2.5)},
                                    {"tags", Value::jsonList(std::move(tags))}}));
  }
  Value list = Value::jsonList(std::move(items));
  return Value::record(page, {Value::text("Shared output"), owner, list.window(0, 5),
                              Value::jsonList({Value::text("a"), Value::text("b")}),
                              Value::textMap({{"x", "1"}, {"y", "2"}})});
}

TEST(SharedSet, RendersOnEightThreadsAsOnOne) {
  const TemplateSet set = parsedSet();
  const Value data = sharedData();
  std::string want;
  Error error;
  ASSERT_TRUE(set.execute("page", data, want, error)) << error.text;
  ASSERT_NE(want.find("Ann \\\"the\\\" owner"), std::string::npos) << want;

  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&set, &data, &want, &wrong] {
      for (int r = 0; r < kRounds; ++r) {
        // A copy of its own on every other round: counted copies of shared content.
        Value mine = r % 2 ? data : Value(data);
        std::string out;
        Error e;
        if (!set.execute("page", mine, out, e) || out != want) ++wrong;
        // And one on other threads' lines: the undefined template fails alike everywhere.
        if (set.execute("absent", data, out, e) || e.stage != Error::Stage::Lookup) ++wrong;
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(SharedSet, ValuesMadeOnOneThreadDieOnAnother) {
  // Makers build values that share pieces of one common value and hand them over; takers read
  // and drop them, so the last reference to a piece goes away on any thread.
  const Value common = sharedData();
  std::mutex m;
  std::vector<Value> handed;
  std::atomic<int> wrong{0};
  std::atomic<int> makersLeft{kThreads / 2};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads / 2; ++t)
    threads.emplace_back([&, t] {
      for (int r = 0; r < 200; ++r) {
        Value v = Value::jsonList({common.field("Owner"), Value::text(std::to_string(t)),
                                   common.field("Items").at(static_cast<size_t>(r % 5))});
        std::lock_guard lock(m);
        handed.push_back(std::move(v));
      }
      --makersLeft;
    });
  for (int t = 0; t < kThreads / 2; ++t)
    threads.emplace_back([&] {
      for (;;) {
        Value v;
        {
          std::lock_guard lock(m);
          if (!handed.empty()) {
            v = std::move(handed.back());
            handed.pop_back();
          } else if (makersLeft == 0) {
            return;
          }
        }
        if (!v.isAbsent() && (v.size() != 3 || v.at(0).get("age").asDouble() != 41)) ++wrong;
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(common.field("Owner").get("age").asDouble(), 41);
}

TEST(SharedSet, EngineStackFromManyThreads) {
  // Each caller gets a deep-stack thread of its own (none waits for another's work), and a
  // thread is reused once its caller is done.
  const TemplateSet set = parsedSet();
  const Value data = sharedData();
  std::string want;
  Error error;
  ASSERT_TRUE(set.execute("page", data, want, error));
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int r = 0; r < 10; ++r) {
        int status = quilvaron::runOnEngineStack([&] {
          std::string out;
          Error e;
          return set.execute("page", data, out, e) && out == want ? 3 : 1;
        });
        if (status != 3) ++wrong;
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_THROW(quilvaron::runOnEngineStack([]() -> int { throw std::runtime_error("from the worker"); }),
               std::runtime_error);
}

TEST(SharedSet, EngineStackInAForkedChild) {
  // The threads the parent keeps are not in a forked child: a call there starts its own
  // instead of waiting for one that does not exist (the alarm ends a child that waits).
#ifdef QV_THREAD_SANITIZER
  GTEST_SKIP() << "ThreadSanitizer does not support starting threads after a fork";
#else
  ASSERT_EQ(quilvaron::runOnEngineStack([] { return 5; }), 5);  // leaves a thread idle
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    alarm(10);
    _exit(quilvaron::runOnEngineStack([] { return 6; }) == 6 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
#endif
}

}  // namespace
