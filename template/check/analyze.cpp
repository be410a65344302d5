// The checker's walk: every template is evaluated on shapes instead of values, following the
// evaluation rules step by step (field access, variables, pipelines, calls and the argument
// conversion, the built-ins, printf formats, range and template invocation). A step is an
// error only when it fails for every kind the shape allows.
#include <algorithm>
#include <deque>
#include <span>
#include <unordered_set>

#include "template/check/parts.h"
#include "template/text/printf.h"
#include "template/syntax/hint.h"
#include "template/syntax/parse.h"
#include "unicode/unicode.h"
#include "util/stack.h"

namespace quilvaron::tmpl::check {
namespace {

constexpr size_t kShapesPerTemplate = 4;  // beyond this a template is checked with any dot
constexpr size_t kStackReserve = limits::kStackReserve;

Kinds kindsOf(std::initializer_list<Type> types) {
  Kinds k = 0;
  for (Type t : types) k |= bit(t);
  return k;
}

template <class F>
void forEachKind(Kinds k, F&& f) {
  for (unsigned t = 0; (Kinds{1} << t) <= kAllKinds; ++t)
    if (k & (Kinds{1} << t)) f(static_cast<Type>(t));
}

bool hexInteger(std::string_view s) {
  return s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X') && s.find_first_of("pP") == s.npos;
}

bool exported(std::string_view name) { return !name.empty() && name[0] >= 'A' && name[0] <= 'Z'; }

// The value a parameter gets for nil or for an absent argument, when it can be null.
bool nullShape(Param p, Shape& s) {
  switch (p) {
    case Param::Any: s = Shape::of(bit(Type::Nothing)); return true;
    case Param::Itself: s = Shape::of(bit(Type::Absent)); return true;
    case Param::TextMap: s = Shape::of(bit(Type::TextMap)); return true;
    case Param::JsonMap:
      s = Shape::of(bit(Type::JsonMap));
      s.members = std::make_shared<const Parts>();
      return true;
    case Param::JsonList: s = Shape::of(bit(Type::JsonList)); return true;
    default: return false;
  }
}

std::string ordinal(size_t i) {
  static const char* const names[] = {"first", "second", "third", "fourth", "fifth", "sixth"};
  return i < 6 ? names[i] : "argument " + std::to_string(i + 1) + " (counting from 1)";
}

std::string verbText(char32_t verb) {
  std::string s = "%";
  uni::appendUtf8(s, verb);
  return s;
}

// The engine's name of the one kind a shape has, for the texts rendering gives; "..." when
// the shape allows several.
std::string oneTypeName(const Shape& s) {
  for (unsigned t = 0; (Kinds{1} << t) <= kAllKinds; ++t)
    if (s.kinds == (Kinds{1} << t)) {
      Type type = static_cast<Type>(t);
      if (type == Type::Record && s.record) return s.record->typeName;
      return std::string(typeName(type));
    }
  return "...";
}

bool isBuiltin(const Function* f) {
  const std::vector<Function>& b = builtinFunctions();
  return f && !b.empty() && f >= b.data() && f < b.data() + b.size();
}

class Checker {
 public:
  Checker(const Set& set, const Options& options, Reporter& reporter)
      : set_(set), options_(options), reporter_(reporter), guard_(kStackReserve) {}

  void run() {
    for (const std::string& name : options_.entries)
      if (const Template* t = set_.lookup(name)) schedule(t, options_.data, {});
    drain();
    // Everything no entry reaches, also templates a later file replaced: any dot.
    for (const Set::ParsedFile& file : set_.parsedFiles())
      for (const Template& t : file.templates)
        if (!seen_.count(&t) && !seenByName(t)) schedule(&t, Shape::any(), {});
    drain();
  }

 private:
  // Where the invocation that passes a template its dot stands; told only with a finding,
  // since turning an offset into a line reads the text up to it.
  struct Via {
    const TemplateNode* node = nullptr;
    const Source* source = nullptr;
  };
  struct Job {
    const Template* t;
    Shape dot;
    Via via;
  };

  // The set holds its own copy of each template; a file's record shares its nodes.
  bool seenByName(const Template& t) {
    const Template* inSet = set_.lookup(t.name);
    return inSet && inSet->root == t.root && seen_.count(inSet);
  }

  void schedule(const Template* t, const Shape& dot, Via via) {
    std::vector<Shape>& shapes = seen_[t];
    for (const Shape& s : shapes)
      if (sameShape(s, dot) || s.kinds == kAllKinds) return;
    if (shapes.size() >= kShapesPerTemplate) {
      shapes.push_back(Shape::any());
      jobs_.push_back({t, Shape::any(), {}});
      return;
    }
    shapes.push_back(dot);
    jobs_.push_back({t, dot, via});
  }

  void drain() {
    while (!jobs_.empty()) {
      Job job = std::move(jobs_.front());
      jobs_.pop_front();
      checkTemplate(job);
    }
  }

  void checkTemplate(const Job& job) {
    if (!job.t->root || !job.t->source) return;
    tmpl_ = job.t;
    via_ = job.via;
    vars_.clear();
    assigned_.clear();
    dollarDeclared_ = false;
    collectAssigned(job.t->root);
    vars_.push_back({"$", job.dot});
    walk(job.t->root, job.dot);
  }

  // ---- findings ----

