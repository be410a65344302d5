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
#include <cstdlib>
#include <set>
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

// The part of each top-level node of t that runs whenever the node is reached: an action or
// a template call whole, the pipeline of if, with and range; from its first offset to the
// last node it holds (a define between two top-level nodes is not part of either).
struct Span {
  size_t from, to;  // both included
  bool holds(size_t offset) const { return offset >= from && offset <= to; }
};
// The span of n's part that runs whenever n is reached, for an action, a template call, if,
// with or range; false for other nodes.
inline bool spanOf(const quilvaron::tmpl::Node* n, Span& s) {
  switch (n->kind) {
    case quilvaron::tmpl::NodeKind::Action:
    case quilvaron::tmpl::NodeKind::Template: break;
    case quilvaron::tmpl::NodeKind::If:
    case quilvaron::tmpl::NodeKind::With:
    case quilvaron::tmpl::NodeKind::Range: n = static_cast<const quilvaron::tmpl::BranchNode*>(n)->pipe; break;
    default: return false;
  }
  s = {n->pos, n->pos};
  quilvaron::tmpl::check::forEachNode(n, [&s](const quilvaron::tmpl::Node* m) {
    s.from = std::min<size_t>(s.from, m->pos);
    s.to = std::max<size_t>(s.to, m->pos);
  });
  return true;
}
inline std::vector<Span> topLevelSpans(const quilvaron::tmpl::Template* t) {
  std::vector<Span> spans;
  Span s;
  for (const quilvaron::tmpl::Node* n : t->root->nodes)
    if (spanOf(n, s)) spans.push_back(s);
  return spans;
}
// Every such span in every template of the set.
inline std::vector<Span> allSpans(const quilvaron::tmpl::Set& set) {
  std::vector<Span> spans;
  set.forEachTemplate([&spans](const quilvaron::tmpl::Template& t) {
    if (!t.root) return;
    Span s;
    quilvaron::tmpl::check::forEachNode(t.root, [&](const quilvaron::tmpl::Node* n) {
      if (spanOf(n, s)) spans.push_back(s);
    });
  });
  return spans;
}

// Whether a pipeline under root assigns a variable with "=" (the checker takes such
// variables to hold anything, and finds nothing certain about them).
inline bool assigns(const quilvaron::tmpl::Node* root) {
  bool found = false;
  quilvaron::tmpl::check::forEachNode(root, [&found](const quilvaron::tmpl::Node* n) {
    if (n->kind == quilvaron::tmpl::NodeKind::Pipe && static_cast<const quilvaron::tmpl::PipeNode*>(n)->isAssign) found = true;
  });
  return found;
}

// Whether the command at offset under root is eq with more than two operands: eq stops at
// the first equal value, so whether it reaches a third one depends on values.
inline bool eqOfMany(const quilvaron::tmpl::Node* root, size_t offset) {
  bool found = false;
  quilvaron::tmpl::check::forEachNode(root, [&found, offset](const quilvaron::tmpl::Node* n) {
    if (n->kind != quilvaron::tmpl::NodeKind::Command || n->pos != offset) return;
    const auto& args = static_cast<const quilvaron::tmpl::CommandNode*>(n)->args;
    if (args.size() > 3 && args[0]->kind == quilvaron::tmpl::NodeKind::Identifier &&
        static_cast<const quilvaron::tmpl::IdentifierNode*>(args[0])->name == "eq")
      found = true;
  });
  return found;
}

// Whether a failure is a limit of the harness (or of the stack), not of the template: the
// capped output, the call and result limits, the nesting bounds.
inline bool harnessLimit(std::string_view report, const CappedOutput& out) {
  return report == out.error() || report.find("call limit reached") != std::string_view::npos ||
         report.find("result capped") != std::string_view::npos ||
         report.find("exceeded maximum template depth") != std::string_view::npos ||
         report.find("nesting too deep") != std::string_view::npos;
}

// Where a value may be one element of several or one operand of several: the range bodies
// of the set, the templates invoked from them (and from those, in turn), and whether and, or
// or index is used anywhere.
struct ValueChosen {
  std::vector<Span> bodies;
  std::set<std::string, std::less<>> invoked;
  bool anywhere = false;

