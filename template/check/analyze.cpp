// The checker's walk: every template is evaluated on shapes instead of values, following the
// evaluation rules step by step (field access, variables, pipelines, calls and the argument
// conversion, the built-ins, printf formats, range and template invocation). A step is an
// error only when it fails for every kind the shape allows.
#include <algorithm>
#include <deque>
#include <span>
#include <unordered_set>

#include "template/check/guards.h"
#include "template/check/parts.h"
#include "template/check/printing.h"
#include "template/rules/calls.h"
#include "template/rules/literal.h"
#include "template/rules/names.h"
#include "template/rules/operands.h"
#include "template/text/directive.h"
#include "template/text/printf.h"
#include "template/syntax/hint.h"
#include "template/syntax/parse.h"
#include "unicode/unicode.h"
#include "util/stack.h"

namespace quilvaron::tmpl::check {
namespace {

// Cap on distinct dot shapes recorded per template in schedule. When a template already has four
// different shapes and a fifth arrives, one more run is queued with Shape::any() and no invocation
// place, and that any shape is recorded. From then on every later request for the template matches
// it and is dropped.
constexpr size_t kShapesPerTemplate = 4;  // beyond this a template is checked with any dot
// Stack space the StackGuard keeps in reserve. depthExceeded stops the walk once the guard reports
// that this margin is used up.
constexpr size_t kStackReserve = limits::kStackReserve;

// The kinds a rule holds for.
Kinds kindsWhere(bool (*rule)(Type)) {
  // Builds the mask by testing each kind from 0 upward while its bit is within kAllKinds, so kinds
  // are assumed to be numbered contiguously from zero. Example: a rule true only for kinds 1 and 3
  // gives 0b1010.
  Kinds k = 0;
  for (unsigned t = 0; (Kinds{1} << t) <= kAllKinds; ++t)
    if (rule(static_cast<Type>(t))) k |= Kinds{1} << t;
  return k;
}

// Whether a value is one the data gives: a JSON value taken out of a list or map, or none (a
// missing key). Only such values get the warnings for forms that fail with some kinds of
// data and not with others.
bool fromData(const Shape& s) { return s.json && s.only(kJsonKinds | bit(Type::Absent)); }

template <class F>
void forEachKind(Kinds k, F&& f) {
  // Visits the set bits in ascending kind order, so callers that keep only the first failure
  // report the lowest-numbered failing kind. Bits above kAllKinds are never visited.
  for (unsigned t = 0; (Kinds{1} << t) <= kAllKinds; ++t)
    if (k & (Kinds{1} << t)) f(static_cast<Type>(t));
}

// The value a parameter gets for nil or for an absent argument, when it can be null (a map
// that was never filled has no members).
bool nullShape(Param p, Shape& s) {
  // rules::nullType decides whether the parameter accepts null and as which kind. A false return
  // tells the caller that nil or an absent value is refused.
  Type t;
  if (!rules::nullType(p, t)) return false;
  s = Shape::of(bit(t));
  // An empty member table, rather than none, makes later field reads on this map resolve to Absent
  // instead of an unknown JSON slot.
  if (t == Type::JsonMap) s.members = std::make_shared<const Parts>();
  return true;
}

std::string ordinal(size_t i) {
  static const char* const names[] = {"first", "second", "third", "fourth", "fifth", "sixth"};
  // i is counted from zero: 0 gives "first", and 6 gives "argument 7 (counting from 1)".
  return i < 6 ? names[i] : "argument " + std::to_string(i + 1) + " (counting from 1)";
}

std::string verbText(char32_t verb) {
  std::string s = "%";
  // The verb is encoded as UTF-8 after the percent sign, so 'd' gives "%d" and a non-ASCII verb
  // keeps its bytes intact.
  uni::appendUtf8(s, verb);
  return s;
}

// The engine's name of the one kind a shape has, for the texts rendering gives; "..." when
// the shape allows several.
// The first of the kinds, in the engine's order.
Type firstKind(Kinds k) {
  for (unsigned t = 0; (Kinds{1} << t) <= kAllKinds; ++t)
    if (k & (Kinds{1} << t)) return static_cast<Type>(t);
  // An empty mask yields Absent.
  return Type::Absent;
}

std::string oneTypeName(const Shape& s) {
  // Matches only a mask with exactly one bit. A record kind prefers the record's own type name
  // when the shape carries its parts.
  for (unsigned t = 0; (Kinds{1} << t) <= kAllKinds; ++t)
    if (s.kinds == (Kinds{1} << t)) {
      Type type = static_cast<Type>(t);
      if (type == Type::Record && s.record) return s.record->typeName;
      return std::string(typeName(type));
    }
  return "...";
}

// Where rendering reports a fault met just after a word evaluated without one: rendering
// blames the node whose evaluation began last, which is the word itself for a field, a
// variable, a constant or a function without arguments, and the last word inside for a
// parenthesized pipeline, a function with arguments or a chain's head. Followed without
// recursion (words nest deeply).
const Node* lastBegun(const Node* n) {
  // Loops instead of recursing. Each case either descends into the part evaluated last or stops at
  // the current node.
  for (;;) {
    switch (n->kind) {
      case NodeKind::Chain: {
        const Node* head = static_cast<const ChainNode*>(n)->node;
        // Only a parenthesized pipeline or a bare function head is evaluated as a separate node.
        // For any other head the chain itself is blamed.
        if (head->kind != NodeKind::Pipe && head->kind != NodeKind::Identifier) return n;
        n = head;
        continue;
      }
      case NodeKind::Pipe: {
        const auto& cmds = static_cast<const PipeNode*>(n)->cmds;
        // A pipeline with no commands has nothing inside to blame, so the pipeline node itself is
        // returned.
        if (cmds.empty()) return n;
        n = cmds.back();
        continue;
      }
      // Example: for (.A | printf "%s" .B) the walk goes pipe → last command → printf's last word
      // .B, which as a field falls to the default case and is returned.
      case NodeKind::Command: {
        const auto& args = static_cast<const CommandNode*>(n)->args;
        // A function's words are evaluated in order, so its last one began last.
        n = args[0]->kind == NodeKind::Identifier ? args.back() : args[0];
        continue;
      }
      default: return n;
    }
  }
}

// Evaluates templates on shapes. Jobs queue (template, dot shape) pairs, seen_ caps and dedupes
// them per template, and checkTemplate resets the per-template state (variables, narrowings,
// epoch) before walking the tree. Findings go to the shared Reporter.
class Checker {
 public:
  Checker(const Set& set, const Options& options, Reporter& reporter)
      : set_(set), options_(options), reporter_(reporter), guard_(kStackReserve) {}

  // Entries are checked first, with the caller's data shape, so their precise dot shapes are
  // recorded in seen_ before the catch-all pass below schedules anything with an unknown dot.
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
  // One queued check: the template, the dot it is walked with, and the invocation that produced
  // that dot, which is empty for entries and for capped shapes.
  struct Job {
    const Template* t;
    Shape dot;
    Via via;
  };
  // A value a template names: dot (as it is within one epoch: a with or range body, or a
  // template's run, has a dot of its own) or a variable (by its place on the stack), and the
  // field names read from it.
  struct Path {
    // onDot paths compare by epoch and variable paths by stack slot (var). names views the node's
    // identifiers, so a Path is only valid while the parse tree lives.
    bool onDot = true;
    size_t var = 0;
    uint64_t epoch = 0;
    std::span<const std::string_view> names;
  };
  // typeNameOf and typeNamePath let guarded recognise `$t := printf "%T" X` followed by a test on
  // $t as a test of X itself, as long as X still names the same value.
  struct Var {
    std::string_view name;
    Shape shape;
    const Node* typeNameOf;  // declared as printf "%T" X: X, named by typeNamePath
    Path typeNamePath;
  };
  // Holds only while the branch that pushed it is walked. walk truncates narrowings_ back to its
  // saved size after each branch.
  struct Narrowing {
    Path path;
    Shape shape;
  };