  Finding& error(std::string_view check, const Node* at, std::string message, std::string fix) {
    Finding& f = reporter_.add(true, check, *tmpl_->source, at->pos, std::move(message), std::move(fix));
    if (via_.node && f.hints.empty()) {
      std::string place = via_.source->name + ":";
      appendLineColumn(place, via_.source->text, via_.node->pos);
      f.hints.push_back("dot here is the value passed by {{template " + quote(via_.node->name) + "}} at " + place);
    }
    return f;
  }


  // ---- variables assigned with "=" may hold anything: a later iteration sees them ----

  void collectAssigned(const Node* root) {
    forEachNode(root, [this](const Node* n) {
      if (n->kind != NodeKind::Pipe) return;
      auto* p = static_cast<const PipeNode*>(n);
      if (p->isAssign)
        for (const VariableNode* v : p->decl) assigned_.insert(v->idents[0]);
    });
  }

  bool depthExceeded() { return depth_ > limits::kMaxCheckDepth || guard_.exhausted(); }

  void declare(std::string_view name, const Shape& s) {
    if (name == "$") dollarDeclared_ = true;
    vars_.push_back({name, assigned_.count(name) ? Shape::any() : s});
  }

  Shape readVar(std::string_view name) const {
    if (name == "$" && !dollarDeclared_) return vars_.front().second;
    for (size_t i = vars_.size(); i-- > 0;)
      if (vars_[i].first == name) return vars_[i].second;
    return Shape::any();
  }

  // ---- walking ----

  void walk(const Node* n, const Shape& dot) {
    if (!n) return;
    if (depthExceeded()) return tooDeep(n);
    ++depth_;
    switch (n->kind) {
      case NodeKind::List:
        for (const Node* c : static_cast<const ListNode*>(n)->nodes) walk(c, dot);
        break;
      case NodeKind::Action: pipeline(static_cast<const ActionNode*>(n)->pipe, dot); break;
      case NodeKind::If:
      case NodeKind::With: {
        auto* b = static_cast<const BranchNode*>(n);
        size_t height = vars_.size();
        Shape v = pipeline(b->pipe, dot);
        Shape inside = dot;
        if (n->kind == NodeKind::With) {
          inside = v;
          inside.kinds &= ~bit(Type::Absent);  // absent is false: the body never sees it
        }
        walk(b->list, inside);
        walk(b->elseList, dot);
        vars_.resize(height);
        break;
      }
      case NodeKind::Range: range(static_cast<const BranchNode*>(n), dot); break;
      case NodeKind::Template: invoke(static_cast<const TemplateNode*>(n), dot); break;
      default: break;
    }
    --depth_;
  }

  void tooDeep(const Node* at) {
    if (tooDeepReported_) return;
    tooDeepReported_ = true;
    reporter_.add(false, "not-checked", *tmpl_->source, at->pos,
                  "the template nests too deeply to be checked past this point",
                  "split the template into smaller ones with define and template");
  }

  void range(const BranchNode* n, const Shape& dot) {
    size_t varsBefore = vars_.size();
    Shape coll = pipeline(n->pipe, dot);
    size_t varsOfLoop = vars_.size();
    const Kinds ranged = kindsOf({Type::Absent, Type::JsonList, Type::TextMap, Type::JsonMap});
    if (coll.reached() && !(coll.kinds & ranged)) {
      error("range-kind", n->pipe, "range over " + describeKinds(coll.kinds) + ", which cannot be ranged over",
            "range over a list or a map; to test a value use if or with")
          .hints.push_back("rendering stops with: range can't iterate over the value");
    }
    Shape index = Shape::none(), elem = Shape::none();
    if (coll.has(Type::JsonList)) {
      index = join(index, Shape::of(bit(Type::Int)));
      elem = join(elem, slotOf(coll.element));
    }
    if (coll.has(Type::TextMap)) {
      index = join(index, Shape::of(bit(Type::Text)));
      elem = join(elem, Shape::of(bit(Type::Text)));
    }
    if (coll.has(Type::JsonMap)) {
      index = join(index, Shape::of(bit(Type::Text)));
      Shape member = Shape::none();
      if (coll.members) {
        for (const auto& m : coll.members->members) member = join(member, *m.second);
        if (coll.members->members.empty()) member = Shape::anyJson();
      } else {
        member = Shape::anyJson();
      }
      elem = join(elem, slotOf(std::make_shared<const Shape>(member)));
    }
    size_t declared = n->pipe->decl.size();
    if (!n->pipe->isAssign) {
      if (declared >= 1 && !assigned_.count(vars_[varsOfLoop - 1].first)) vars_[varsOfLoop - 1].second = elem;
      if (declared >= 2 && !assigned_.count(vars_[varsOfLoop - 2].first)) vars_[varsOfLoop - 2].second = index;
    }
    // The body is checked even when this data would not run it: an empty collection may
    // have elements another time.
    if (elem.reached() || !coll.reached())
      walk(n->list, elem);
    else
      walk(n->list, Shape::anyJson());
    vars_.resize(varsOfLoop);
    if (!n->pipe->isAssign)
      for (size_t i = 0; i < declared; ++i)
        if (!assigned_.count(vars_[varsOfLoop - 1 - i].first)) vars_[varsOfLoop - 1 - i].second = coll;
    walk(n->elseList, dot);
    vars_.resize(varsBefore);
  }