  explicit ValueChosen(const quilvaron::tmpl::Set& set) {
    using namespace quilvaron::tmpl;
    std::vector<std::string> todo;
    set.forEachTemplate([&](const Template& t) {
      if (!t.root) return;
      check::forEachNode(t.root, [&](const Node* n) {
        if (n->kind == NodeKind::Identifier) {
          std::string_view f = static_cast<const IdentifierNode*>(n)->name;
          anywhere = anywhere || f == "and" || f == "or" || f == "index";
        }
        if (n->kind != NodeKind::Range) return;
        const ListNode* body = static_cast<const BranchNode*>(n)->list;
        Span s{body->pos, body->pos};
        check::forEachNode(body, [&](const Node* m) {
          s.from = std::min<size_t>(s.from, m->pos);
          s.to = std::max<size_t>(s.to, m->pos);
          if (m->kind == NodeKind::Template) todo.emplace_back(static_cast<const TemplateNode*>(m)->name);
        });
        bodies.push_back(s);
      });
    });
    while (!todo.empty()) {
      std::string name = std::move(todo.back());
      todo.pop_back();
      const Template* t = set.lookup(name);
      if (!invoked.insert(name).second || !t || !t->root) continue;
      check::forEachNode(t->root, [&](const Node* m) {
        if (m->kind == NodeKind::Template) todo.emplace_back(static_cast<const TemplateNode*>(m)->name);
      });
    }
  }
};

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
  if (!ok && harnessLimit(report, out)) {
    if (seen) seen->rendered = false;
    return "";
  }

  const quilvaron::tmpl::Template* t = checked.lookup(name);
  if (!t || !t->root) return "";
  std::vector<Span> spans = topLevelSpans(t);
  size_t failedAt = SIZE_MAX;
  if (!ok && parts.line && parts.name == name && parts.file == name)
    failedAt = offsetOf(text, parts.line, parts.column);
  else if (!ok)
    return "";  // failed inside another template: which top-level node led there is not known
  bool markers = out.text.find("%!") != std::string::npos;

  for (const quilvaron::tmpl::check::Finding& f : findings) {
    if (!f.error || f.file != name) continue;
    for (const Span& s : spans) {
      if (!s.holds(f.offset)) continue;
      bool executed = ok || s.to < failedAt;
      if (!executed) continue;
      if (f.check.rfind("printf-", 0) == 0 && markers) continue;
      return "error reported at an action that rendered cleanly: " + f.check + " at " + std::to_string(f.line) + ":" +
             std::to_string(f.column) + ": " + f.message;
    }
  }

  if (ok || !claimedFailure(parts.message)) return "";
  if (assigns(t->root) || eqOfMany(t->root, failedAt)) return "";
  for (const Span& s : spans) {
    if (!s.holds(failedAt)) continue;
    for (const quilvaron::tmpl::check::Finding& f : findings)
      if (f.error && f.file == name && s.holds(f.offset)) {
        if (seen) seen->matched = true;
        return "";
      }
    return "the rendering failed where the checker found nothing: " + report;
  }
  return "";
}

// ---- with real data ----
//
// The template is rendered with a random generation record (RandomRecord) by execute() and by
// executeAll(), and checked against the shape of that very record (what DataShape::sample
// gives).
//
//  - engine: executeAll() against execute(). Where execute() succeeds, executeAll() writes
//    the same and meets no failure; where execute() fails, executeAll() wrote the same before
//    the failure and its first failure is execute()'s, in every piece.
//  - checker: every failure and marker executeAll() meets that the checker claims to find is
//    an error finding at the same place (failures of the classes claimedFailure() lists;
//    markers of a constant format, but for the width and precision markers, which depend on
//    values; see ValueChosen for what else is left out); and every error finding on a top-level action of the entry template, all of
//    which executeAll() executes, is met there by a failure or a marker. Left out as above:
//    templates that assign variables, eq with more than two operands, and renderings that
//    hit a limit of the harness.
//
// realDataOracle() returns what went wrong in each half, empty when they agree. Both halves
// fail the target; QV_REAL_DATA_LENIENT in the environment lets the checker half pass
// (while a change to the checker is under way).
struct RealDataVerdict {
  std::string engine, checker;
};

inline bool strictRealData() {
  static const bool strict = std::getenv("QV_REAL_DATA_LENIENT") == nullptr;
  return strict;
}

inline std::string placeText(const quilvaron::tmpl::ReportParts& p) {
  return p.file + ":" + std::to_string(p.line) + ":" + std::to_string(p.column) + ": " + p.message;
}

