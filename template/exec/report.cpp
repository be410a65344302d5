// Execution error reports: "template: FILE:LINE:COL: executing \"NAME\" at <NODE>: MESSAGE"
// for a failure at a node, "template: NAME: MESSAGE" when no node has begun yet. The name is
// the template being executed (inside a definition, the definition's own name); the location
// comes from the node's byte offset in its file's text; the node text is never shortened.
// A write the output refuses before the failure is reported instead.
#include "template/exec/state.h"
#include "template/text/printf.h"

namespace quilvaron::tmpl::detail {

std::string quoted(std::string_view s) { return quote(s); }

std::string valueText(const Value& v) { return formatValue(v); }

[[gnu::cold]] bool Exec::fail(std::string_view msg) {
  // Output is buffered, but each piece counts as written the moment it was produced: when
  // the stream refuses what is still pending, that refusal happened first and is the error.
  if (!out_.flush()) return writeFailed();
  std::string& e = error_;
  e.assign("template: ");
  if (!node) {
    e.append(tmpl_->name).append(": ").append(msg);
    if (parts) *parts = {"", 0, -1, tmpl_->name, "", std::string(msg)};
    return false;
  }
  const Source* src = tmpl_->source;
  e.append(src ? std::string_view(src->name) : std::string_view(tmpl_->name)).append(":");
  const LineColumn at = appendLineColumn(e, src ? std::string_view(src->text) : std::string_view(), node->pos);
  e.append(": executing ");
  quote(e, tmpl_->name);
  e.append(" at <");
  size_t nodeAt = e.size();
  canonicalText(node, e);
  if (parts)
    *parts = {src ? src->name : tmpl_->name, at.line, static_cast<long>(at.column), tmpl_->name,
              e.substr(nodeAt), std::string(msg)};
  e.append(">: ").append(msg);
  return false;
}

[[gnu::cold]] bool Exec::writeFailed() {
  error_ = out_.error();
  if (parts) *parts = {"", 0, -1, "", "", error_};
  return false;
}

}  // namespace quilvaron::tmpl::detail