  void invoke(const TemplateNode* n, const Shape& dot) {
    const Template* t = set_.lookup(n->name);
    if (!t) {
      std::string quotedName = quote(n->name);
      Finding& f = error("undefined-template", n, "no template named " + quotedName + " is defined in the set",
                         "define it ({{define " + quotedName + "}}...{{end}}) in one of the files, or correct the name");
      std::vector<std::string> names;
      set_.forEachTemplate([&names](const Template& x) { names.push_back(x.name); });
      std::vector<std::string_view> views(names.begin(), names.end());
      std::vector<std::string_view> close = closestNames(n->name, views);
      if (!close.empty()) {
        std::string h = "did you mean ";
        for (size_t i = 0; i < close.size(); ++i) h += (i ? " or " : "") + quote(close[i]);
        f.hints.push_back(h + "?");
      }
      f.hints.push_back("rendering stops with: template " + quotedName + " not defined");
      if (n->pipe) pipeline(n->pipe, dot);
      return;
    }
    Shape data = n->pipe ? pipeline(n->pipe, dot) : Shape::of(bit(Type::Absent));
    if (data.reached()) schedule(t, data, {n, tmpl_->source});
  }

  // ---- pipelines and commands ----

  Shape pipeline(const PipeNode* p, const Shape& dot) {
    if (!p) return Shape::any();
    if (depthExceeded()) {
      tooDeep(p);
      return Shape::any();
    }
    ++depth_;
    Shape piped;
    bool hasPiped = false;
    for (const CommandNode* c : p->cmds) {
      Shape r = command(c, dot, hasPiped ? &piped : nullptr);
      piped = opened(r);
      hasPiped = true;
    }
    if (!p->isAssign)
      for (const VariableNode* v : p->decl) declare(v->idents[0], piped);
    --depth_;
    return piped;
  }

  Shape command(const CommandNode* cmd, const Shape& dot, const Shape* piped) {
    const Node* first = cmd->args[0];
    bool hasArgs = cmd->args.size() > 1 || piped;
    switch (first->kind) {
      case NodeKind::Field: return field(static_cast<const FieldNode*>(first), dot, hasArgs);
      case NodeKind::Chain: return chain(static_cast<const ChainNode*>(first), dot, hasArgs);
      case NodeKind::Identifier:
        return call(static_cast<const IdentifierNode*>(first), cmd, cmd->args, piped, dot);
      case NodeKind::Pipe: return pipeline(static_cast<const PipeNode*>(first), dot);
      case NodeKind::Variable: return variable(static_cast<const VariableNode*>(first), hasArgs);
      default: break;
    }
    if (hasArgs) {
      notAFunction(first, canonicalText(first) + " is not a function and takes no arguments",
                   "rendering stops with: can't give argument to non-function " + canonicalText(first));
      return Shape::none();
    }
    if (first->kind == NodeKind::Dot) return dot;
    if (first->kind == NodeKind::Nil) {
      notAFunction(first, "nil alone is not a command", "rendering stops with: nil is not a command");
      return Shape::none();
    }
    return constant(first);
  }

  void notAFunction(const Node* at, std::string message, std::string hint) {
    error("not-a-function", at, std::move(message),
          "give arguments only to functions; to pass a value on, write it as the last argument of a function "
          "(`{{.Name | printf \"%s\"}}`)")
        .hints.push_back(std::move(hint));
  }

  // A number, string or boolean constant as a command or as an argument that takes any value.
  Shape constant(const Node* n) {
    if (n->kind == NodeKind::Bool) return Shape::of(bit(Type::Bool));
    if (n->kind == NodeKind::String) return Shape::of(bit(Type::Text));
    if (n->kind != NodeKind::Number) return Shape::any();
    auto* num = static_cast<const NumberNode*>(n);
    if (num->isComplex) return Shape::of(bit(Type::Complex));
    if (num->isFloat && !hexInteger(num->text) && num->text.find_first_of(".eEpP") != std::string_view::npos)
      return Shape::of(bit(Type::Double));
    if (num->isInt) return Shape::of(bit(Type::Int));
    if (num->isUint) {
      error("number-overflow", n, std::string(num->text) + " is too large for an integer",
            "write a smaller number, or write it as a double (" + std::string(num->text) + ".0)")
          .hints.push_back("rendering stops with: " + std::string(num->text) + " overflows int");
      return Shape::none();
    }
    return Shape::of(bit(Type::Absent));
  }

  Shape field(const FieldNode* n, const Shape& dot, bool hasArgs) {
    return fieldChain(dot, n->idents, hasArgs, n, "");
  }

  Shape variable(const VariableNode* n, bool hasArgs) {
    Shape v = readVar(n->idents[0]);
    if (n->idents.size() == 1) {
      if (hasArgs && v.reached()) {
        notAFunction(n, std::string(n->idents[0]) + " is a variable and takes no arguments",
                     "rendering stops with: can't give argument to non-function " + canonicalText(n));
        return Shape::none();
      }
      return v;
    }
    return fieldChain(v, std::span(n->idents).subspan(1), hasArgs, n, std::string(n->idents[0]));
  }

  Shape chain(const ChainNode* n, const Shape& dot, bool hasArgs) {
    Shape head = Shape::any();
    if (n->node->kind == NodeKind::Pipe) {
      head = pipeline(static_cast<const PipeNode*>(n->node), dot);
    } else if (n->node->kind == NodeKind::Identifier) {
      auto* ident = static_cast<const IdentifierNode*>(n->node);
      head = call(ident, ident, std::span(&n->node, 1), nullptr, dot);
    }
    return fieldChain(head, n->fields, hasArgs, n, "(" + canonicalText(n->node) + ")");
  }

