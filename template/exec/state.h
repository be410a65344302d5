// Execution state of one rendering, shared by the tree walker (exec.cpp), the call machinery
// (call.cpp) and the error reporter (report.cpp). Private to the engine.
//
// Contract: every eval/walk member returns true on success. On failure it returns false with
// error already set: an execution report composed from the current node by fail(), or the
// output's own write error. Nothing is thrown. One Exec serves a whole execute() call; a
// template invocation reuses it with a new variable frame (frameBase), its own template and
// depth, and restores them when the invoked template ends. The variable stack and the
// argument stack are vectors reused across the whole execution, so walking a node allocates
// nothing beyond what the values themselves need. Never hold a reference into vars or args
// across a call that may push onto them.
//
// Recursion (nested structures, parenthesized pipelines, invocations) is bounded by the
// thread's actual stack: once the walk comes within kStackReserve of its end the execution
// stops with "nesting too deep" instead of overflowing.
//
// Collecting (executeAll, problems set): a failure still returns false up to the list that
// holds the failing child (an action, a structure, an invocation); walkList hands it to
// recover(), which records it and lets the list go on. Nothing else is checked on the way
// unless something failed, so plain execution keeps its speed; the one test per function
// call places the error markers the call printed. Failures that end the rendering (fatal_)
// are not recovered from.
#pragma once
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "template/value/func.h"
#include "template/exec/exec.h"
#include "template/exec/output.h"
#include "template/text/printf.h"
#include "template/syntax/templates.h"
#include "template/syntax/tree.h"
#include "template/value/value.h"
#include "util/stack.h"

namespace quilvaron::tmpl::detail {

struct Var {
  std::string_view name;
  Value value;
};

class Exec {
 public:
  Exec(const TemplateTable& templates, Output& out, std::string& error);

  // Runs template t with data as dot and "$".
  bool run(const Template* t, const Value& data);

  // ---- walking (exec.cpp) ----
  bool walk(const Value& dot, const Node* n);
  bool walkList(const Value& dot, const ListNode* l);
  bool walkBranch(const Value& dot, const BranchNode* n);
  bool walkRange(const Value& dot, const BranchNode* n);
  bool walkTemplate(const Value& dot, const TemplateNode* n);
  bool print(const Value& v);
  // Inline: a piece written is a bounds test and a copy; the rest is out of line.
  bool write(std::string_view s) { return out_.write(s) || writeFailed(); }

  // ---- pipelines, commands, fields, variables (exec.cpp) ----
  bool evalPipeline(const Value& dot, const PipeNode* pipe, Value& result);
  bool evalCommand(const Value& dot, const CommandNode* cmd, const Value* piped, Value& result);
  bool evalFieldNode(const Value& dot, const FieldNode* n, bool hasArgs, Value& result);
  bool evalVariableNode(const VariableNode* n, bool hasArgs, Value& result);
  bool evalChainNode(const Value& dot, const ChainNode* n, bool hasArgs, Value& result);
  // Applies names one by one to receiver (in place); only the last one sees hasArgs.
  bool evalFieldChain(Value& receiver, std::span<const std::string_view> names, bool hasArgs);
  bool evalField(std::string_view name, bool hasArgs, Value& receiver);
  // The value a pipeline of one bare field or variable chain reaches, in place; null when
  // evalPipeline must evaluate it (see exec.cpp).
  const Value* reachInPlace(const Value& dot, const PipeNode* pipe) {
    return pipe->decl.empty() ? reachChain(dot, pipe) : nullptr;
  }
  const Value* reachChain(const Value& dot, const PipeNode* pipe) {  // declarations aside
    return pipe->lone ? reachNode(dot, pipe->lone) : nullptr;
  }
  // The same for one word of a command (a field chain, a variable chain, or dot).
  const Value* reachNode(const Value& dot, const Node* first);
  bool declare(const PipeNode* pipe, const Value& v);
  Value* findVar(std::string_view name);  // in the running template's frame; null when none
  bool readVar(std::string_view name, Value& result);
  bool assignVar(std::string_view name, const Value& v);