  // The set holds its own copy of each template; a file's record shares its nodes.
  bool seenByName(const Template& t) {
    // Compares roots, so a file's copy and the set's copy of one template count as the same
    // template, and the set's copy must already have been scheduled.
    const Template* inSet = set_.lookup(t.name);
    return inSet && inSet->root == t.root && seen_.count(inSet);
  }

  void schedule(const Template* t, const Shape& dot, Via via) {
    // operator[] creates an empty entry on first use. A shape equal to one already stored, or any
    // stored shape that allows every kind, makes the request redundant.
    std::vector<Shape>& shapes = seen_[t];
    for (const Shape& s : shapes)
      if (sameShape(s, dot) || s.kinds == kAllKinds) return;
    if (shapes.size() >= kShapesPerTemplate) {
      shapes.push_back(Shape::any());
      // The catch-all run carries no Via, so its findings get no "dot here is the value passed by"
      // hint.
      jobs_.push_back({t, Shape::any(), {}});
      return;
    }
    shapes.push_back(dot);
    jobs_.push_back({t, dot, via});
  }

  void drain() {
    // Invocations met while checking append jobs at the back, so templates are checked
    // breadth-first. Recursion between templates ends because schedule drops repeated shapes and
    // caps new ones. A full reporter stops further work.
    while (!jobs_.empty() && !reporter_.full()) {
      Job job = std::move(jobs_.front());
      jobs_.pop_front();
      checkTemplate(job);
    }
  }

  void checkTemplate(const Job& job) {
    // A template with no tree or no source text is skipped.
    if (!job.t->root || !job.t->source) return;
    tmpl_ = job.t;
    via_ = job.via;
    vars_.clear();
    assigned_.clear();
    narrowings_.clear();
    // nextEpoch_ is never reset, so each template run gets a dot epoch no other run shares.
    epoch_ = ++nextEpoch_;
    dollarDeclared_ = false;
    // Must run before the walk: declare consults assigned_ to widen every variable the template
    // assigns with "=" anywhere in it.
    collectAssigned(job.t->root);
    // Slot 0 holds "$" with the template's dot. findVar returns this slot for "$" unless the
    // template declares "$" again.
    vars_.push_back({"$", job.dot, nullptr, {}});
    walk(job.t->root, job.dot);
  }

  // ---- findings ----

  Finding& error(std::string_view check, const Node* at, std::string message, std::string fix) {
    return finding(true, check, at, std::move(message), std::move(fix));
  }

  Finding& warning(std::string_view check, const Node* at, std::string message, std::string fix) {
    return finding(false, check, at, std::move(message), std::move(fix));
  }

  Finding& finding(bool isError, std::string_view check, const Node* at, std::string message, std::string fix) {
    // While reading a guarded value, findings are dropped. A freshly reset discard_ is returned so
    // callers can still append hints without effect.
    if (quiet_) return discard_ = Finding();
    Finding& f = reporter_.add(isError, check, *tmpl_->source, at->pos, std::move(message), std::move(fix));
    // The hint goes in before any hint the caller appends, and it is added to at most one entry
    // per finding. Duplicates the Reporter drops come back as an empty discarded object, which
    // receives the hint harmlessly.
    if (via_.node && f.hints.empty()) {
      Place place = placeOf(*via_.source, via_.node->pos);
      f.hints.emplace_back("dot here is the value passed by {{template " + quote(via_.node->name) + "}} at " +
                               placeText(place),
                           place);
    }
    return f;
  }


  // ---- variables assigned with "=" may hold anything: a later iteration sees them ----

  void collectAssigned(const Node* root) {
    // Names are collected per template, not per scope: `$x = 1` anywhere widens every $x the
    // template declares. Only the first identifier of each declared variable is recorded.
    forEachNode(root, [this](const Node* n) {
      if (n->kind != NodeKind::Pipe) return;
      auto* p = static_cast<const PipeNode*>(n);
      if (p->isAssign)
        for (const VariableNode* v : p->decl) assigned_.insert(v->idents[0]);
    });
  }

  // Either the checker's own nesting counter passed its limit or the native stack margin is used
  // up. Both lead to a single "not-checked" warning.
  bool depthExceeded() { return depth_ > limits::kMaxCheckDepth || guard_.exhausted(); }

  // typeNameOf: the value whose %T name the variable is declared with, or null.
  void declare(std::string_view name, const Shape& s, const Node* typeNameOf) {
    // Once "$" is redeclared, the slot-0 shortcut in findVar would be wrong, so reads of "$" from
    // then on search the stack.
    if (name == "$") dollarDeclared_ = true;
    bool assigned = assigned_.count(name) != 0;
    // A variable assigned with "=" may be changed by a later iteration, so its declared shape is
    // replaced by any, and it is never tied to a %T source.
    Var v{name, assigned ? Shape::any() : s, nullptr, {}};
    // The path of X is captured at declaration. guarded later accepts a test on the variable only
    // if X still resolves to this same place.
    if (typeNameOf && !assigned && resolve(typeNameOf, v.typeNamePath)) v.typeNameOf = typeNameOf;
    vars_.push_back(std::move(v));
  }

  // The place of the variable a name reads on the stack; false when it is not declared.
  bool findVar(std::string_view name, size_t& at) const {
    // Searches from the top of the stack, so the innermost declaration of a shadowed name wins.
    if (name == "$" && !dollarDeclared_) {
      at = 0;
      return true;
    }
    for (size_t i = vars_.size(); i-- > 0;)
      if (vars_[i].name == name) {
        at = i;
        return true;
      }
    return false;
  }

  // ---- guards: a branch is checked with the kinds its condition leaves ----

  // The value a dot, field or variable node names here; false for a variable that is not
  // declared or that "=" assigns (it may change inside the branch).
  bool resolve(const Node* n, Path& p) const {
    // Example: $x.A.B gives var = slot of $x and names [A, B]. .A.B gives onDot with the current
    // epoch and names [A, B]. Bare dot gives onDot with no names.
    p = Path{};
    p.epoch = epoch_;
    switch (n->kind) {
      case NodeKind::Dot: return true;
      case NodeKind::Field: p.names = static_cast<const FieldNode*>(n)->idents; return true;
      case NodeKind::Variable: {
        auto* v = static_cast<const VariableNode*>(n);
        if (assigned_.count(v->idents[0]) || !findVar(v->idents[0], p.var)) return false;
        p.onDot = false;
        p.names = std::span(v->idents).subspan(1);
        return true;
      }
      default: return false;
    }
  }

  // Two dot paths match only within one epoch, so a test on dot outside a with or range body never
  // narrows the dot inside it. Variable paths match by stack slot.
  static bool samePlace(const Path& a, const Path& b) {
    return a.onDot == b.onDot && (a.onDot ? a.epoch == b.epoch : a.var == b.var);
  }