  // Applies the names one after another; `path` is how the receiver is written, for messages
  // (empty for dot).
  Shape fieldChain(Shape recv, std::span<const std::string_view> names, bool hasArgs, const Node* at,
                   std::string path) {
    for (size_t i = 0; i < names.size(); ++i) {
      recv = fieldStep(recv, names[i], hasArgs && i + 1 == names.size(), at, path);
      if (!recv.reached()) return recv;
      path += ".";
      path += names[i];
    }
    return recv;
  }

  Shape fieldStep(const Shape& recv, std::string_view name, bool hasArgs, const Node* at, const std::string& path) {
    if (!recv.reached()) return recv;
    Shape ok = Shape::none();
    // The first way it fails, for the message: check, message, fix, what rendering says.
    std::string check, message, fix, says;
    auto fail = [&](std::string c, std::string m, std::string f, std::string s) {
      if (check.empty()) {
        check = std::move(c);
        message = std::move(m);
        fix = std::move(f);
        says = std::move(s);
      }
    };
    const std::string step = "." + std::string(name);
    const std::string where = path.empty() ? "dot" : path;
    auto noFields = [&](Type t, bool inSlot) {
      fail("no-fields", where + " is " + describeKind(t) + " here, which has no field or key " + std::string(name),
           "read " + step + " from the map or record that holds it, or drop " + step,
           "can't evaluate field " + std::string(name) + " in type " +
               std::string(inSlot ? typeName(Type::Slot) : typeName(t)));
    };
    auto onKind = [&](Type t, bool inSlot) {
      const Shape& own = inSlot ? jsonPart(recv.content) : recv;  // a slot's parts are its content's
      switch (t) {
        case Type::Absent: ok = join(ok, Shape::of(bit(Type::Absent))); return;
        case Type::Record: {
          const Parts* parts = own.record.get();
          if (!parts) {
            ok = Shape::any();
            return;
          }
          const Shape* f = parts->find(name);
          if (!f) {
            std::vector<std::string_view> fields;
            for (const auto& m : parts->members) fields.emplace_back(m.first);
            std::vector<std::string_view> close = closestNames(name, fields);
            std::string fixText = close.empty() ? "use one of its fields: " : "did you mean ";
            const auto& list = close.empty() ? fields : close;
            for (size_t i = 0; i < list.size(); ++i) fixText += (i ? ", " : "") + std::string(list[i]);
            fail("unknown-field", "the record " + parts->typeName + " has no field " + std::string(name),
                 fixText + (close.empty() ? "" : "?"),
                 "can't evaluate field " + std::string(name) + " in type " + parts->typeName);
            return;
          }
          if (!exported(name)) {
            fail("unknown-field", "the field " + std::string(name) + " of " + parts->typeName +
                                      " cannot be read: its name does not begin with an upper-case letter",
                 "give the record a field whose name begins with an upper-case letter",
                 std::string(name) + " is an unexported field of struct type " + parts->typeName);
            return;
          }
          if (hasArgs) {
            fail("not-a-function", step + " is a field and takes no arguments",
                 "pass the field as an argument to a function instead",
                 std::string(name) + " has arguments but cannot be invoked as function");
            return;
          }
          ok = join(ok, *f);
          return;
        }
        case Type::TextMap:
        case Type::JsonMap: {
          if (hasArgs) {
            fail("not-a-function", step + " is a map key and takes no arguments",
                 "pass the value as an argument to a function instead",
                 std::string(name) + " is not a method but has arguments");
            return;
          }
          if (t == Type::TextMap) {
            // A key the map is known to lack gives no value; an unknown map, text or none.
            const Parts* keys = own.keys.get();
            ok = join(ok, Shape::of(!keys ? bit(Type::Text) | bit(Type::Absent)
                                    : keys->find(name) ? bit(Type::Text)
                                                       : bit(Type::Absent)));
          } else if (const Parts* parts = own.members.get()) {
            const Shape* m = parts->find(name);
            ok = join(ok, m ? slotOf(std::make_shared<const Shape>(*m)) : Shape::of(bit(Type::Absent)));
          } else {
            ok = join(ok, join(slotOf(nullptr), Shape::of(bit(Type::Absent))));
          }
          return;
        }
        default: noFields(t, inSlot); return;
      }
    };
    forEachKind(recv.kinds, [&](Type t) {
      if (t != Type::Slot) return onKind(t, false);
      const Shape& held = jsonPart(recv.content);
      forEachKind(held.kinds, [&](Type h) {
        if (h == Type::Nothing) {
          fail("no-fields", where + " holds JSON null here, which has no field or key " + std::string(name),
               "test the value first: {{with " + where + "}}{{" + step + "}}{{end}}",
               "nil pointer evaluating " + std::string(typeName(Type::Slot)) + step);
          return;
        }
        onKind(h, true);
      });
    });
    if (ok.reached()) return ok;
    if (!check.empty()) error(check, at, message, fix).hints.push_back("rendering stops with: " + says);
    return Shape::none();
  }

  // ---- calls ----

