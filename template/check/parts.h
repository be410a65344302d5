// Pieces the checker's passes share: collecting findings, telling the built-ins apart, and
// walking a tree.
#pragma once
#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "template/check/check.h"

namespace quilvaron::tmpl::check {

// Collects findings once each: the same check with the same message at the same place is
// kept only the first time (a template checked for two callers finds its faults twice).
// take() gives them in order of file and place, with their lines and columns. Given a limit
// (0: none), it keeps the first `limit` findings and discards the rest; full() tells that the
// limit is reached, so that the walk can end.
class Reporter {
 public:
  explicit Reporter(size_t limit = 0) : limit_(limit) {}
  Finding& add(bool error, std::string_view check, const Source& source, uint32_t offset, std::string message,
               std::string fix);
  bool full() const { return limit_ != 0 && findings_.size() >= limit_; }
  std::vector<Finding> take();

 private:
  size_t limit_;
  std::vector<Finding> findings_;
  std::vector<const Source*> sources_;  // of each finding
  std::set<std::tuple<std::string, uint32_t, std::string, std::string>> seen_;
  Finding discarded_;
};

// Whether f is one of the built-in functions (not a function of the set with the same name).
inline bool isBuiltin(const Function* f) {
  const std::vector<Function>& b = builtinFunctions();
  return f && !b.empty() && f >= b.data() && f < b.data() + b.size();
}

// Calls f(node) for every node under root, without recursion (templates nest deeply).
template <class F>
void forEachNode(const Node* root, F&& f) {
  std::vector<const Node*> todo{root};
  while (!todo.empty()) {
    const Node* n = todo.back();
    todo.pop_back();
    if (!n) continue;
    f(n);
    switch (n->kind) {
      case NodeKind::List:
        for (const Node* c : static_cast<const ListNode*>(n)->nodes) todo.push_back(c);
        break;
      case NodeKind::Action: todo.push_back(static_cast<const ActionNode*>(n)->pipe); break;
      case NodeKind::If:
      case NodeKind::Range:
      case NodeKind::With: {
        auto* b = static_cast<const BranchNode*>(n);
        todo.push_back(b->elseList);
        todo.push_back(b->list);
        todo.push_back(b->pipe);
        break;
      }
      case NodeKind::Template: todo.push_back(static_cast<const TemplateNode*>(n)->pipe); break;
      case NodeKind::Pipe:
        for (const CommandNode* c : static_cast<const PipeNode*>(n)->cmds) todo.push_back(c);
        break;
      case NodeKind::Command:
        for (const Node* a : static_cast<const CommandNode*>(n)->args) todo.push_back(a);
        break;
      case NodeKind::Chain: todo.push_back(static_cast<const ChainNode*>(n)->node); break;
      default: break;
    }
  }
}

// The warnings that the text of the set shows alone: names defined by two files, templates
// nothing invokes, an `and` or `or` whose later argument reads below an earlier one, and a
// template that reads dot invoked without a value.
void textWarnings(const Set& set, Reporter& reporter);

}  // namespace quilvaron::tmpl::check
