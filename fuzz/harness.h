// Pieces shared by the fuzz targets: a failed property check, an output that stops after a
// fixed amount, the generation record templates are rendered against (fixed, or with random
// key fields), and a template set with the program's functions, whose calls stop after a
// fixed amount of work.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "template/api_bridge.h"
#include "template/exec/exec.h"
#include "template/value/func.h"
#include "template/set.h"
#include "tools/main/config.h"
#include "template/generator/functions.h"

// The targets drive the generator's record and functions as the program does.
using namespace qvgen;

namespace fuzz {

// Ends the run as a finding: libFuzzer saves the input that got here.
[[noreturn]] inline void fail(std::string_view what, std::string_view detail = {}) {
  std::fprintf(stderr, "\nproperty failed: %.*s\n", int(what.size()), what.data());
  if (!detail.empty()) std::fprintf(stderr, "%.*s\n", int(detail.size()), detail.data());
  std::abort();
}

inline void check(bool ok, std::string_view what, std::string_view detail = {}) {
  if (!ok) fail(what, detail);
}

// Keeps what it is given up to kLimit bytes, then refuses every write, so that inputs that
// multiply their output end early with the write error.
class CappedOutput final : public quilvaron::tmpl::Output {
 public:
  std::string text;

 protected:
  bool sink(std::string_view data) override {
    if (text.size() + data.size() <= kLimit) {
      text.append(data);
      return true;
    }
    error_ = "write capped: output limit reached";
    return false;
  }

 private:
  static constexpr size_t kLimit = size_t(1) << 20;
};

// A generation record with text fields, a field table, a key-field map holding every JSON
// shape and a never-filled key-field map.
inline const quilvaron::tmpl::Value& record() {
  static const quilvaron::tmpl::Value value = [] {
    auto property = [](const char* type, bool readonly = false) {
      auto s = std::make_unique<jsonschema::Schema>();
      s->Type = type;
      s->Readonly = readonly;
      return s;
    };
    jsonschema::Schema schema;
    schema.ID = "widget";
    schema.Properties.emplace();
    (*schema.Properties)["widgetname"] = property("string");
    (*schema.Properties)["port"] = property("integer");
    (*schema.Properties)["Port_Range"] = property("number");
    (*schema.Properties)["state"] = property("string", true);
    static const Config config = getConfigFromSchema(
        "net", schema,
        R"({"widgetname":"w1","port":80,"zero":0,"t":true,"n":null,"f":-2.5e-3,)"
        R"("list":[1,"x",null,[2,[]]],"obj":{"k":"v","n":null,"o":{}}})",
        "", "widgetname");
    return quilvaron::detail::ValueAccess::in(configValue(config));
  }();
  return value;
}

// A generation record like record(), but with key-field maps of random JSON drawn from seed
// (the same seed, the same record): keys from a few names, values of every JSON kind nested a
// few levels, so that templates meet data of many shapes.
class RandomRecord {
 public:
  explicit RandomRecord(uint64_t seed) : state_(seed) {
    std::string keyFields = object(0);
    std::string bound = below(3) == 0 ? std::string() : object(1);
    value_ = configValue(makeConfig("net", "widget", {{"port", "Port"}, {"widgetname", "Widgetname"}}, keyFields,
                                    bound, "widgetname"));
  }
  const quilvaron::tmpl::Value& value() const { return quilvaron::detail::ValueAccess::in(value_); }

