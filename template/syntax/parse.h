// Template parser: one file text -> the named templates it defines.
//
// Contract: parseTemplates reads the whole text of one file (its Source, kept alive by
// the caller) and fills `out` with the file's templates, their nodes made in arena: every
// define and block template and, last, the file's top-level template, under the add rule of
// one file (an empty body never replaces a non-empty one; two non-empty ones are an error).
// Function names resolve against the given table (the set's own) first, then the built-ins.
// On failure it returns false with error = "template: NAME:LINE: MESSAGE"; `out` is then
// meaningless.
// When `hints` is given, a failure may add hints for the author to it (template/syntax/hint.h).
// Nesting of parentheses, control structures, else-if chains and blocks is bounded by
// kMaxNesting in total, and by the calling thread's stack ("nesting too deep"): the parser
// recurses once per level, so the deepest templates need a big stack (callers parse on a
// thread with a 1 GiB stack), and on a small stack they fail instead of crashing.
#pragma once
#include <map>
#include <memory>
#include <string>

#include "template/syntax/hint.h"
#include "template/syntax/templates.h"
#include "template/syntax/tree.h"
#include "template/value/func.h"
#include "util/limits.h"

namespace quilvaron::tmpl {

inline constexpr int kMaxNesting = limits::kMaxNesting;

using FileTemplates = std::map<std::string, std::unique_ptr<Template>, std::less<>>;

// parts, when given, receives the report's pieces as well.
bool parseTemplates(NodeArena& arena, const FunctionTable& functions, const Source& src, FileTemplates& out,
                    std::string& error, ReportParts* parts = nullptr, std::vector<ParseHint>* hints = nullptr);

// True when the body holds nothing but text that is all white space (Unicode sense).
// A missing body (null) counts as empty.
bool isEmptyTree(const ListNode* body);

}  // namespace quilvaron::tmpl
