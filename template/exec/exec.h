// Rendering a template of a set (its template table) against a data value.
//
// Contract: execute() looks the template up by name and walks it, writing into out as it
// goes. It returns true on success. On failure it returns false and sets error to either
// an execution error ("template: FILE:LINE:COL: executing \"NAME\" at <NODE>: MESSAGE", or
// "template: NAME: MESSAGE" without a node), the lookup error, or the output's own write
// error unchanged. The caller flushes out. Nesting of template invocations is bounded at
// 100000; execute() needs a thread stack of at least kExecStackBytes.
//
// executeAll() renders for checking: it goes on past failures and returns every problem met
// (see there); the rendering execute() does is not slowed by it.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "template/exec/output.h"
#include "template/syntax/templates.h"
#include "template/value/value.h"
#include "util/limits.h"

namespace quilvaron::tmpl {

inline constexpr int kMaxTemplateDepth = limits::kMaxTemplateDepth;
inline constexpr size_t kExecStackBytes = limits::kEngineStackBytes;

// parts, when given, receives the pieces of a failure's report (only the message for a
// lookup or write failure). With strictKeys a key that a map lacks, reached as a field, is
// the execution error "map has no entry for key %q" instead of no value.
bool execute(const TemplateTable& templates, std::string_view name, Output& out, const Value& data,
             std::string& error, ReportParts* parts = nullptr, bool strictKeys = false);

// A problem executeAll() met: a failure (the pieces of its report) or, with marker set, an
// error marker formatted printing wrote. A marker is placed at the first word of the call
// that printed it (the format of printf), or at the call when it has no words; its message
// says "printf \"FORMAT\" [of TYPE] prints MARKER".
struct Problem {
  bool marker = false;
  ReportParts parts;
};

// Renders like execute(), but goes on past failures: an action that fails writes nothing and
// the walk continues after it; a failing if, with or range pipeline skips the whole
// structure, a failing template invocation the invocation (a failure inside the invoked
// template is its own problem, and the invocation goes on after it). Returns the failures and
// markers in the order met. Running out of stack, the template depth bound and a refused
// write end the rendering: that failure is the last problem.
std::vector<Problem> executeAll(const TemplateTable& templates, std::string_view name, Output& out,
                                const Value& data, bool strictKeys = false);

}  // namespace quilvaron::tmpl