  // The shape of an argument after its conversion to p; none, with an error, when every
  // kind it may have is refused.
  Shape convert(const Shape& s, Param p, const Node* at, const Function& fn, size_t index) {
    if (!s.reached()) return s;
    Shape ok = Shape::none();
    Kinds refused = 0;
    bool absentRefused = false;
    forEachKind(s.kinds, [&](Type t) {
      if (t == Type::Absent) {
        Shape n;
        if (nullShape(p, n))
          ok = join(ok, n);
        else
          absentRefused = true;
        return;
      }
      if (p == Param::Itself) {
        Shape one = s;
        one.kinds = bit(t);
        ok = join(ok, one);
        return;
      }
      if (t == Type::Slot) {
        const Shape& held = jsonPart(s.content);
        forEachKind(held.kinds, [&](Type h) {
          Shape one = held;
          one.kinds = bit(h);
          if (p == Param::Any || h == acceptedType(p))
            ok = join(ok, one);
          else
            refused |= h == Type::Nothing ? bit(Type::Slot) : bit(h);
        });
        return;
      }
      Shape one = s;
      one.kinds = bit(t);
      if (p == Param::Any || t == acceptedType(p))
        ok = join(ok, one);
      else
        refused |= bit(t);
    });
    if (ok.reached()) return ok;
    std::string want(paramTypeName(p));
    std::string what = "the " + ordinal(index) + " argument of " + fn.name;
    Finding& f = error("argument-type", at,
                       what + " must be " + describeKind(acceptedType(p)) + ", but here it is " +
                           describeKinds(refused | (absentRefused ? bit(Type::Absent) : 0)) +
                           (refused & bit(Type::Slot) ? " (holding JSON null)" : ""),
                       absentRefused && !refused
                           ? "make sure the value exists, or guard the call: {{with X}}{{" + fn.name + " .}}{{end}}"
                           : "pass " + describeKind(acceptedType(p)) + " here");
    f.hints.push_back("rendering stops with: " + (absentRefused && !refused
                                                      ? "invalid value; expected " + want
                                                      : "wrong type for value; expected " + want));
    return Shape::none();
  }

  Shape argument(const Node* n, Param p, const Shape& dot, const Function& fn, size_t index) {
    switch (n->kind) {
      case NodeKind::Dot: return convert(dot, p, n, fn, index);
      case NodeKind::Nil: {
        Shape s;
        if (nullShape(p, s)) return s;
        error("argument-type", n, "the " + ordinal(index) + " argument of " + fn.name + " cannot be nil",
              "pass " + describeKind(acceptedType(p)))
            .hints.push_back("rendering stops with: cannot assign nil to " + std::string(paramTypeName(p)));
        return Shape::none();
      }
      case NodeKind::Field: return convert(field(static_cast<const FieldNode*>(n), dot, false), p, n, fn, index);
      case NodeKind::Variable:
        return convert(variable(static_cast<const VariableNode*>(n), false), p, n, fn, index);
      case NodeKind::Pipe: return convert(pipeline(static_cast<const PipeNode*>(n), dot), p, n, fn, index);
      case NodeKind::Chain: return convert(chain(static_cast<const ChainNode*>(n), dot, false), p, n, fn, index);
      case NodeKind::Identifier: {
        auto* ident = static_cast<const IdentifierNode*>(n);
        Node* const self[1] = {const_cast<Node*>(n)};
        return convert(call(ident, ident, self, nullptr, dot), p, n, fn, index);
      }
      default: break;
    }
    if (p == Param::Any || p == Param::Itself) return constant(n);
    const char* expected = nullptr;
    bool fits = false;
    auto* num = n->kind == NodeKind::Number ? static_cast<const NumberNode*>(n) : nullptr;
    switch (p) {
      case Param::Bool: fits = n->kind == NodeKind::Bool; expected = "bool"; break;
      case Param::Text: fits = n->kind == NodeKind::String; expected = "string"; break;
      case Param::Int: fits = num && num->isInt; expected = "integer"; break;
      case Param::Uint: fits = num && num->isUint; expected = "unsigned integer"; break;
      case Param::Double: fits = num && num->isFloat; expected = "float"; break;
      case Param::Complex: fits = num && num->isComplex; expected = "complex"; break;
      default: break;
    }
    if (fits) return Shape::of(bit(acceptedType(p)));
    std::string text = canonicalText(n);
    error("argument-type", n,
          "the " + ordinal(index) + " argument of " + fn.name + " must be " + describeKind(acceptedType(p)) +
              ", but the constant " + text + " is not",
          p == Param::Text ? "write the text in double quotes" : "pass " + describeKind(acceptedType(p)))
        .hints.push_back("rendering stops with: " +
                         (expected ? "expected " + std::string(expected) + "; found " + text
                                   : "can't handle " + text + " for arg of type " + std::string(paramTypeName(p))));
    return Shape::none();
  }

  Shape call(const IdentifierNode* ident, const Node* blame, std::span<Node* const> args, const Shape* piped,
             const Shape& dot) {
    const Function* fn = ident->func;
    if (!fn) return Shape::any();
    const std::vector<Param>& params = fn->params;
    bool variadic = fn->variadic && !params.empty();
    size_t words = args.size() - 1;
    size_t n = words + (piped ? 1 : 0);
    size_t fixed = variadic ? params.size() - 1 : params.size();
    if (piped && !piped->reached()) return Shape::none();
    if (variadic ? n < fixed : n != fixed) {
      std::string want = (variadic ? "at least " : "") + std::to_string(fixed);
      std::string got = std::to_string(variadic ? words : n);
      Finding& f = error("argument-count", ident,
                         fn->name + " takes " + want + " argument" + (fixed == 1 ? "" : "s") + ", but here it gets " +
                             std::to_string(n) + (piped ? " (the piped value counts as the last)" : ""),
                         fixed > n ? "add the missing argument" : "remove the extra arguments, or group them in ( )");
      f.hints.push_back("rendering stops with: wrong number of args for " + fn->name + ": want " + want + " got " + got);
      return Shape::none();
    }
    std::vector<Shape> shapes;
    shapes.reserve(n);
    bool reached = true;
    for (size_t i = 0; i < words; ++i) {
      Shape s = argument(args[i + 1], i < fixed ? params[i] : params.back(), dot, *fn, i);
      reached = reached && s.reached();
      shapes.push_back(std::move(s));
    }
    if (piped) {
      Param p = variadic && n == fixed ? params[fixed - 1] : params.back();
      Shape s = convert(*piped, p, words ? args[words] : ident, *fn, n - 1);
      reached = reached && s.reached();
      shapes.push_back(std::move(s));
    }
    if (!reached) return Shape::none();
    if (!isBuiltin(fn)) {
      auto r = options_.results.find(fn->name);
      return r == options_.results.end() ? Shape::any() : r->second;
    }
    return builtin(fn->name, blame, args, shapes);
  }