  // The shape of the value a path names: from the latest narrowing of its longest prefix that
  // holds here, then field by field. `text` is how its root is written, for messages.
  Shape readPath(const Shape& root, const Path& p, bool hasArgs, const Node* at, std::string text) {
    const Shape* start = &root;
    size_t from = 0;
    bool found = false;
    // Scans newest first. A later match replaces the start only if it is longer, so the longest
    // matching prefix wins and, among equal lengths, the newest. Example: narrowings of .A then
    // .A.B with path .A.B.C start from the .A.B shape with from = 2, and only C is read field by
    // field.
    for (size_t i = narrowings_.size(); i-- > 0;) {
      const Narrowing& nw = narrowings_[i];
      size_t len = nw.path.names.size();
      if ((found && len <= from) || len > p.names.size() || !samePlace(nw.path, p) ||
          !std::equal(nw.path.names.begin(), nw.path.names.end(), p.names.begin()))
        continue;
      start = &nw.shape;
      from = len;
      found = true;
    }
    for (size_t i = 0; i < from; ++i) {
      text += ".";
      text += p.names[i];
    }
    Shape from0 = *start;
    // When a narrowing covers the whole path, its shape is returned as is, and no field errors are
    // raised for the names it covers.
    if (from == p.names.size()) return from0;
    return fieldChain(from0, p.names.subspan(from), hasArgs, at, std::move(text));
  }

  // Applies the tests a condition implies for the branch (positive: the body), and gives the
  // dot the branch sees; the narrowed values are pushed onto narrowings_. A test that leaves a
  // value no kind at all shows the branch is never entered: `entered` is then false.
  Shape guarded(const PipeNode* condition, bool positive, const Shape& dot, bool& entered) {
    entered = true;
    Shape d = dot;
    // Returns X only when the variable is declared, never assigned with "=", was declared from a
    // %T of X, and X now resolves to the same place and names. Inside a with body, for instance,
    // .X has a new epoch, so the test is not carried over.
    TypeNameOf typeNameOf = [this](const VariableNode* v) -> const Node* {
      size_t at;
      Path now;
      if (assigned_.count(v->idents[0]) || !findVar(v->idents[0], at)) return nullptr;
      const Var& var = vars_[at];
      if (!var.typeNameOf || !resolve(var.typeNameOf, now) || !samePlace(now, var.typeNamePath) ||
          !std::equal(now.names.begin(), now.names.end(), var.typeNamePath.names.begin(),
                      var.typeNamePath.names.end()))
        return nullptr;
      return var.typeNameOf;
    };
    // impliedTests turns the condition into kind tests on dot, fields or variables. A target that
    // does not resolve to a stable place is ignored.
    for (const KindTest& t : impliedTests(condition, positive, typeNameOf)) {
      Path p;
      if (!resolve(t.target, p)) continue;
      // Tests on dot itself narrow the returned dot directly rather than being pushed. An already
      // unreached dot is left untouched and does not mark the branch as skipped.
      if (p.onDot && p.names.empty()) {
        if (d.reached() && !(d = narrowed(d, t)).reached()) entered = false;
        continue;
      }
      // Beyond kMaxNarrowings the test is dropped, which only loses precision: the branch is then
      // judged with the wider shape.
      if (narrowings_.size() >= kMaxNarrowings) continue;
      // The condition's pipeline already reported faults on this value, so reading it again here
      // must not report them a second time.
      ++quiet_;
      Shape now = readPath(p.onDot ? d : vars_[p.var].shape, p, false, t.target, "");
      --quiet_;
      Shape left = narrowed(now, t);
      // The branch is skipped only when a value that could be reached loses every kind. A value
      // that was already unreached does not decide it.
      if (now.reached() && !left.reached()) entered = false;
      narrowings_.push_back({p, std::move(left)});
    }
    return d;
  }

  // ---- walking ----

  void walk(const Node* n, const Shape& dot) {
    // A full reporter ends the walk. Too deep a tree is reported once and its remaining subtree is
    // skipped.
    if (!n || reporter_.full()) return;
    if (depthExceeded()) return tooDeep(n);
    ++depth_;
    switch (n->kind) {
      case NodeKind::List: {
        auto* list = static_cast<const ListNode*>(n);
        // Records each list's span with the dot it is walked with. The template's root list is
        // flagged, and a template reached with several dots contributes one record per dot.
        if (options_.dots) options_.dots->push_back({tmpl_->source, list->pos, list->end, list == tmpl_->root, dot});
        for (const Node* c : list->nodes) walk(c, dot);
        break;
      }
      case NodeKind::Action: pipeline(static_cast<const ActionNode*>(n)->pipe, dot); break;
      case NodeKind::If:
      case NodeKind::With: {
        auto* b = static_cast<const BranchNode*>(n);
        // Snapshots let variables declared in the condition be visible in both branches and be
        // removed afterwards, and let each branch's narrowings be discarded.
        size_t height = vars_.size(), pushed = narrowings_.size();
        // The condition is evaluated once for its own findings and its value. guarded then reads
        // the implied tests twice, once for the body and once for else.
        Shape v = pipeline(b->pipe, dot);
        bool entered;
        Shape inside = guarded(b->pipe, true, dot, entered);
        if (!entered) {
          // The data never takes this branch: nothing in it is judged.
        } else if (n->kind == NodeKind::With) {
          // The body's dot is the value, which is true there: never absent or null.
          uint64_t outer = epoch_;
          // The with body gets a fresh epoch: its dot is a different value, so narrowings made on
          // the outer dot must not match it.
          epoch_ = ++nextEpoch_;
          Shape body = narrowed(v, KindTest{});
          // The body is walked when the value is unreached, since field reads on an unreached dot
          // report nothing, or when truthiness leaves it some kind. A reachable value that can
          // never be true skips the body.
          if (!v.reached() || body.reached()) walk(b->list, body);
          epoch_ = outer;
        } else {
          walk(b->list, inside);
        }
        // The body's narrowings are dropped before the negated tests are applied, so the else
        // branch never sees them.
        narrowings_.resize(pushed);
        Shape outside = guarded(b->pipe, false, dot, entered);
        // entered now reflects the negated condition. An else that the data can never take is not
        // walked.
        if (b->elseList && entered) walk(b->elseList, outside);
        narrowings_.resize(pushed);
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
    // Reported at most once per Checker, since the flag is never reset between templates. It
    // bypasses finding(), so neither quiet_ nor the invocation hint applies.
    if (tooDeepReported_) return;
    tooDeepReported_ = true;
    reporter_.add(false, "not-checked", *tmpl_->source, at->pos,
                  "the template nests too deeply to be checked past this point",
                  "split the template into smaller ones with define and template");
  }

  void range(const BranchNode* n, const Shape& dot) {
    size_t varsBefore = vars_.size();
    Shape coll = pipeline(n->pipe, dot);
    // pipeline has already pushed the range variables with the collection's shape. They sit just
    // below varsOfLoop, so the loop can retype them in place.
    size_t varsOfLoop = vars_.size();
    // An error only when no kind of the collection can be ranged over. A collection that merely
    // might be unrangeable passes silently here.
    if (coll.reached() && !(coll.kinds & kindsWhere(rules::rangeable))) {
      error("range-kind", lastBegun(n->pipe), "range over " + describeKinds(coll.kinds) + ", which cannot be ranged over",
            "range over a list or a map; to test a value use if or with")
          .hints.emplace_back("rendering stops with: range can't iterate over the value");
    }
    Shape index = Shape::none(), elem = Shape::none();
    // Index and element shapes are joined over every rangeable kind the collection may have.
    // Example: a JSON list or a text map gives an index of Int or Text and an element of the
    // list's element slot or Text.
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
        // A map with a member table but no members, or with no table at all, is treated as holding
        // any JSON value.
        if (coll.members->members.empty()) member = Shape::anyJson();
      } else {
        member = Shape::anyJson();
      }
      elem = join(elem, slotOf(std::make_shared<const Shape>(member)));
    }
    size_t declared = n->pipe->decl.size();
    if (!n->pipe->isAssign) {
      // With one variable it gets the element. With two, the first gets the index and the second
      // the element (for `range $i, $e := .L`, $e is on top). Variables assigned with "=" keep
      // their widened shape.
      if (declared >= 1 && !assigned_.count(vars_[varsOfLoop - 1].name)) vars_[varsOfLoop - 1].shape = elem;
      if (declared >= 2 && !assigned_.count(vars_[varsOfLoop - 2].name)) vars_[varsOfLoop - 2].shape = index;
    }
    // The body is checked even when this data would not run it: an empty collection may
    // have elements another time.
    uint64_t outer = epoch_;
    epoch_ = ++nextEpoch_;
    // When the collection is reachable but its elements have no kind (an empty list, for example),
    // the body is still checked, with any JSON value as dot.
    if (elem.reached() || !coll.reached())
      walk(n->list, elem);
    else
      walk(n->list, Shape::anyJson());
    epoch_ = outer;
    // Drops variables declared inside the body. The loop variables are then set back to the
    // collection's shape for the else branch and whatever follows.
    vars_.resize(varsOfLoop);
    if (!n->pipe->isAssign)
      for (size_t i = 0; i < declared; ++i)
        if (!assigned_.count(vars_[varsOfLoop - 1 - i].name)) vars_[varsOfLoop - 1 - i].shape = coll;
    // The else branch runs with the outer dot, not the element.
    walk(n->elseList, dot);
    vars_.resize(varsBefore);
  }

