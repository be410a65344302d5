// Execution error reports: "template: FILE:LINE:COL: executing \"NAME\" at <NODE>: MESSAGE"
// for a failure at a node, "template: NAME: MESSAGE" when no node has begun yet. The name is
// the template being executed (inside a definition, the definition's own name); the location
// comes from the node's byte offset in its file's text; the node text is never shortened.
// A write the output refuses before the failure is reported instead. When collecting
// (executeAll), failures and the error markers of calls are recorded here as problems.
#include "template/exec/state.h"
#include "template/text/printf.h"

namespace quilvaron::tmpl::detail {

std::string quoted(std::string_view s) { return quote(s); }

std::string valueText(const Value& v) { return formatValue(v); }

ReportParts Exec::partsAt(const Node* n, std::string_view msg) const {
  if (!n) return {"", 0, -1, tmpl_->name, "", std::string(msg)};
  const Source* src = tmpl_->source;
  const LineColumn at = lineColumn(src ? std::string_view(src->text) : std::string_view(), n->pos);
  return {src ? src->name : tmpl_->name, at.line, static_cast<long>(at.column), tmpl_->name, canonicalText(n),
          std::string(msg)};
}

[[gnu::cold]] bool Exec::fail(std::string_view msg) {
  // Output is buffered, but each piece counts as written the moment it was produced: when
  // the stream refuses what is still pending, that refusal happened first and is the error.
  if (!out_.flush()) return writeFailed();
  ReportParts p = partsAt(node, msg);
  std::string& e = error_;
  e.assign("template: ");
  if (!node) {
    e.append(p.name).append(": ").append(msg);
  } else {
    e.append(p.file).append(":").append(std::to_string(p.line)).append(":").append(std::to_string(p.column));
    e.append(": executing ");
    quote(e, p.name);
    e.append(" at <").append(p.node).append(">: ").append(msg);
  }
  if (parts) *parts = std::move(p);
  return false;
}

[[gnu::cold]] bool Exec::writeFailed() {
  fatal_ = true;
  error_ = out_.error();
  if (parts) *parts = {"", 0, -1, "", "", error_};
  return false;
}

[[gnu::cold]] bool Exec::recover() {
  if (!problems || fatal_) return false;
  problems->push_back({false, std::move(*parts)});
  // No call is in progress between the children of a list: what a failed call left of its
  // arguments goes.
  args_.clear();
  return true;
}

[[gnu::cold]] void Exec::placeMarkers(const Function& fn, const Node* at, size_t base) {
  if (markers.empty()) return;
  std::string call = fn.name;
  if (args_.size() > base && args_[base].is(Type::Text)) call.append(" ").append(quoted(args_[base].str()));
  for (const PrintedMarker& m : markers)
    problems->push_back({true, partsAt(at, call + (m.type.empty() ? "" : " of " + m.type) + " prints " + m.text)});
  markers.clear();
}

}  // namespace quilvaron::tmpl::detail