  // ---- the built-ins ----

  Finding& callFails(const Node* blame, std::string_view name, std::string message, std::string fix,
                     std::string says, std::string_view check = "operand-kind") {
    Finding& f = error(check, blame, std::move(message), std::move(fix));
    f.hints.push_back("rendering stops with: error calling " + std::string(name) + ": " + says);
    return f;
  }

  Shape builtin(std::string_view name, const Node* blame, std::span<Node* const> args, std::vector<Shape>& a) {
    if (name == "and" || name == "or") {
      Shape r = Shape::none();
      for (const Shape& s : a) r = join(r, s);
      return r;
    }
    if (name == "not") return Shape::of(bit(Type::Bool));
    if (name == "len") return len(blame, a[0]);
    if (name == "index") return index(blame, args, a);
    if (name == "slice") return slice(blame, a);
    if (name == "eq" || name == "ne" || name == "lt" || name == "le" || name == "gt" || name == "ge") {
      compare(name, blame, a);
      return Shape::of(bit(Type::Bool));
    }
    if (name == "call") {
      callFails(blame, name, "call needs a function value, and no value of a template is one",
                "call the function by its name: {{NAME ARGS}}",
                opened(a[0]).only(bit(Type::Absent)) ? "call of nil" : "non-function of type " + oneTypeName(opened(a[0])));
      return Shape::none();
    }
    // The format is known when it is written as the first word (not piped in).
    if (name == "printf" && args.size() >= 2 && args[1]->kind == NodeKind::String)
      printf(static_cast<const StringNode*>(args[1]), std::span(a).subspan(1));
    return Shape::of(bit(Type::Text));
  }

  Shape len(const Node* blame, const Shape& x) {
    const Kinds measurable = kindsOf({Type::Text, Type::JsonList, Type::TextMap, Type::JsonMap});
    if (x.reached() && !(x.kinds & measurable)) {
      bool nil = x.only(bit(Type::Nothing));
      callFails(blame, "len", "len of " + describeKinds(x.kinds) + ": only text, lists and maps have a length",
                nil ? "make sure the value exists: {{with X}}{{len .}}{{end}}" : "pass text, a list or a map",
                nil ? "len of untyped nil" : "len of type " + oneTypeName(x));
      return Shape::none();
    }
    return Shape::of(bit(Type::Int));
  }

  // One index step: what x becomes, or none when every kind of x and i fails.
  // args: the command's words (the function name first), for keys written as constants.
  Shape index(const Node* blame, std::span<Node* const> args, std::vector<Shape>& a) {
    Shape x = opened(a[0]);
    if (x.only(bit(Type::Absent))) {
      callFails(blame, "index", "index of a value that is certainly missing here",
                "make sure the value exists: {{with X}}{{index . KEY}}{{end}}", "index of untyped nil");
      return Shape::none();
    }
    x.kinds &= ~bit(Type::Absent);
    for (size_t k = 1; k < a.size() && x.reached(); ++k) {
      Shape i = opened(a[k]);
      if (!i.reached()) return Shape::none();
      Shape next = Shape::none();
      std::string why, says;
      auto step = [&](Type t, const Shape& from) {
        if (why.empty()) {
          if (t == Type::JsonList || t == Type::Text)
            says = i.only(bit(Type::Absent)) ? "cannot index slice/array with nil"
                                             : "cannot index slice/array with type " + oneTypeName(i);
          else if (t == Type::TextMap || t == Type::JsonMap)
            says = i.only(bit(Type::Absent)) ? "value is nil; should be of type text"
                                             : "value has type " + oneTypeName(i) + "; should be text";
          else
            says = "can't index item of type " + std::string(typeName(t));
        }
        switch (t) {
          case Type::JsonList:
          case Type::Text:
            if (i.kinds & kIntegerKinds)
              next = join(next, t == Type::Text ? Shape::of(bit(Type::Byte)) : slotOf(from.element));
            else if (why.empty())
              why = describeKind(t) + " is indexed by an integer, not by " + describeKinds(i.kinds);
            return;
          case Type::TextMap:
          case Type::JsonMap:
            if (!i.has(Type::Text)) {
              if (why.empty()) why = describeKind(t) + " is indexed by text, not by " + describeKinds(i.kinds);
            } else if (t == Type::TextMap) {
              next = join(next, Shape::of(bit(Type::Text)));
            } else if (from.members && k + 1 < args.size() && args[k + 1]->kind == NodeKind::String) {
              // A key written as a constant: the member it names, or an empty slot.
              const Shape* m = from.members->find(static_cast<const StringNode*>(args[k + 1])->text);
              next = join(next, slotOf(std::make_shared<const Shape>(m ? *m : Shape::of(bit(Type::Nothing)))));
            } else {
              next = join(next, slotOf(nullptr));
            }
            return;
          default:
            if (why.empty()) why = describeKind(t) + " cannot be indexed";
        }
      };
      forEachKind(x.kinds, [&](Type t) {
        if (t != Type::Slot) return step(t, x);
        const Shape& held = jsonPart(x.content);
        forEachKind(held.kinds, [&](Type h) {
          if (h == Type::Nothing) {
            if (why.empty()) {
              why = "the value is JSON null";
              says = "index of nil pointer";
            }
            return;
          }
          step(h, held);
        });
      });
      if (!next.reached()) {
        callFails(blame, "index", "index: " + why, "index lists and text with integers and maps with text keys", says);
        return Shape::none();
      }
      x = next;
    }
    return x;
  }

