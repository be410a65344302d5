// Kind guards: what the condition of an if or with lets its branches assume of a value.
//
// Contract: impliedTests reads a condition (the pipeline of an if or with) and lists the kind
// tests that hold whenever the condition is true (positive) or false: truth of a value (`if
// X`, `with X`), `isInt X`, `isPresent X`, the %T name of X compared with text constants (`eq
// (printf "%T" X) "text"`, also through a variable declared as `$t := printf "%T" X`), their
// negations with `not` and `ne`, every argument of a true `and` and of a false `or`. A test
// names the value by its node (dot, a field chain or a variable chain); what it is not sure of
// it leaves out, so a branch is never judged with fewer kinds than it can see. narrowed gives
// a shape with the kinds a test leaves (a slot's content narrowed alike); the result is none
// when the test excludes every kind the shape has. Bounded: conditions nest at most
// kMaxGuardDepth deep and give at most kMaxTests tests.
#pragma once
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "template/check/shape.h"
#include "template/syntax/tree.h"

namespace quilvaron::tmpl::check {

struct KindTest {
  enum class What : uint8_t { Truth, IsInt, IsPresent, TypeName };
  What what = What::Truth;
  bool holds = true;                   // the branch sees the test true (else false)
  const Node* target = nullptr;        // dot, a field node or a variable node
  std::vector<std::string_view> names;  // TypeName: the %T names compared with
};

inline constexpr size_t kMaxGuardDepth = 16;
inline constexpr size_t kMaxTests = 16;

// For a variable node, the value whose %T name it holds (`$t := printf "%T" X` gives X), or
// null when it holds no such name.
using TypeNameOf = std::function<const Node*(const VariableNode*)>;

std::vector<KindTest> impliedTests(const PipeNode* condition, bool positive, const TypeNameOf& typeNameOf);

// The node X when the pipeline is exactly `printf "%T" X` for a dot, field or variable X.
const Node* typeNameTarget(const PipeNode* p);

Shape narrowed(const Shape& s, const KindTest& test);

}  // namespace quilvaron::tmpl::check
