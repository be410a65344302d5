// Warnings the text of a set shows without any data: a name two files define (the later one
// silently wins), a defined template nothing invokes, `and`/`or` reading below a value that
// an earlier argument was meant to guard (every argument is evaluated), and a template that
// reads dot called without a value.
#include <map>
#include <set>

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
      }
}

}  // namespace quilvaron::tmpl::check