  Shape slice(const Node* blame, std::vector<Shape>& a) {
    Shape x = opened(a[0]);
    if (!x.reached()) return x;
    size_t count = a.size() - 1;
    std::string badIndex, badIndexSays;
    for (size_t k = 1; k < a.size(); ++k) {
      Shape i = opened(a[k]);
      if (!i.reached()) return Shape::none();
      if (!(i.kinds & kIntegerKinds) && badIndex.empty()) {
        badIndex = "an index of slice must be an integer, not " + describeKinds(i.kinds);
        badIndexSays = i.only(bit(Type::Absent)) ? "cannot index slice/array with nil"
                                                 : "cannot index slice/array with type " + oneTypeName(i);
      }
    }
    Shape ok = Shape::none();
    std::string why, says;
    forEachKind(x.kinds, [&](Type t) {
      std::string fault, text;
      if (t == Type::Absent) {
        fault = "the value is missing here";
        text = "slice of untyped nil";
      } else if (count > 3) {
        fault = "slice takes at most three indexes, here " + std::to_string(count);
        text = "too many slice indexes: " + std::to_string(count);
      } else if (t != Type::Text && t != Type::JsonList) {
        fault = describeKind(t) + " cannot be sliced";
        text = "can't slice item of type " + std::string(typeName(t));
      } else if (t == Type::Text && count == 3) {
        fault = "text cannot be sliced with three indexes";
        text = "cannot 3-index slice a string";
      } else if (!badIndex.empty()) {
        fault = badIndex;
        text = badIndexSays;
      }
      if (fault.empty()) {
        Shape r = Shape::of(bit(t));
        if (t == Type::JsonList) r.element = x.element;
        ok = join(ok, r);
      } else if (why.empty()) {
        why = fault;
        says = text;
      }
    });
    if (ok.reached()) return ok;
    callFails(blame, "slice", "slice: " + why, "slice text (up to two indexes) or lists (up to three), with integers",
              says);
    return Shape::none();
  }

  // The comparison kind pair (a, b): whether it can succeed.
  static bool comparable(std::string_view name, Type a, Type b) {
    const Kinds ck = kComparableKinds;
    if (!(ck & bit(a)) || !(ck & bit(b))) return false;
    bool ints = (kIntegerKinds & bit(a)) && (kIntegerKinds & bit(b));
    if (a != b && !ints) return false;
    if (name != "eq" && name != "ne" && a == b && (a == Type::Bool || a == Type::Complex)) return false;
    return true;
  }

  void compare(std::string_view name, const Node* blame, std::vector<Shape>& a) {
    Shape x = opened(a[0]);
    if (!x.reached()) return;
    if (a.size() < 2) {
      callFails(blame, name, std::string(name) + " needs a second value to compare with",
                "add the value to compare with", "missing argument for comparison", "comparison");
      return;
    }
    Shape y = opened(a[1]);
    if (!y.reached()) return;
    bool possible = false;
    forEachKind(x.kinds, [&](Type s) {
      forEachKind(y.kinds, [&](Type t) { possible = possible || comparable(name, s, t); });
    });
    if (possible) return;
    bool invalid = !(x.kinds & kComparableKinds) || !(y.kinds & kComparableKinds);
    std::string fix = "compare values of one kind";
    if ((x.has(Type::Double) && y.only(bit(Type::Int))) || (y.has(Type::Double) && x.only(bit(Type::Int))))
      fix = "JSON numbers are doubles: write the constant as a double (80.0, not 80)";
    if (invalid) fix = "compare texts, numbers or booleans; test a list or map with if or len";
    callFails(blame, name,
              std::string(name) + " compares " + describeKinds(x.kinds) + " with " + describeKinds(y.kinds) +
                  ", which can never be compared",
              fix, invalid ? "invalid type for comparison" : "incompatible types for comparison", "comparison");
  }

  // ---- printf ----