  void invoke(const TemplateNode* n, const Shape& dot) {
    const Template* t = set_.lookup(n->name);
    if (!t) {
      std::string quotedName = quote(n->name);
      // The pipeline is still evaluated after the error, so faults inside the invocation's
      // argument are reported too.
      Finding& f = error("undefined-template", n, "no template named " + quotedName + " is defined in the set",
                         "define it ({{define " + quotedName + "}}...{{end}}) in one of the files, or correct the name");
      std::vector<std::string> names;
      set_.forEachTemplate([&names](const Template& x) { names.push_back(x.name); });
      std::vector<std::string_view> views(names.begin(), names.end());
      std::vector<std::string_view> close = closestNames(n->name, views);
      if (!close.empty()) {
        std::string h = "did you mean ";
        for (size_t i = 0; i < close.size(); ++i) h += (i ? " or " : "") + quote(close[i]);
        f.hints.emplace_back(h + "?");
      }
      f.hints.emplace_back("rendering stops with: template " + quotedName + " not defined");
      if (n->pipe) pipeline(n->pipe, dot);
      return;
    }
    // Without a pipeline the invoked template's dot is absent. An unreached value schedules
    // nothing, because its fault has already been reported.
    Shape data = n->pipe ? pipeline(n->pipe, dot) : Shape::of(bit(Type::Absent));
    if (data.reached()) schedule(t, data, {n, tmpl_->source});
  }

  // ---- pipelines and commands ----

  Shape pipeline(const PipeNode* p, const Shape& dot) {
    // A missing pipeline yields any, so callers need not test for null.
    if (!p) return Shape::any();
    if (depthExceeded()) {
      tooDeep(p);
      return Shape::any();
    }
    ++depth_;
    Shape piped;
    bool hasPiped = false;
    // Each command after the first gets the previous result, passed through opened, as its final
    // argument. The last result is the pipeline's value.
    for (const CommandNode* c : p->cmds) {
      Shape r = command(c, dot, hasPiped ? &piped : nullptr);
      piped = opened(r);
      hasPiped = true;
    }
    // Only ":=" declares. "=" only assigns, and those names were already widened by
    // collectAssigned. A %T source is tracked only when one variable is declared.
    if (!p->isAssign)
      for (const VariableNode* v : p->decl)
        declare(v->idents[0], piped, p->decl.size() == 1 ? typeNameTarget(p) : nullptr);
    --depth_;
    return piped;
  }

  Shape command(const CommandNode* cmd, const Shape& dot, const Shape* piped) {
    const Node* first = cmd->args[0];
    // A piped value counts as an argument. Example: in `.Name | .Other`, .Other has arguments and
    // fails as a field.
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
    // Dot, nil and constants cannot take arguments. The command then yields no value, so nothing
    // after it is judged.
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
        .hints.emplace_back(std::move(hint));
  }

  // A number, string or boolean constant as a command or as an argument that takes any value.
  Shape constant(const Node* n) {
    // Any other node kind here gives any rather than a fault.
    if (n->kind != NodeKind::Bool && n->kind != NodeKind::String && n->kind != NodeKind::Number) return Shape::any();
    bool overflow;
    Type t = rules::constantType(n, overflow);
    // Overflow is judged by rules::constantType. The result is none, so nothing that depends on
    // the constant is judged further.
    if (overflow) {
      auto* num = static_cast<const NumberNode*>(n);
      error("number-overflow", n, std::string(num->text) + " is too large for an integer",
            "write a smaller number, or write it as a double (" + std::string(num->text) + ".0)")
          .hints.emplace_back("rendering stops with: " + std::string(num->text) + " overflows int");
      return Shape::none();
    }
    return Shape::of(bit(t));
  }

  Shape field(const FieldNode* n, const Shape& dot, bool hasArgs) {
    Path p;
    // A field always resolves (to a path on dot), so the return value is not needed.
    resolve(n, p);
    return readPath(dot, p, hasArgs, n, "");
  }

  Shape variable(const VariableNode* n, bool hasArgs) {
    Path p;
    Shape v = Shape::any();
    // resolve fails for an undeclared name and for a variable assigned with "=". The latter is
    // still read from the stack below, as any plus its field chain, without narrowings.
    if (resolve(n, p)) {
      v = readPath(vars_[p.var].shape, p, hasArgs, n, std::string(n->idents[0]));
    } else if (size_t at; findVar(n->idents[0], at)) {
      v = vars_[at].shape;
      if (n->idents.size() > 1) v = fieldChain(v, std::span(n->idents).subspan(1), hasArgs, n, std::string(n->idents[0]));
    }
    // Only a bare variable is refused with arguments. A trailing field such as $x.F is judged by
    // fieldStep, which knows whether F is a field or a key.
    if (n->idents.size() == 1 && hasArgs && v.reached()) {
      notAFunction(n, std::string(n->idents[0]) + " is a variable and takes no arguments",
                   "rendering stops with: can't give argument to non-function " + canonicalText(n));
      return Shape::none();
    }
    return v;
  }

  Shape chain(const ChainNode* n, const Shape& dot, bool hasArgs) {
    Shape head = Shape::any();
    if (n->node->kind == NodeKind::Pipe) {
      head = pipeline(static_cast<const PipeNode*>(n->node), dot);
    } else if (n->node->kind == NodeKind::Identifier) {
      auto* ident = static_cast<const IdentifierNode*>(n->node);
      // A bare function as the head is called with no arguments: the span holds just its own word.
      // Any other head gives any.
      head = call(ident, ident, std::span(&n->node, 1), nullptr, dot);
    }
    return fieldChain(head, n->fields, hasArgs, lastBegun(n), "(" + canonicalText(n->node) + ")");
  }

  // Applies the names one after another; `path` is how the receiver is written, for messages
  // (empty for dot).
  Shape fieldChain(Shape recv, std::span<const std::string_view> names, bool hasArgs, const Node* at,
                   std::string path) {
    for (size_t i = 0; i < names.size(); ++i) {
      // Only the last name can receive the command's arguments. Reading stops at the first step
      // with no value, whose fault is reported once.
      recv = fieldStep(recv, names[i], hasArgs && i + 1 == names.size(), at, path);
      if (!recv.reached()) return recv;
      path += ".";
      path += names[i];
    }
    return recv;
  }