inline RealDataVerdict realDataOracle(std::string_view text, const quilvaron::tmpl::Value& data) {
  using namespace quilvaron::tmpl;
  namespace qc = quilvaron::tmpl::check;
  const std::string name = "resource.tmpl";
  Set checked, rendered;
  std::string error;
  addGeneratorFunctions(checked.functions());
  if (!checked.parse(name, std::string(text), error)) return {};
  if (!parseProgramSet(rendered, name, std::string(text), error)) return {"the two parses differ", ""};
  if (!cheapToRender(rendered, name)) return {};

  CappedOutput once, all;
  callsThisRendering() = 0;
  ReportParts parts;
  std::string report;
  bool ok = execute(rendered, name, once, data, report, &parts);
  once.flush();
  if (!ok && harnessLimit(report, once)) return {};
  callsThisRendering() = 0;
  std::vector<Problem> problems = executeAll(rendered.templates(), name, all, data);
  all.flush();

  RealDataVerdict v;
  const Problem* firstFailure = nullptr;
  for (const Problem& p : problems)
    if (!p.marker) {
      firstFailure = &p;
      break;
    }
  if (ok) {
    if (all.text != once.text) v.engine = "executeAll wrote other text than execute";
    else if (firstFailure) v.engine = "executeAll failed where execute did not: " + placeText(firstFailure->parts);
  } else if (all.text.compare(0, once.text.size(), once.text) != 0) {
    v.engine = "executeAll wrote other text before the failure than execute";
  } else if (!firstFailure) {
    v.engine = "executeAll met no failure where execute failed: " + report;
  } else {
    const ReportParts& f = firstFailure->parts;
    if (f.file != parts.file || f.line != parts.line || f.column != parts.column || f.name != parts.name ||
        f.node != parts.node || f.message != parts.message)
      v.engine = "executeAll's first failure " + placeText(f) + " is not execute's " + report;
  }

  // The checker half: only renderings that went to the end without a limit.
  for (const Problem& p : problems)
    if (!p.marker && harnessLimit(p.parts.message, all)) return v;
  if (all.failed()) return v;
  const Template* t = checked.lookup(name);
  bool assigned = false;
  checked.forEachTemplate([&assigned](const Template& each) { assigned = assigned || (each.root && assigns(each.root)); });
  if (!t || !t->root || assigned) return v;
  qc::Options options = oracleOptions(name);
  options.data = qc::shapeOfValue(data);
  std::vector<qc::Finding> findings = qc::checkSet(checked, options);
  auto errorAt = [&findings, &name](size_t line, long column) {
    for (const qc::Finding& f : findings)
      if (f.error && f.file == name && f.line == line && static_cast<long>(f.column) == column) return true;
    return false;
  };
  std::set<size_t> constants;  // offsets of the string constants: the formats the checker reads
  checked.forEachTemplate([&constants](const Template& each) {
    if (each.root)
      qc::forEachNode(each.root, [&](const Node* n) {
        if (n->kind == NodeKind::String) constants.insert(n->pos);
      });
  });
  // An error elsewhere in the innermost action or pipeline holding offset: the same fault, placed
  // otherwise.
  const std::vector<Span> spans = allSpans(checked);
  auto errorNear = [&](size_t offset) -> const qc::Finding* {
    const Span* inner = nullptr;
    for (const Span& s : spans)
      if (s.holds(offset) && (!inner || s.to - s.from < inner->to - inner->from)) inner = &s;
    for (const qc::Finding& f : findings)
      if (inner && f.error && f.file == name && inner->holds(f.offset)) return &f;
    return nullptr;
  };
  // The checker knows a value by its kinds, and a list's elements or a map's members by
  // what they have in common: what one element, or the operand and or or chose by its truth,
  // meets is not certain. Such problems are left out: in range bodies and in the templates
  // invoked from them, and wherever and, or and index are used.
  const ValueChosen chosen(checked);
  std::vector<size_t> met;  // offsets of the problems in the file
  for (const Problem& p : problems) {
    if (p.parts.file != name || p.parts.line == 0) continue;
    size_t offset = offsetOf(text, p.parts.line, p.parts.column);
    met.push_back(offset);
    if (chosen.anywhere || chosen.invoked.count(p.parts.name) ||
        std::any_of(chosen.bodies.begin(), chosen.bodies.end(), [offset](const Span& s) { return s.holds(offset); }))
      continue;
    bool claimed = p.marker ? constants.count(offset) && p.parts.message.find("%!(BADWIDTH)") == std::string::npos &&
                                  p.parts.message.find("%!(BADPREC)") == std::string::npos
                            : claimedFailure(p.parts.message) && !eqOfMany(t->root, offset);
    if (!claimed || errorAt(p.parts.line, p.parts.column) || !v.checker.empty()) continue;
    v.checker = "the checker has no error where the rendering " + std::string(p.marker ? "printed a marker" : "failed") +
                ": " + placeText(p.parts);
    if (const qc::Finding* f = errorNear(offset))
      v.checker += " (placed otherwise: " + f->check + " at " + std::to_string(f->line) + ":" + std::to_string(f->column) +
                   ": " + f->message + ")";
  }
  for (const Span& s : topLevelSpans(t))
    for (const qc::Finding& f : findings) {
      if (!f.error || f.file != name || !s.holds(f.offset)) continue;
      if (std::none_of(met.begin(), met.end(), [&s](size_t at) { return s.holds(at); }) && v.checker.empty())
        v.checker = "the checker has an error where the rendering met nothing: " + f.check + " at " +
                    std::to_string(f.line) + ":" + std::to_string(f.column) + ": " + f.message;
    }
  return v;
}

}  // namespace fuzz
