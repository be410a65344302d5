// Pieces the checker's passes share: collecting findings, and reading a printf format the
// way the printer reads it.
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
// take() gives them in order of file and place, with their lines and columns.
class Reporter {
 public:
  Finding& add(bool error, std::string_view check, const Source& source, uint32_t offset, std::string message,
               std::string fix);
  std::vector<Finding> take();

 private:
  std::vector<Finding> findings_;
  std::vector<const Source*> sources_;  // of each finding
  std::set<std::tuple<std::string, uint32_t, std::string, std::string>> seen_;
  Finding discarded_;
};

// One conversion of a printf format ("%d", "%*.*f", "%%", ...).
struct Conversion {
  enum class What : uint8_t { Percent, Operand, BadIndex, Missing, NoVerb };
  What what = What::Operand;
  char32_t verb = 0;
  size_t start = 0;                           // offset of its "%" in the format
  size_t operand = 0;                         // What::Operand: the operand it prints
  static constexpr size_t kNoOperand = SIZE_MAX;
  std::vector<size_t> stars;                  // operands of "*" widths and precisions, or kNoOperand
};

struct FormatScan {
  std::vector<Conversion> conversions;
  bool reordered = false;  // an operand index was read: left-over operands are not reported
  size_t next = 0;         // the operand after the last one taken
};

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

// Reads the format as the printer does, for `operands` operands.
FormatScan scanFormat(std::string_view format, size_t operands);

// Whether the printer prints a value of kind t with the verb without the bad-verb marker
// (a container formats each element with it, and is taken as fitting).
bool verbFits(char32_t verb, Type t);

// The warnings that the text of the set shows alone: names defined by two files, templates
// nothing invokes, an `and` or `or` whose later argument reads below an earlier one, and a
// template that reads dot invoked without a value.
void textWarnings(const Set& set, Reporter& reporter);

}  // namespace quilvaron::tmpl::check