  Shape fieldStep(const Shape& recv, std::string_view name, bool hasArgs, const Node* at, const std::string& path) {
    // Starting from no value, each kind the receiver may have contributes a result. A fault is
    // reported only when no kind gives one, and then with the first failure recorded.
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
        // Reading a field of a missing value gives a missing value, not a fault.
        case Type::Absent: ok = join(ok, Shape::of(bit(Type::Absent))); return;
        case Type::Record: {
          const Parts* parts = own.record.get();
          if (!parts) {
            // A record whose fields are unknown yields any.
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
          // Existence is checked first, so a misspelled field gets name suggestions before its
          // case is judged.
          if (!rules::fieldReachable(name)) {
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
            // Example: a text map with known keys {"A"} read as .A gives Text and read as .B gives
            // Absent. An unknown map gives Text or Absent.
            ok = join(ok, Shape::of(!keys ? bit(Type::Text) | bit(Type::Absent)
                                    : keys->find(name) ? bit(Type::Text)
                                                       : bit(Type::Absent)));
          } else if (const Parts* parts = own.members.get()) {
            const Shape* m = parts->find(name);
            ok = join(ok, m ? slotOf(std::make_shared<const Shape>(*m)) : Shape::of(bit(Type::Absent)));
          } else {
            // A JSON map with unknown members may hold any JSON in the key or lack it.
            ok = join(ok, join(slotOf(nullptr), Shape::of(bit(Type::Absent))));
          }
          return;
        }
        default: noFields(t, inSlot); return;
      }
    };
    forEachKind(recv.kinds, [&](Type t) {
      // A slot is judged by the kinds it holds. JSON null inside it fails with its own message,
      // and other held kinds are read as if bare.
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
    // Example: a receiver that is a JSON map with member A or text, read as .A, yields A's slot.
    // The text kind's failure is recorded but not reported, since one kind succeeded.
    if (ok.reached()) return ok;
    if (!check.empty()) error(check, at, message, fix).hints.emplace_back("rendering stops with: " + says);
    return Shape::none();
  }

  // ---- calls ----

  // The shape of an argument after its conversion to p; none, with an error, when every
  // kind it may have is refused.
  Shape convert(const Shape& s, Param p, const Node* at, const Function& fn, size_t index) {
    // An unreached argument stays unreached without another fault, so one cause yields one
    // finding.
    if (!s.reached()) return s;
    Shape ok = Shape::none();
    Kinds refused = 0;
    bool absentRefused = false;
    // Each kind as the rules convert it; a slot kind by kind of what it holds.
    auto take = [&](Type t, Type held, const Shape& parts) {
      Type got;
      // A refused slot is counted under the kind it holds, except JSON null, which is counted as
      // the slot itself so the message can say "holding JSON null". A refused absent value is
      // tracked separately for its advice.
      if (!rules::receives(p, t, held, got)) {
        if (t == Type::Absent)
          absentRefused = true;
        else
          refused |= t == Type::Slot && held == Type::Nothing ? bit(Type::Slot) : bit(t == Type::Slot ? held : t);
        return;
      }
      Shape one;
      if (t == Type::Absent) {
        nullShape(p, one);
      } else {
        one = parts;
        one.kinds = bit(got);
        // A value converted to another kind may differ in truthiness, so what was known about it
        // is dropped.
        if (got != t) one.truth = Shape::Truth::Unknown;  // converted: another value
        one.json = one.json || t == Type::Slot;
      }
      ok = join(ok, one);
    };
    forEachKind(s.kinds, [&](Type t) {
      // Param::Itself takes the slot as a value, so slots are split by content only for other
      // parameters.
      if (t != Type::Slot || p == Param::Itself) return take(t, Type::Absent, s);
      const Shape& held = jsonPart(s.content);
      forEachKind(held.kinds, [&](Type h) { take(t, h, held); });
    });
    // An error only when every kind is refused. Partial refusals pass silently here.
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
    f.hints.emplace_back("rendering stops with: " + (absentRefused && !refused
                                                      ? "invalid value; expected " + want
                                                      : "wrong type for value; expected " + want));
    return Shape::none();
  }

  Shape argument(const Node* n, Param p, const Shape& dot, const Function& fn, size_t index) {
    switch (n->kind) {
      // Each argument form is evaluated as a command word would be, without arguments of its own,
      // then converted to the parameter.
      case NodeKind::Dot: return convert(dot, p, n, fn, index);
      case NodeKind::Nil: {
        Shape s;
        // nil is accepted only for parameters that can be null, as decided by nullShape.
        if (nullShape(p, s)) return s;
        error("argument-type", n, "the " + ordinal(index) + " argument of " + fn.name + " cannot be nil",
              "pass " + describeKind(acceptedType(p)))
            .hints.emplace_back("rendering stops with: cannot assign nil to " + std::string(paramTypeName(p)));
        return Shape::none();
      }
      case NodeKind::Field: return convert(field(static_cast<const FieldNode*>(n), dot, false), p, n, fn, index);
      case NodeKind::Variable:
        return convert(variable(static_cast<const VariableNode*>(n), false), p, n, fn, index);
      case NodeKind::Pipe:
        return convert(pipeline(static_cast<const PipeNode*>(n), dot), p, lastBegun(n), fn, index);
      case NodeKind::Chain:
        return convert(chain(static_cast<const ChainNode*>(n), dot, false), p, lastBegun(n), fn, index);
      case NodeKind::Identifier: {
        auto* ident = static_cast<const IdentifierNode*>(n);
        // An identifier as an argument is a call of that function with no arguments: the span
        // holds its own word only.
        const Node* const self[1] = {n};
        return convert(call(ident, ident, self, nullptr, dot), p, n, fn, index);
      }
      default: break;
    }
    // Any other node is a constant. Parameters that take any value take it as it is, while others
    // need rules::constantFits to accept it.
    if (p == Param::Any || p == Param::Itself) return constant(n);
    const char* expected = nullptr;
    if (rules::constantFits(p, n, expected)) return Shape::of(bit(acceptedType(p)));
    std::string text = canonicalText(n);
    error("argument-type", n,
          "the " + ordinal(index) + " argument of " + fn.name + " must be " + describeKind(acceptedType(p)) +
              ", but the constant " + text + " is not",
          p == Param::Text ? "write the text in double quotes" : "pass " + describeKind(acceptedType(p)))
        .hints.emplace_back("rendering stops with: " +
                         (expected ? "expected " + std::string(expected) + "; found " + text
                                   : "can't handle " + text + " for arg of type " + std::string(paramTypeName(p))));
    return Shape::none();
  }

  Shape call(const IdentifierNode* ident, const Node* blame, std::span<const Node* const> args, const Shape* piped,
             const Shape& dot) {
    const Function* fn = ident->func;
    // An identifier with no function attached yields any.
    if (!fn) return Shape::any();
    bool variadic = fn->variadic && !fn->params.empty();
    // args[0] is the function's own word, so words counts the written arguments and n adds the
    // piped value. Example: `.X | printf "%s"` gives words = 1 and n = 2.
    size_t words = args.size() - 1;
    size_t n = words + (piped ? 1 : 0);
    size_t fixed = rules::fixedParams(*fn);
    // A piped value with no kind has already been reported, so this returns before arity is
    // judged, to avoid a second finding.
    if (piped && !piped->reached()) return Shape::none();
    if (std::string fault = rules::arityFault(*fn, words, piped != nullptr); !fault.empty()) {
      std::string want = (variadic ? "at least " : "") + std::to_string(fixed);
      Finding& f = error("argument-count", ident,
                         fn->name + " takes " + want + " argument" + (fixed == 1 ? "" : "s") + ", but here it gets " +
                             std::to_string(n) + (piped ? " (the piped value counts as the last)" : ""),
                         fixed > n ? "add the missing argument" : "remove the extra arguments, or group them in ( )");
      f.hints.emplace_back("rendering stops with: " + fault);
      return Shape::none();
    }
    std::vector<Shape> shapes;
    shapes.reserve(n);
    bool reached = true;
    for (size_t i = 0; i < words; ++i) {
      // Arguments are evaluated in order and all of them are judged even after one fails. The
      // call's result is unreached if any argument is.
      Shape s = argument(args[i + 1], rules::paramOfWord(*fn, i), dot, *fn, i);
      reached = reached && s.reached();
      shapes.push_back(std::move(s));
    }
    if (piped) {
      // The piped value fills the parameter after the written words and is blamed at the last
      // word's innermost node, or at the function name when there are no words.
      Shape s = convert(*piped, rules::paramOfPiped(*fn, words), words ? lastBegun(args[words]) : ident, *fn, n - 1);
      reached = reached && s.reached();
      shapes.push_back(std::move(s));
    }
    if (!reached) return Shape::none();
    if (!isBuiltin(fn)) {
      // Functions that are not built in take their result shape from options_.results by name, and
      // any when it is not listed.
      auto r = options_.results.find(fn->name);
      return r == options_.results.end() ? Shape::any() : r->second;
    }
    return builtin(fn->name, blame, args, shapes);
  }

  // ---- the built-ins ----

  Finding& callFails(const Node* blame, std::string_view name, std::string message, std::string fix,
                     std::string says, std::string_view check = "operand-kind") {
    // The check defaults to "operand-kind". Every finding made here carries rendering's "error
    // calling NAME:" text as a hint.
    Finding& f = error(check, blame, std::move(message), std::move(fix));
    f.hints.emplace_back("rendering stops with: error calling " + std::string(name) + ": " + says);
    return f;
  }

  Shape builtin(std::string_view name, const Node* blame, std::span<const Node* const> args, std::vector<Shape>& a) {
    if (name == "and" || name == "or") {
      Shape r = Shape::none();
      // and/or return one of their operands, so the result may have any kind any operand has.
      for (const Shape& s : a) r = join(r, s);
      return r;
    }
    if (name == "not") return Shape::of(bit(Type::Bool));
    if (name == "len") return len(blame, a[0]);
    if (name == "index") return index(blame, args, a);
    if (name == "slice") return slice(blame, a);
    // Comparisons always yield Bool, even after a fault, so the text that follows is still judged.
    if (name == "eq" || name == "ne" || name == "lt" || name == "le" || name == "gt" || name == "ge") {
      compare(name, blame, args, a);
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
    // Every other built-in, printf included, is taken to yield text.
    return Shape::of(bit(Type::Text));
  }

  Shape len(const Node* blame, const Shape& x) {
    const Kinds measurable = kindsWhere(rules::hasLength);
    // A warning when the data may give both a measurable and an unmeasurable kind. Example: a JSON
    // value that is text or JSON null fails only for null, so the advice is to make sure the value
    // exists.
    if (fromData(x) && (x.kinds & measurable) && (x.kinds & ~measurable)) {
      Kinds failing = x.kinds & ~measurable;
      warning("data-len", blame,
              "len fails when its operand is " + describeKinds(failing) + ", which this data may give: only text, lists "
              "and maps have a length",
              failing == bit(Type::Nothing) ? "make sure the value exists: {{with X}}{{len .}}{{end}}"
                                            : "test the kind first: {{if eq (printf \"%T\" X) \"text\"}}{{len X}}{{end}}")
          .hints.emplace_back("rendering then stops with: error calling len: " +
                           (failing == bit(Type::Nothing)
                                ? std::string("len of untyped nil")
                                : "len of type " + std::string(typeName(firstKind(failing & ~bit(Type::Nothing))))));
    }
    // An error only when no kind has a length. Constants and other values not taken from the data
    // never get the warning above.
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
  Shape index(const Node* blame, std::span<const Node* const> args, std::vector<Shape>& a) {
    Shape x = opened(a[0]);
    // Only a value that is certainly missing fails outright. Otherwise the absent kind is removed
    // and indexing goes on with the rest.
    if (x.only(bit(Type::Absent))) {
      callFails(blame, "index", "index of a value that is certainly missing here",
                "make sure the value exists: {{with X}}{{index . KEY}}{{end}}", "index of untyped nil");
      return Shape::none();
    }
    x.kinds &= ~bit(Type::Absent);
    // Each later argument is one index step. a[k] pairs with args[k + 1], since args[0] is the
    // word "index".
    for (size_t k = 1; k < a.size() && x.reached(); ++k) {
      Shape i = opened(a[k]);
      if (!i.reached()) return Shape::none();
      Shape next = Shape::none();
      std::string why, says;
      auto step = [&](Type t, const Shape& from) {
        const Type key = rules::indexKey(t);  // what the rules index this kind by
        // says is refilled for each kind until a fault is recorded, so the rendering text matches
        // the first kind that failed.
        if (why.empty()) {
          if (key == Type::Int)
            says = i.only(bit(Type::Absent)) ? "cannot index slice/array with nil"
                                             : "cannot index slice/array with type " + oneTypeName(i);
          else if (key == Type::Text)
            says = i.only(bit(Type::Absent)) ? "value is nil; should be of type text"
                                             : "value has type " + oneTypeName(i) + "; should be text";
          else
            says = "can't index item of type " + std::string(typeName(t));
        }
        if (key == Type::Int) {
          if (i.kinds & kindsWhere(rules::integerKind))
            next = join(next, t == Type::Text ? Shape::of(bit(Type::Byte)) : slotOf(from.element));
          else if (why.empty())
            why = describeKind(t) + " is indexed by an integer, not by " + describeKinds(i.kinds);
        } else if (key == Type::Text) {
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
        } else if (why.empty()) {
          why = describeKind(t) + " cannot be indexed";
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
      // A step fails only when no kind of the value and key works. Example: a JSON map indexed by
      // an Int fails with "indexed by text".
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
    // count is the number of indexes. a[0] is the value being sliced.
    size_t count = a.size() - 1;
    std::string badIndex, badIndexSays;
    for (size_t k = 1; k < a.size(); ++k) {
      Shape i = opened(a[k]);
      if (!i.reached()) return Shape::none();
      // Only the first non-integer index is kept for the message. It makes every kind that can be
      // sliced fail below.
      if (!(i.kinds & kindsWhere(rules::integerKind)) && badIndex.empty()) {
        badIndex = "an index of slice must be an integer, not " + describeKinds(i.kinds);
        badIndexSays = i.only(bit(Type::Absent)) ? "cannot index slice/array with nil"
                                                 : "cannot index slice/array with type " + oneTypeName(i);
      }
    }
    Shape ok = Shape::none();
    std::string why, says;
    forEachKind(x.kinds, [&](Type t) {
      std::string fault, text;
      switch (rules::sliceFault(t, count)) {
        case rules::SliceFault::Nil:
          fault = "the value is missing here";
          text = "slice of untyped nil";
          break;
        case rules::SliceFault::TooMany:
          fault = "slice takes at most three indexes, here " + std::to_string(count);
          text = "too many slice indexes: " + std::to_string(count);
          break;
        case rules::SliceFault::Kind:
          fault = describeKind(t) + " cannot be sliced";
          text = "can't slice item of type " + std::string(typeName(t));
          break;
        case rules::SliceFault::ThreeOnText:
          fault = "text cannot be sliced with three indexes";
          text = "cannot 3-index slice a string";
          break;
        case rules::SliceFault::None:
          fault = badIndex;
          text = badIndexSays;
          break;
      }
      if (fault.empty()) {
        Shape r = Shape::of(bit(t));
        // Slicing keeps the kind, and a list keeps its element shape.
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

  // args: the command's words (the function name first), for constants in the fix.
  void compare(std::string_view name, const Node* blame, std::span<const Node* const> args, std::vector<Shape>& a) {
    Shape x = opened(a[0]);
    if (!x.reached()) return;
    if (a.size() < 2) {
      // The check is named "comparison" rather than the default.
      callFails(blame, name, std::string(name) + " needs a second value to compare with",
                "add the value to compare with", "missing argument for comparison", "comparison");
      return;
    }
    Shape y = opened(a[1]);
    if (!y.reached()) return;
    const bool ordered = name != "eq" && name != "ne";
    // The kinds of each side that fail with every kind of the other.
    Kinds failX = 0, failY = y.kinds;
    forEachKind(x.kinds, [&](Type s) {
      bool any = false;
      forEachKind(y.kinds, [&](Type t) {
        if (rules::compareFault(ordered, s, t) == rules::CompareFault::None) {
          any = true;
          failY &= ~bit(t);
        }
      });
      if (!any) failX |= bit(s);
    });
    const Kinds comparable = kindsWhere(rules::comparable);
    // invalid means at least one side has no comparable kind at all, which selects rendering's
    // "invalid type" text over "incompatible types".
    bool invalid = !(x.kinds & comparable) || !(y.kinds & comparable);
    // An integer constant beside a JSON number: the fix writes it as a double.
    std::string doubled;
    for (size_t k = 0; k < 2; ++k) {
      const Shape& number = k == 0 ? x : y;
      // Example: `eq .Price 80` with .Price a Double makes the advice read "write 80 as 80.0". A
      // constant with a dot or exponent keeps the general wording.
      if (!number.only(bit(Type::Int)) || !(k == 0 ? y : x).has(Type::Double)) continue;
      doubled = "JSON numbers are doubles: write the integer constant as a double";
      if (k + 1 < args.size() && args[k + 1]->kind == NodeKind::Number) {
        std::string text(static_cast<const NumberNode*>(args[k + 1])->text);
        if (text.find_first_not_of("+-0123456789") == std::string::npos)
          doubled = "JSON numbers are doubles: write " + text + " as " + text + ".0";
      }
    }
    // Every kind of x fails, so the comparison can never succeed: an error. Anything short of that
    // becomes at most a warning below.
    if (failX == x.kinds) {
      std::string fix = invalid ? "compare texts, numbers or booleans; test a list or map with if or len"
                        : doubled.empty() ? "compare values of one kind"
                                          : "JSON numbers are doubles: write the constant as a double (80.0, not 80)";
      callFails(blame, name,
                std::string(name) + " compares " + describeKinds(x.kinds) + " with " + describeKinds(y.kinds) +
                    ", which can never be compared",
                fix, rules::compareFaultText(invalid ? rules::CompareFault::Invalid : rules::CompareFault::Incompatible),
                "comparison");
      return;
    }
    bool dataX = failX && fromData(x), dataY = failY && fromData(y);
    // Partial failures are reported only for values taken from the data.
    if (!dataX && !dataY) return;
    Kinds failing = (dataX ? failX : 0) | (dataY ? failY : 0);
    std::string when = dataX ? "its first operand is " + describeKinds(failX) : "";
    if (dataY) when += (dataX ? ", or its second is " : "its second operand is ") + describeKinds(failY);
    std::string fix = doubled;
    if (fix.empty() && !(failing & ~(bit(Type::Absent) | bit(Type::Nothing))))
      fix = "make sure the value exists first: {{with X}}{{if " + std::string(name) + " . ...}}...{{end}}{{end}}";
    if (fix.empty()) {
      // The kind the other side has, when it has one: what the test should ask for.
      const Shape& other = dataX ? y : x;
      Kinds wanted = other.kinds & comparable;
      // Suggests the other side's kind when it has exactly one comparable kind (wanted & (wanted -
      // 1) is zero for a single bit), and Double otherwise.
      std::string kind(typeName(wanted && !(wanted & (wanted - 1)) ? firstKind(wanted) : Type::Double));
      fix = "test the kind first: {{if eq (printf \"%T\" X) \"" + kind + "\"}}...{{end}}";
    }
    // A missing value or JSON null, or a failing side with no comparable kind, gives rendering's
    // "invalid type" text. Otherwise it is "incompatible types".
    bool nil = failing & (bit(Type::Absent) | bit(Type::Nothing));
    warning("data-comparison", blame,
            std::string(name) + " fails when " + when + ", which this data may give: it compares " +
                describeKinds(x.kinds) + " with " + describeKinds(y.kinds),
            fix)
        .hints.emplace_back("rendering then stops with: error calling " + std::string(name) + ": " +
                         rules::compareFaultText(nil || !(failing & comparable) ? rules::CompareFault::Invalid
                                                                                 : rules::CompareFault::Incompatible));
  }

  // ---- printf ----

  // The format read by the printer's own directive reader, each directive judged by the
  // kinds of the operands it takes.
  void printf(const StringNode* format, std::span<const Shape> operands) {
    // The reader is given the operand count, so it can report missing or badly indexed operands.
    DirectiveReader reader(format->text, operands.size());
    std::string fmt(format->quoted);
    auto report = [&](std::string_view check, std::string message, std::string fix, std::string marker) {
      error(check, format, std::move(message), std::move(fix)).hints.emplace_back("the output shows " + marker);
    };
    Directive d;
    while (reader.next(d)) {
      std::string conv = verbText(d.verb);
      // A width or precision written as * consumes an operand of its own, which must be an
      // integer.
      for (auto [star, s] : {std::pair{d.widthStar, d.widthOperand}, std::pair{d.precisionStar, d.precisionOperand}}) {
        if (!star) continue;
        if (s == Directive::kNoOperand) {
          report("printf-width", "a * in the format takes an operand, and none is left", "add the width operand",
                 "%!(BADWIDTH) or %!(BADPREC)");
          continue;
        }
        Shape w = opened(operands[s]);
        if (w.reached() && !(w.kinds & kindsWhere(rules::integerKind)))
          report("printf-width",
                 "a * width or precision takes operand " + std::to_string(s + 1) + ", which is " +
                     describeKinds(w.kinds) + ", not an integer",
                 "pass an integer (a constant like 5, or len)", "%!(BADWIDTH) or %!(BADPREC)");
      }
      switch (d.what) {
        case Directive::What::Percent: break;
        case Directive::What::NoVerb:
          report("printf-arguments", "the format ends inside a conversion (a % with no verb)",
                 "end the conversion with a verb, or write %% for a percent sign", "%!(NOVERB)");
          break;
        case Directive::What::BadIndex:
          report("printf-arguments", "the operand index of " + conv + " is malformed or names no operand",
                 "number operands from [1] to [" + std::to_string(operands.size()) + "]", "%!" + conv.substr(1) + "(BADINDEX)");
          break;
        case Directive::What::Missing:
          report("printf-arguments",
                 conv + " has no operand left: the format needs more than the " + std::to_string(operands.size()) +
                     " given",
                 "add the missing operand, or write %% for a percent sign", "%!" + conv.substr(1) + "(MISSING)");
          break;
        case Directive::What::Operand: verb(format, d, conv, opened(operands[d.operand]), report); break;
      }
    }
    // Leftover operands are reported only when no explicit [n] index reorders them, since
    // reordering makes the count unreliable.
    if (!reader.reordered() && reader.nextOperand() < operands.size()) {
      size_t extra = operands.size() - reader.nextOperand();
      report("printf-arguments",
             std::to_string(extra) + " operand" + (extra == 1 ? " is" : "s are") + " left over: the format " +
                 fmt + " uses " + std::to_string(reader.nextOperand()),
             "add a verb for each operand, or remove the operands the format does not print", "%!(EXTRA ...)");
    }
  }

  // One operand printed with the directive's verb.
  template <class Report>
  void verb(const StringNode* format, const Directive& d, const std::string& conv, const Shape& v, Report& report) {
    // An unreached operand has already been reported.
    if (!v.reached()) return;
    // Containers format element by element: the verb decides for the other kinds, and what
    // the shape knows of the elements, keys and fields inside decides for the containers.
    Kinds fitting = 0;
    forEachKind(v.kinds, [&](Type t) {
      if (verbFits(d.verb, t)) fitting |= bit(t);
    });
    const Kinds held = fitting & kContainerKinds;
    // %T, %p and %w treat a container as one value. Every other verb is applied to its elements,
    // keys and fields.
    const bool elementwise = d.verb != 'T' && d.verb != 'p' && d.verb != 'w';
    const bool markedInside = held && elementwise && markerInside(v, d.verb) == Marker::Always;
    // When the parts inside are known to reject the verb, the containers are counted as not
    // fitting.
    if (markedInside) fitting &= ~kContainerKinds;
    const Kinds plain = v.kinds & ~kContainerKinds, plainFitting = fitting & ~kContainerKinds;
    std::string fix = "use a verb for " + describeKinds(plain) + " (%v prints any value)";
    if (v.has(Type::Double) && (d.verb == 'd' || d.verb == 'x' || d.verb == 'X'))
      fix = "JSON numbers are doubles: use %.0f for a whole number, or %v";
    std::string type = oneTypeName(v);
    std::string marker = "%!" + conv.substr(1) + "(" + (type == "..." ? "TYPE" : type) + "=VALUE)";
    std::string operand = " operand " + std::to_string(d.operand + 1);
    // Outcomes, in order: only containers were possible and their insides fail; nothing fits; only
    // containers fit while plain kinds fail; some plain kinds fail and the value comes from the
    // data. Only the first two are errors.
    if (!fitting && markedInside) {
      // What inside does not take the verb, where the shape knows it.
      Kinds bad = v.inside != kUnknownKinds ? v.inside & ~kindsFitting(d.verb) : 0;
      // one is true when bad has exactly one bit, so the marker can name that kind.
      bool one = bad && !(bad & (bad - 1));
      std::string inner = !one                     ? "TYPE=VALUE"
                          : bad == bit(Type::Nothing) ? "<nil>"
                                                    : std::string(typeName(firstKind(bad))) + "=VALUE";
      report("printf-verb",
             conv + " cannot print" + operand + ", which is " + describeKinds(v.kinds) + ": printing applies " + conv +
                 " to each element, key and field inside, and " +
                 (bad ? describeKinds(bad) + " there cannot take it" : "some of them cannot take it"),
             "use %v, which prints any value, or print the parts " + conv + " fits one by one",
             "%!" + conv.substr(1) + "(" + inner + ")");
    } else if (!fitting) {
      report("printf-verb", conv + " cannot print" + operand + ", which is " + describeKinds(v.kinds), fix, marker);
    } else if (!plainFitting && plain) {
      warning("printf-verb", format,
              conv + " prints" + operand + " only if it is a list or a map; as " + describeKinds(plain) +
                  " it prints an error marker",
              fix)
          .hints.emplace_back("the output then shows " + marker);
    } else if (Kinds failing = (plain & ~fitting) | (plainFitting && markedInside ? held : 0); failing && fromData(v)) {
      warning("data-printf-verb", format,
              conv + " prints an error marker when" + operand + " is " + describeKinds(failing) +
                  ", which this data may give; it prints " + describeKinds(plainFitting),
              "use %v, which prints any value, or test the kind first: {{if eq (printf \"%T\" X) \"" +
                  std::string(typeName(firstKind(plainFitting))) + "\"}}...{{end}}")
          .hints.emplace_back("the output then shows %!" + conv.substr(1) + "(TYPE=VALUE)");
    }
  }

  const Set& set_;
  const Options& options_;
  Reporter& reporter_;
  util::StackGuard guard_;
  std::deque<Job> jobs_;
  // The dot shapes recorded for each template, used by schedule to drop repeats and apply the cap.
  std::map<const Template*, std::vector<Shape>> seen_;
  const Template* tmpl_ = nullptr;
  Via via_;
  static constexpr size_t kMaxNarrowings = 64;  // more nested guards are not applied
  std::vector<Var> vars_;
  std::vector<Narrowing> narrowings_;
  // epoch_ is the current dot's epoch. nextEpoch_ only grows, so every with body, range body and
  // template run gets a unique one.
  uint64_t epoch_ = 0, nextEpoch_ = 0;
  // A counter rather than a flag, so nested quiet reads restore correctly.
  int quiet_ = 0;  // reading a guarded value: no findings
  Finding discard_;
  // Views into the parse tree's identifiers, valid as long as the set lives.
  std::unordered_set<std::string_view> assigned_;
  int depth_ = 0;
  bool tooDeepReported_ = false;
  // Makes findVar stop taking slot 0 for "$".
  bool dollarDeclared_ = false;  // "$" declared again: reads search the stack
};

}  // namespace

Finding& Reporter::add(bool error, std::string_view check, const Source& source, uint32_t offset, std::string message,
                       std::string fix) {
  // Findings are deduplicated by file, check, offset and message, so a fault met under several
  // dots or invocations is reported once. A duplicate, or any finding once the reporter is full,
  // returns a freshly reset discard object.
  if (full() || !seen_.insert({source.name + "\n" + std::string(check), offset, message, ""}).second) {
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
  // sources_ runs parallel to findings_, index for index, and is used by take to compute lines.
  sources_.push_back(&source);
  return f;
}

std::vector<Finding> Reporter::take() {
  // Lines and columns in one pass over each file's text, in the order of the offsets.
  std::vector<size_t> order(findings_.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Sorting by file, source and offset lets each source be scanned once from its start. The stable
  // sort keeps insertion order for identical keys.
  std::stable_sort(order.begin(), order.end(), [this](size_t a, size_t b) {
    return std::tie(findings_[a].file, sources_[a], findings_[a].offset, findings_[a].check) <
           std::tie(findings_[b].file, sources_[b], findings_[b].offset, findings_[b].check);
  });
  std::vector<Finding> out;
  out.reserve(order.size());
  const Source* source = nullptr;
  size_t pos = 0, line = 1, lineStart = 0;
  for (size_t i : order) {
    // Sorted findings of one source are contiguous, so counting restarts only when the source
    // changes.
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
  // take empties the reporter, so a second call returns nothing.
  findings_.clear();
  sources_.clear();
  return out;
}

std::vector<Finding> checkSet(const Set& set, const Options& options) {
  Reporter reporter(options.maxFindings);
  Checker(set, options, reporter).run();
  // Text warnings are gathered only while room remains, and always after the walk, so they come
  // after the walk's findings in the limit.
  if (!reporter.full()) textWarnings(set, reporter);
  return reporter.take();
}

}  // namespace quilvaron::tmpl::check