  // ---- calls (call.cpp) ----
  // Calls fn named by ident with the words after args[0] and the piped value. blame is the
  // node shown when the function itself fails: the whole command, or the bare word. With
  // toOutput the caller prints the result: printf then writes its text to the output itself
  // and leaves result unset (other functions set it as usual).
  bool evalFunction(const Value& dot, const IdentifierNode* ident, const Node* blame,
                    std::span<const Node* const> args, const Value* piped, Value& result, bool toOutput = false);
  // An action of one call of printf, written straight to the output.
  bool printCall(const Value& dot, const ActionNode* n);
  // Evaluates the words after args[0] and the piped value for fn's parameters onto args_.
  bool evalArgs(const Value& dot, const Function& fn, std::span<const Node* const> args, const Value* piped);
  // The commonest built-ins done without the general call, when they succeed (see call.cpp).
  bool quickBuiltin(const Value& dot, const Function& fn, std::span<const Node* const> args, Value& result);
  const Value* quickOperand(const Value& dot, const Node* w, Value& hold);
  // Evaluates one word for a parameter of kind p.
  bool evalArg(const Value& dot, Param p, const Node* n, Value& result);
  // Converts an evaluated value to what a parameter of kind p accepts (in place).
  bool convert(Value& v, Param p);
  // The value of a boolean, string or number constant used as a command or given to an
  // any-value parameter (numbers take their type from how they were written).
  bool constantValue(const Node* n, Value& result);

  // Fails with "nesting too deep" when the stack is nearly used up.
  bool stackExhausted() {
    if (!stack_.exhausted()) return false;
    failAll("nesting too deep");
    return true;
  }

  // ---- reports (report.cpp) ----
  // Composes the execution report for msg at the current node; always returns false.
  bool fail(std::string_view msg);
  // The same for a failure that ends the rendering even when collecting.
  bool failAll(std::string_view msg) {
    fatal_ = true;
    return fail(msg);
  }
  // Ends the execution with the output's own error; always returns false.
  bool writeFailed();
  // The pieces of a report of msg at node n of the running template (n null: none).
  ReportParts partsAt(const Node* n, std::string_view msg) const;
  // Collecting: records the failure just reported and returns true, so the walk goes on
  // after the failed child; false when not collecting or the failure ends the rendering.
  [[gnu::cold]] bool recover();
  // Collecting: records the markers the call of fn just printed, placed at node at; args_
  // from base holds the call's arguments.
  [[gnu::cold]] void placeMarkers(const Function& fn, const Node* at, size_t base);

  const Node* node = nullptr;  // the node whose evaluation began most recently
  ReportParts* parts = nullptr;  // receives the pieces of the report too, when set
  bool strictKeys = false;       // a missing map key is an error, not no value
  std::vector<Problem>* problems = nullptr;  // collecting: where the problems go
  std::vector<PrintedMarker> markers;        // collecting: watched while rendering

 private:
  const TemplateTable& templates_;
  Output& out_;
  std::string& error_;
  const Template* tmpl_ = nullptr;  // the template being executed
  int depth_ = 0;
  size_t frameBase_ = 0;            // index of the running template's "$" in vars_
  std::vector<Var> vars_;
  std::vector<Value> args_;         // converted arguments of the calls in progress
  std::string scratch_;             // text form of a printed value
  Value view_;                      // what reachChain reached inside a list or map (a view)
  // The templates that invocations named, by node: the table cannot change while a rendering
  // runs, so each node's name is looked up once per slot it takes here.
  struct Invoked {
    const TemplateNode* node = nullptr;
    const Template* t = nullptr;
  };
  Invoked invoked_[16];
  const Template* invokedTemplate(const TemplateNode* n);
  util::StackGuard stack_;
  bool fatal_ = false;              // the failure reported ends the rendering
};

// Message helpers: %q of a text and %v of a value appended to a message.
std::string quoted(std::string_view s);
std::string valueText(const Value& v);

}  // namespace quilvaron::tmpl::detail