  void printf(const StringNode* format, std::span<const Shape> operands) {
    FormatScan scan = scanFormat(format->text, operands.size());
    std::string fmt(format->quoted);
    auto report = [&](std::string_view check, std::string message, std::string fix, std::string marker) {
      error(check, format, std::move(message), std::move(fix)).hints.push_back("the output shows " + marker);
    };
    for (const Conversion& c : scan.conversions) {
      std::string conv = verbText(c.verb);
      for (size_t s : c.stars) {
        if (s == Conversion::kNoOperand) {
          report("printf-width", "a * in the format takes an operand, and none is left", "add the width operand",
                 "%!(BADWIDTH) or %!(BADPREC)");
          continue;
        }
        Shape w = opened(operands[s]);
        if (w.reached() && !(w.kinds & kIntegerKinds))
          report("printf-width",
                 "a * width or precision takes operand " + std::to_string(s + 1) + ", which is " +
                     describeKinds(w.kinds) + ", not an integer",
                 "pass an integer (a constant like 5, or len)", "%!(BADWIDTH) or %!(BADPREC)");
      }
      switch (c.what) {
        case Conversion::What::Percent: break;
        case Conversion::What::NoVerb:
          report("printf-arguments", "the format ends inside a conversion (a % with no verb)",
                 "end the conversion with a verb, or write %% for a percent sign", "%!(NOVERB)");
          break;
        case Conversion::What::BadIndex:
          report("printf-arguments", "the operand index of " + conv + " is malformed or names no operand",
                 "number operands from [1] to [" + std::to_string(operands.size()) + "]", "%!" + conv.substr(1) + "(BADINDEX)");
          break;
        case Conversion::What::Missing:
          report("printf-arguments",
                 conv + " has no operand left: the format needs more than the " + std::to_string(operands.size()) +
                     " given",
                 "add the missing operand, or write %% for a percent sign", "%!" + conv.substr(1) + "(MISSING)");
          break;
        case Conversion::What::Operand: {
          Shape v = opened(operands[c.operand]);
          if (!v.reached()) break;
          // Containers format element by element: the verb decides only for the other kinds.
          const Kinds containers = kMapKinds | bit(Type::JsonList) | bit(Type::Record);
          bool fits = false, fitsPlain = false;
          forEachKind(v.kinds, [&](Type t) {
            bool f = verbFits(c.verb, t == Type::Absent ? Type::Nothing : t);
            fits = fits || f;
            fitsPlain = fitsPlain || (f && !(bit(t) & containers));
          });
          std::string fix = "use a verb for " + describeKinds(v.kinds & ~containers) + " (%v prints any value)";
          if (v.has(Type::Double) && (c.verb == 'd' || c.verb == 'x' || c.verb == 'X'))
            fix = "JSON numbers are doubles: use %.0f for a whole number, or %v";
          std::string type = oneTypeName(v);
          std::string marker = "%!" + conv.substr(1) + "(" + (type == "..." ? "TYPE" : type) + "=VALUE)";
          std::string what = conv + " cannot print operand " + std::to_string(c.operand + 1) + ", which is " +
                             describeKinds(fits ? v.kinds & ~containers : v.kinds);
          if (!fits) {
            report("printf-verb", what, fix, marker);
          } else if (!fitsPlain && (v.kinds & ~containers)) {
            reporter_
                .add(false, "printf-verb", *tmpl_->source, format->pos,
                     conv + " prints operand " + std::to_string(c.operand + 1) +
                         " only if it is a list or a map; as " + describeKinds(v.kinds & ~containers) +
                         " it prints an error marker",
                     fix)
                .hints.push_back("the output then shows " + marker);
          }
          break;
        }
      }
    }
    if (!scan.reordered && scan.next < operands.size()) {
      size_t extra = operands.size() - scan.next;
      report("printf-arguments",
             std::to_string(extra) + " operand" + (extra == 1 ? " is" : "s are") + " left over: the format " +
                 fmt + " uses " + std::to_string(scan.next),
             "add a verb for each operand, or remove the operands the format does not print", "%!(EXTRA ...)");
    }
  }

  const Set& set_;
  const Options& options_;
  Reporter& reporter_;
  util::StackGuard guard_;
  std::deque<Job> jobs_;
  std::map<const Template*, std::vector<Shape>> seen_;
  const Template* tmpl_ = nullptr;
  Via via_;
  std::vector<std::pair<std::string_view, Shape>> vars_;
  std::unordered_set<std::string_view> assigned_;
  int depth_ = 0;
  bool tooDeepReported_ = false;
  bool dollarDeclared_ = false;  // "$" declared again: reads search the stack
};

}  // namespace

Finding& Reporter::add(bool error, std::string_view check, const Source& source, uint32_t offset, std::string message,
                       std::string fix) {
  if (!seen_.insert({source.name + "\n" + std::string(check), offset, message, ""}).second) {
    discarded_ = Finding();
    return discarded_;
  }
  Finding& f = findings_.emplace_back();
  f.error = error;
  f.check = std::string(check);
  f.file = source.name;
  f.offset = offset;
  f.message = std::move(message);
  f.fix = std::move(fix);
  sources_.push_back(&source);
  return f;
}

std::vector<Finding> Reporter::take() {
  // Lines and columns in one pass over each file's text, in the order of the offsets.
  std::vector<size_t> order(findings_.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [this](size_t a, size_t b) {
    return std::tie(findings_[a].file, sources_[a], findings_[a].offset, findings_[a].check) <
           std::tie(findings_[b].file, sources_[b], findings_[b].offset, findings_[b].check);
  });
  std::vector<Finding> out;
  out.reserve(order.size());
  const Source* source = nullptr;
  size_t pos = 0, line = 1, lineStart = 0;
  for (size_t i : order) {
    if (sources_[i] != source) {
      source = sources_[i];
      pos = 0;
      line = 1;
      lineStart = 0;
    }
    size_t target = std::min<size_t>(findings_[i].offset, source->text.size());
    for (; pos < target; ++pos)
      if (source->text[pos] == '\n') {
        ++line;
        lineStart = pos + 1;
      }
    findings_[i].line = line;
    findings_[i].column = target - lineStart;
    out.push_back(std::move(findings_[i]));
  }
  findings_.clear();
  sources_.clear();
  return out;
}

std::vector<Finding> checkSet(const Set& set, const Options& options) {
  Reporter reporter;
  Checker(set, options, reporter).run();
  textWarnings(set, reporter);
  return reporter.take();
}

}  // namespace quilvaron::tmpl::check