 private:
  uint64_t next() {  // splitmix64
    uint64_t z = (state_ += 0x9e3779b97f4a7c15);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
    z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
    return z ^ (z >> 31);
  }
  size_t below(size_t n) { return static_cast<size_t>(next() % n); }
  std::string object(int depth) {
    static const char* const keys[] = {"name", "port", "list", "obj", "n", "t", "zero", "x", "Name", "k"};
    std::string s = "{";
    for (size_t i = 0, n = below(depth == 0 ? 7 : 4); i < n; ++i)
      s += std::string(i ? "," : "") + "\"" + keys[below(std::size(keys))] + "\":" + json(depth + 1);
    return s + "}";
  }
  std::string json(int depth) {
    static const char* const scalars[] = {"null", "true", "false", "0", "80", "-2.5", "1e7", "\"\"", "\"w1\"", "\"%d\""};
    size_t kind = below(depth >= 3 ? 10 : 13);
    if (kind < 10) return scalars[kind];
    if (kind == 10) return object(depth);
    std::string s = "[";
    for (size_t i = 0, n = below(4); i < n; ++i) s += std::string(i ? "," : "") + json(depth + 1);
    return s + "]";
  }
  uint64_t state_;
  quilvaron::Value value_;
};

// Function calls made by the rendering under way; render() starts each rendering at zero.
inline size_t& callsThisRendering() {
  static size_t calls = 0;
  return calls;
}

// Puts every built-in and every function of the table back into the table behind a guard
// that fails the call ("error calling NAME: ...") once a rendering has made kCallLimit calls,
// or when the call returns a text longer than kResultLimit. A chain of calls can multiply a
// value (each `printf "%x"` doubles its argument) and recursion can call functions without
// end; the language allows both and ends them only with memory or the nesting bound, so the
// targets stop them early like the capped output, rather than running for minutes.
inline void limitFunctions(quilvaron::tmpl::FunctionTable& table) {
  constexpr size_t kResultLimit = size_t(64) << 10, kCallLimit = 1000000;
  std::vector<quilvaron::tmpl::Function> all = quilvaron::tmpl::builtinFunctions();
  for (const quilvaron::tmpl::Function& f : table.entries()) all.push_back(f);
  for (quilvaron::tmpl::Function& f : all) {
    f.impl = [call = std::move(f.impl)](std::span<const quilvaron::tmpl::Value> args, quilvaron::tmpl::Value& result, std::string& error) {
      if (++callsThisRendering() > kCallLimit) {
        error = "call limit reached";
        return false;
      }
      if (!call(args, result, error)) return false;
      if (result.is(quilvaron::tmpl::Type::Text) && result.str().size() > kResultLimit) {
        error = "result capped: text limit reached";
        return false;
      }
      return true;
    };
    table.add(std::move(f));
  }
}

// A set with the program's functions, all behind the guard above, holding the one file
// `name` parsed from text. Returns false (error set) when the text does not parse.
inline bool parseProgramSet(quilvaron::tmpl::Set& set, std::string_view name, std::string text, std::string& error) {
  quilvaron::tmpl::addGeneratorFunctions(set.functions());
  limitFunctions(set.functions());
  return set.parse(name, std::move(text), error);
}

// Calls f(child) for each child node of n.
template <class F>
void forEachChild(const quilvaron::tmpl::Node* n, F&& f) {
  using quilvaron::tmpl::NodeKind;
  auto each = [&](const auto& nodes) {
    for (const quilvaron::tmpl::Node* c : nodes) f(c);
  };
  switch (n->kind) {
    case NodeKind::List: return each(static_cast<const quilvaron::tmpl::ListNode*>(n)->nodes);
    case NodeKind::Action: return f(static_cast<const quilvaron::tmpl::ActionNode*>(n)->pipe);
    case NodeKind::If:
    case NodeKind::Range:
    case NodeKind::With: {
      auto* b = static_cast<const quilvaron::tmpl::BranchNode*>(n);
      f(b->pipe);
      f(b->list);
      if (b->elseList) f(b->elseList);
      return;
    }
    case NodeKind::Template:
      if (auto* p = static_cast<const quilvaron::tmpl::TemplateNode*>(n)->pipe) f(p);
      return;
    case NodeKind::Pipe: return each(static_cast<const quilvaron::tmpl::PipeNode*>(n)->cmds);
    case NodeKind::Command: return each(static_cast<const quilvaron::tmpl::CommandNode*>(n)->args);
    case NodeKind::Chain: return f(static_cast<const quilvaron::tmpl::ChainNode*>(n)->node);
    default: return;
  }
}

// A bound on the nodes a rendering visits, so that the targets skip texts that only nest
// loops and calls deep enough to take minutes (the language allows that; it is no fault). A
// range body counts ten times (no collection of the record is longer), a template call as
// its callee's body; a call back into a template being counted counts once, since such
// recursion ends with the data or at the nesting bound.
class RenderCost {
 public:
  explicit RenderCost(const quilvaron::tmpl::Set& set) : set_(set) {}

  double of(std::string_view name) {
    std::string key(name);
    if (auto it = done_.find(key); it != done_.end()) return it->second;
    const quilvaron::tmpl::Template* t = set_.lookup(name);
    if (!t || !t->root || !active_.insert(key).second) return 1;
    double c = node(t->root);
    active_.erase(key);
    return done_[key] = c;
  }

 private:
  static constexpr double kLoop = 10, kCap = 1e12;

  double node(const quilvaron::tmpl::Node* n) {
    double c = 1;
    if (n->kind == quilvaron::tmpl::NodeKind::Template) c += of(static_cast<const quilvaron::tmpl::TemplateNode*>(n)->name);
    bool loop = n->kind == quilvaron::tmpl::NodeKind::Range;
    forEachChild(n, [&](const quilvaron::tmpl::Node* child) {
      double k = node(child);
      c += loop && child == static_cast<const quilvaron::tmpl::BranchNode*>(n)->list ? kLoop * k : k;
    });
    return c < kCap ? c : kCap;
  }

  const quilvaron::tmpl::Set& set_;
  std::map<std::string, double> done_;
  std::set<std::string> active_;
};

inline bool cheapToRender(const quilvaron::tmpl::Set& set, std::string_view name) {
  return RenderCost(set).of(name) <= 1e6;
}

// s with every run of nine or more lower-case hexadecimal digits replaced by "#": the verb p
// prints the address of a list or map, and a list made while rendering (slice) lands at a
// new address each time.
inline std::string withoutAddresses(std::string_view s) {
  auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
  std::string out;
  for (size_t i = 0; i < s.size();) {
    size_t j = i;
    while (j < s.size() && hex(s[j])) ++j;
    if (j - i >= 9) {
      out += '#';
    } else {
      out.append(s.substr(i, j - i));
      if (j < s.size()) out += s[j++];
    }
    i = j;
  }
  return out;
}

// Renders template `name` of the set against the record. The result is the output and, after
// a failure, the report (both without addresses); true on success.
struct Rendering {
  bool ok = false;
  std::string output;
  std::string error;
};

inline Rendering render(const quilvaron::tmpl::Set& set, std::string_view name) {
  Rendering r;
  CappedOutput out;
  callsThisRendering() = 0;
  r.ok = quilvaron::tmpl::execute(set, name, out, record(), r.error);
  out.flush();
  if (r.ok) {
    check(r.error.empty(), "success with a report", r.error);
  } else {
    check(r.error.rfind("template: ", 0) == 0 || r.error == out.error(), "report of an unknown form", r.error);
  }
  // Output and report as compared between renderings.
  r.output = withoutAddresses(out.text);
  r.error = withoutAddresses(r.error);
  return r;
}

}  // namespace fuzz
