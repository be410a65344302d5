// The checker held against the renderer: a template is checked against the shape of the fuzz
// record and rendered with the record itself, and the two must agree on the actions of the
// template's top level, whose execution the rendering shows.
//
//  - No false error: an error the checker reports on a top-level action that the rendering
//    executed without failure (and, for the printf checks, without any marker in the output)
//    is wrong.
//  - No miss: when the rendering fails in a top-level action with a failure of a class the
//    checker claims to find, the checker must report an error on that action. Templates that
//    assign variables with "=" are left out of this half (their variables may hold anything),
//    and so are failures that depend on values rather than kinds (an index out of range).
//
// checkOracle() returns what went wrong, empty when the two agree or the case says nothing.
#pragma once
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/harness.h"
#include "template/check/check.h"
#include "template/check/parts.h"

namespace fuzz {

// The failures the checker claims to find whenever the kinds decide them.
inline bool claimedFailure(std::string_view message) {
  static const char* const classes[] = {
      "can't evaluate field ", "nil pointer evaluating ", "has arguments but cannot be invoked",
      "is not a method but has arguments", "can't give argument to non-function", "nil is not a command",
      "overflows int", "wrong number of args for ", "wrong type for value;", "invalid value; expected",
      "cannot assign nil to ", "expected bool; found", "expected string; found", "expected integer; found",
      "expected unsigned integer; found", "expected float; found", "expected complex; found", "can't handle ",
      "range can't iterate over", "error calling len: ", "error calling call: ", "error calling slice: too many",
      "error calling slice: slice of untyped nil", "error calling slice: can't slice", "error calling slice: cannot 3-index",
      "error calling index: index of untyped nil", "error calling index: can't index item",
      "error calling index: cannot index slice/array with", "error calling index: value ",
      "error calling index: index of nil pointer"};
  for (const char* c : classes)
    if (message.find(c) != std::string_view::npos) return true;
  if (message.find("template ") == 0 && message.find(" not defined") != std::string_view::npos) return true;
  for (const char* cmp : {"eq", "ne", "lt", "le", "gt", "ge"})
    if (message.find(std::string("error calling ") + cmp + ": ") == 0) return true;
  return false;
}

inline quilvaron::tmpl::check::Options oracleOptions(std::string_view entry) {
  quilvaron::tmpl::check::Options o;
  o.entries = {std::string(entry)};
  o.data = quilvaron::tmpl::check::shapeOfValue(record());
  for (const char* f : {"title", "lower"}) o.results[f] = quilvaron::tmpl::check::Shape::of(quilvaron::tmpl::check::bit(quilvaron::tmpl::Type::Text));
  for (const char* f : {"neq", "isInt", "isPresent"})
    o.results[f] = quilvaron::tmpl::check::Shape::of(quilvaron::tmpl::check::bit(quilvaron::tmpl::Type::Bool));
  return o;
}

// The offset of LINE:COLUMN in text (both as execution reports count them).
inline size_t offsetOf(std::string_view text, size_t line, long column) {
  size_t at = 0;
  for (size_t l = 1; l < line && at < text.size(); ++l) {
    size_t nl = text.find('\n', at);
    if (nl == std::string_view::npos) return text.size();
    at = nl + 1;
  }
  return at + static_cast<size_t>(column < 0 ? 0 : column);
}

struct OracleRun {
  std::vector<quilvaron::tmpl::check::Finding> findings;
  bool rendered = false;   // a rendering that says something: success or an engine failure
  bool ok = false;
  std::string report;      // the failure's report
  bool matched = false;    // the failure was of a class the checker finds, and it was found
};

inline std::string checkOracle(std::string_view text, OracleRun* seen = nullptr) {
  const std::string name = "resource.tmpl";
  quilvaron::tmpl::Set checked, rendered;
  std::string error;
  quilvaron::tmpl::addGeneratorFunctions(checked.functions());
  if (!checked.parse(name, std::string(text), error)) return "";
  if (!parseProgramSet(rendered, name, std::string(text), error)) return "the two parses differ";
  std::vector<quilvaron::tmpl::check::Finding> findings = quilvaron::tmpl::check::checkSet(checked, oracleOptions(name));
  if (!cheapToRender(rendered, name)) return "";

  CappedOutput out;
  callsThisRendering() = 0;
  quilvaron::tmpl::ReportParts parts;
  std::string report;
  bool ok = quilvaron::tmpl::execute(rendered, name, out, record(), report, &parts);
  out.flush();
  if (seen) *seen = {findings, true, ok, report};
  // Limits of the harness, not of the template: nothing to compare.
  if (!ok && (report == out.error() || report.find("call limit reached") != std::string::npos ||
              report.find("result capped") != std::string::npos ||
              report.find("exceeded maximum template depth") != std::string::npos ||
              report.find("nesting too deep") != std::string::npos)) {
    if (seen) seen->rendered = false;
    return "";
  }

  const quilvaron::tmpl::Template* t = checked.lookup(name);
  if (!t || !t->root) return "";
  // The part of each top-level node that runs whenever the node is reached: an action or a
  // template call whole, the pipeline of if, with and range; from its first offset to the
  // last node it holds (a define between two top-level nodes is not part of either).
  struct Span {
    size_t from, to;  // both included
  };
  auto spanOf = [](const quilvaron::tmpl::Node* n) {
    Span s{n->pos, n->pos};
    quilvaron::tmpl::check::forEachNode(n, [&s](const quilvaron::tmpl::Node* m) {
      s.from = std::min<size_t>(s.from, m->pos);
      s.to = std::max<size_t>(s.to, m->pos);
    });
    return s;
  };
  std::vector<Span> spans;
  for (const quilvaron::tmpl::Node* n : t->root->nodes) {
    switch (n->kind) {
      case quilvaron::tmpl::NodeKind::Action:
      case quilvaron::tmpl::NodeKind::Template: spans.push_back(spanOf(n)); break;
      case quilvaron::tmpl::NodeKind::If:
      case quilvaron::tmpl::NodeKind::With:
      case quilvaron::tmpl::NodeKind::Range: spans.push_back(spanOf(static_cast<const quilvaron::tmpl::BranchNode*>(n)->pipe)); break;
      default: break;
    }
  }
  size_t failedAt = SIZE_MAX;
  if (!ok && parts.line && parts.name == name && parts.file == name)
    failedAt = offsetOf(text, parts.line, parts.column);
  else if (!ok)
    return "";  // failed inside another template: which top-level node led there is not known
  bool markers = out.text.find("%!") != std::string::npos;

  for (const quilvaron::tmpl::check::Finding& f : findings) {
    if (!f.error || f.file != name) continue;
    for (const Span& s : spans) {
      if (f.offset < s.from || f.offset > s.to) continue;
      bool executed = ok || s.to < failedAt;
      if (!executed) continue;
      if (f.check.rfind("printf-", 0) == 0 && markers) continue;
      return "error reported at an action that rendered cleanly: " + f.check + " at " + std::to_string(f.line) + ":" +
             std::to_string(f.column) + ": " + f.message;
    }
  }

  if (ok || !claimedFailure(parts.message)) return "";
  bool unsure = false;
  quilvaron::tmpl::check::forEachNode(t->root, [&unsure, failedAt](const quilvaron::tmpl::Node* n) {
    if (n->kind == quilvaron::tmpl::NodeKind::Pipe && static_cast<const quilvaron::tmpl::PipeNode*>(n)->isAssign) unsure = true;
    // eq stops at the first equal value: whether it reaches a third one depends on values.
    if (n->kind == quilvaron::tmpl::NodeKind::Command && n->pos == failedAt) {
      const auto& args = static_cast<const quilvaron::tmpl::CommandNode*>(n)->args;
      if (args.size() > 3 && args[0]->kind == quilvaron::tmpl::NodeKind::Identifier &&
          static_cast<const quilvaron::tmpl::IdentifierNode*>(args[0])->name == "eq")
        unsure = true;
    }
  });
  if (unsure) return "";
  for (const Span& s : spans) {
    if (failedAt < s.from || failedAt > s.to) continue;
    for (const quilvaron::tmpl::check::Finding& f : findings)
      if (f.error && f.file == name && f.offset >= s.from && f.offset <= s.to) {
        if (seen) seen->matched = true;
        return "";
      }
    return "the rendering failed where the checker found nothing: " + report;
  }
  return "";
}

}  // namespace fuzz
