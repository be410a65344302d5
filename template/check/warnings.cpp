// Warnings the text of a set shows without any data: a name two files define (the later one
// silently wins), a defined template nothing invokes, `and`/`or` reading below a value that
// an earlier argument was meant to guard (every argument is evaluated), and a template that
// reads dot called without a value, and a variable declared again inside a loop where the
// one outside, read after the loop, was surely meant to change.
#include <deque>
#include <map>
#include <set>
#include <unordered_map>

#include "template/check/parts.h"
#include "template/text/printf.h"
#include "template/syntax/hint.h"
#include "template/syntax/parse.h"

namespace quilvaron::tmpl::check {
namespace {

uint32_t definedAt(const Template& t) {
  if (t.defined != UINT32_MAX) return t.defined;
  return t.root ? t.root->pos : 0;
}

void duplicates(const Set& set, Reporter& reporter) {
  std::map<std::string_view, const Template*> first;
  for (const Set::ParsedFile& file : set.parsedFiles()) {
    for (const Template& t : file.templates) {
      if (isEmptyTree(t.root)) continue;  // an empty body never replaces another
      auto [it, added] = first.emplace(t.name, &t);
      if (added || it->second->source == t.source) continue;
      const Template& earlier = *it->second;
      std::string name = quote(t.name);
      Finding& f = reporter.add(false, "duplicate-template", *t.source, definedAt(t),
                                "template " + name + " is also defined by " + earlier.source->name +
                                    "; this definition silently replaces that one",
                                "give one of the two templates another name, and call it by that name");
      const Place was = placeOf(*earlier.source, definedAt(earlier)), kept = placeOf(*t.source, definedAt(t));
      f.hints.emplace_back("the first definition: " + placeText(was), was);
      f.hints.emplace_back("the one the set keeps: " + placeText(kept) + " (the file parsed later wins)", kept);
      it->second = &t;
    }
  }
}

void unused(const Set& set, Reporter& reporter) {
  std::set<std::string_view> invoked, files;
  for (const Set::ParsedFile& file : set.parsedFiles()) {
    files.insert(file.source->name);
    for (const Template& t : file.templates)
      forEachNode(t.root, [&invoked](const Node* n) {
        if (n->kind == NodeKind::Template) invoked.insert(static_cast<const TemplateNode*>(n)->name);
      });
  }
  for (const Set::ParsedFile& file : set.parsedFiles())
    for (const Template& t : file.templates) {
      if (t.defined == UINT32_MAX || invoked.count(t.name) || files.count(t.name) || isEmptyTree(t.root)) continue;
      reporter.add(false, "unused-template", *t.source, t.defined,
                   "template " + quote(t.name) + " is defined but nothing invokes it",
                   "invoke it with {{template " + quote(t.name) + " .}}, or remove it");
    }
}

// The path a field or variable operand reads: its root ("." or the variable) and names.
bool pathOf(const Node* n, std::vector<std::string_view>& path) {
  path.clear();
  if (n->kind == NodeKind::Field) {
    path.push_back(".");
    for (std::string_view s : static_cast<const FieldNode*>(n)->idents) path.push_back(s);
    return true;
  }
  if (n->kind == NodeKind::Variable) {
    for (std::string_view s : static_cast<const VariableNode*>(n)->idents) path.push_back(s);
    return true;
  }
  return false;
}

bool extends(const std::vector<std::string_view>& longer, const std::vector<std::string_view>& prefix) {
  return longer.size() > prefix.size() && std::equal(prefix.begin(), prefix.end(), longer.begin());
}

bool isBuiltinNamed(const Node* n, std::initializer_list<std::string_view> names) {
  if (n->kind != NodeKind::Identifier) return false;
  auto* ident = static_cast<const IdentifierNode*>(n);
  if (!isBuiltin(ident->func)) return false;
  for (std::string_view s : names)
    if (ident->name == s) return true;
  return false;
}

void unguarded(const Template& t, Reporter& reporter) {
  forEachNode(t.root, [&](const Node* n) {
    if (n->kind != NodeKind::Command) return;
    const auto& args = static_cast<const CommandNode*>(n)->args;
    if (args.size() < 3 || !isBuiltinNamed(args[0], {"and", "or"})) return;
    std::string_view fn = static_cast<const IdentifierNode*>(args[0])->name;
    std::vector<std::string_view> guard, read;
    for (size_t i = 1; i + 1 < args.size(); ++i) {
      if (!pathOf(args[i], guard)) continue;
      for (size_t j = i + 1; j < args.size(); ++j) {
        const Node* found = nullptr;
        forEachNode(args[j], [&](const Node* m) {
          if (found) return;
          if (pathOf(m, read) && extends(read, guard)) found = m;
          // index, slice and len of the guarded value itself fail on an empty one too.
          if (m->kind == NodeKind::Command) {
            const auto& c = static_cast<const CommandNode*>(m)->args;
            if (c.size() >= 2 && isBuiltinNamed(c[0], {"index", "slice", "len"}) && pathOf(c[1], read) &&
                read == guard)
              found = m;
          }
        });
        if (!found) continue;
        std::string g = canonicalText(args[i]);
        Finding& f = reporter.add(false, "unguarded-read", *t.source, found->pos,
                                  std::string(fn) + " evaluates every argument: " + canonicalText(found) +
                                      " is read even when " + g + " is empty or missing",
                                  "nest the test instead: {{if " + g + "}}{{if ...}}...{{end}}{{end}}, or use with");
        f.hints.emplace_back(std::string(fn) + " decides on the values only after all of them were evaluated");
        return;
      }
    }
  });
}

// {{template "NAME"}} without a value, of a template that reads dot: inside it dot holds
// nothing, so every field it reads prints "<no value>".
void withoutData(const Set& set, const Template& t, Reporter& reporter) {
  forEachNode(t.root, [&](const Node* n) {
    if (n->kind != NodeKind::Template || static_cast<const TemplateNode*>(n)->pipe) return;
    auto* call = static_cast<const TemplateNode*>(n);
    const Template* callee = set.lookup(call->name);
    if (!callee || !callee->root) return;
    const Node* reads = nullptr;
    forEachNode(callee->root, [&reads](const Node* m) {
      bool dollar = m->kind == NodeKind::Variable && static_cast<const VariableNode*>(m)->idents[0] == "$";
      if (!reads && (m->kind == NodeKind::Field || m->kind == NodeKind::Dot || dollar)) reads = m;
    });
    if (!reads) return;
    std::string name = quote(call->name);
    Finding& f = reporter.add(false, "template-without-data", *t.source, call->pos,
                              "template " + name + " reads dot (" + canonicalText(reads) +
                                  "), but this call passes it no value",
                              "pass the value: {{template " + name + " .}}");
    f.hints.emplace_back("without a value, dot inside the template is empty and " + canonicalText(reads) +
                      " prints <no value>");
  });
}


// {{$x := 0}}{{range .L}}{{$x := 1}}{{end}}{{$x}}: the inner := declares a new variable that
// ends with its control, so the outer $x, read after the loop, never changes. Only an outer
// variable read after the loop counts (without that read nothing shows the mistake). The
// tree is walked in order with an explicit stack, keeping the variables visible at each
// point: a variable declared in a control's pipeline or body is visible up to its {{end}}.
void loopShadowed(const Template& t, Reporter& reporter) {
  struct Decl {
    std::string_view name;
    const VariableNode* node;
    size_t loops;  // the ranges open where it is declared
  };
  struct Shadow {
    const VariableNode* inner;
    bool ended = false;  // the loop's {{end}} is behind
  };
  struct Step {
    enum What : uint8_t { Visit, Leave, Pop } what;
    const Node* node;
    size_t mark = 0;
  };
  std::deque<Decl> all;                                              // every declaration met
  std::vector<const Decl*> visible;                                  // in order of declaration
  std::unordered_map<std::string_view, std::vector<const Decl*>> byName;  // the visible ones
  std::vector<const Node*> loops;
  std::unordered_map<const Decl*, std::vector<Shadow>> shadows;      // by the outer declaration
  std::unordered_map<const Node*, std::vector<const Decl*>> shadowedIn;  // by loop
  auto resolve = [&byName](std::string_view name) -> const Decl* {
    auto it = byName.find(name);
    return it == byName.end() || it->second.empty() ? nullptr : it->second.back();
  };
  auto reads = [&](const Node* pipe) {
    forEachNode(pipe, [&](const Node* n) {
      if (n->kind != NodeKind::Variable) return;
      const Decl* d = resolve(static_cast<const VariableNode*>(n)->idents[0]);
      auto it = shadows.find(d);
      if (it == shadows.end()) return;
      std::vector<Shadow> left;
      for (const Shadow& s : it->second) {
        if (!s.ended) {
          left.push_back(s);
          continue;
        }
        const std::string name(d->name);
        Finding& f = reporter.add(false, "loop-shadowed-variable", *t.source, s.inner->pos,
                                  name + " := declares a new variable that lives only inside the loop: the " + name +
                                      " declared before the loop and read after it never changes here",
                                  "assign the outer variable with =: {{" + name + " = ...}}");
        const Place outer = placeOf(*t.source, d->node->pos), read = placeOf(*t.source, n->pos);
        f.hints.emplace_back("the new " + name + " ends at the {{end}} of its control; the outer one is declared at " +
                                 placeText(outer),
                             outer);
        f.hints.emplace_back("and read after the loop at " + placeText(read), read);
      }
      it->second = std::move(left);
    });
  };
  auto declare = [&](const PipeNode* pipe, bool action) {
    if (!pipe || pipe->isAssign) return;
    for (const VariableNode* v : pipe->decl) {
      const std::string_view name = v->idents[0];
      const Decl* outer = resolve(name);
      if (action && pipe->decl.size() == 1 && name != "$" && outer && outer->loops < loops.size()) {
        shadows[outer].push_back({v});
        shadowedIn[loops[outer->loops]].push_back(outer);
      }
      const Decl* d = &all.emplace_back(Decl{name, v, loops.size()});
      visible.push_back(d);
      byName[name].push_back(d);
    }
  };
  std::vector<Step> todo{{Step::Visit, t.root}};
  while (!todo.empty()) {
    const Step step = todo.back();
    todo.pop_back();
    const Node* n = step.node;
    if (step.what == Step::Leave) {
      loops.pop_back();
      continue;
    }
    if (step.what == Step::Pop) {
      for (size_t i = step.mark; i < visible.size(); ++i) byName[visible[i]->name].pop_back();
      visible.resize(step.mark);
      if (auto it = shadowedIn.find(n); it != shadowedIn.end()) {  // after a range's {{end}}
        for (const Decl* outer : it->second)
          for (Shadow& s : shadows[outer]) s.ended = true;
        shadowedIn.erase(it);
      }
      continue;
    }
    if (!n) continue;
    switch (n->kind) {
      case NodeKind::List: {
        const auto& nodes = static_cast<const ListNode*>(n)->nodes;
        for (size_t i = nodes.size(); i-- > 0;) todo.push_back({Step::Visit, nodes[i]});
        break;
      }
      case NodeKind::Action: {
        const PipeNode* pipe = static_cast<const ActionNode*>(n)->pipe;
        reads(pipe);
        declare(pipe, true);
        break;
      }
      case NodeKind::Template: reads(static_cast<const TemplateNode*>(n)->pipe); break;
      case NodeKind::If:
      case NodeKind::Range:
      case NodeKind::With: {
        auto* b = static_cast<const BranchNode*>(n);
        reads(b->pipe);
        todo.push_back({Step::Pop, n, visible.size()});
        declare(b->pipe, false);
        todo.push_back({Step::Visit, b->elseList});
        if (n->kind == NodeKind::Range) todo.push_back({Step::Leave, n});
        todo.push_back({Step::Visit, b->list});
        if (n->kind == NodeKind::Range) loops.push_back(n);
        break;
      }
      default: break;
    }
  }
}

}  // namespace

void textWarnings(const Set& set, Reporter& reporter) {
  duplicates(set, reporter);
  unused(set, reporter);
  std::set<const ListNode*> done;
  for (const Set::ParsedFile& file : set.parsedFiles())
    for (const Template& t : file.templates)
      if (t.root && done.insert(t.root).second) {
        unguarded(t, reporter);
        withoutData(set, t, reporter);
        loopShadowed(t, reporter);
      }
}

}  // namespace quilvaron::tmpl::check
