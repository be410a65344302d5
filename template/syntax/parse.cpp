// Recursive-descent parser over the token stream of one file. Every failure sets the one
// report and makes the current function return null / false, so the error travels up
// without exceptions.
#include "template/syntax/parse.h"


#include <algorithm>
#include <cstdint>
#include <unordered_map>

#include "template/text/forms.h"
#include "template/syntax/lex.h"
#include "template/syntax/literal.h"
#include "unicode/unicode.h"
#include "util/stack.h"

namespace quilvaron::tmpl {

namespace {

// What parsing one text-or-action produced: a node, or one of the markers that end a list.
enum class Marker : uint8_t { None, End, Else, ElseIf };

struct Item {
  Node* node = nullptr;
  Marker marker = Marker::None;
  uint32_t pos = 0;
  uint32_t delim = 0;  // a marker's "{{"
};

const char* markerText(Marker m) { return m == Marker::End ? "{{end}}" : "{{else}}"; }

// The word of a structure's keyword, as messages and hints name it.
const char* keywordName(Tok k) {
  switch (k) {
    case Tok::If: return "if";
    case Tok::Range: return "range";
    case Tok::With: return "with";
    case Tok::Define: return "define";
    default: return "block";
  }
}

// What a pipeline is part of, by the token that opened it (a keyword, "{{" for a plain
// action, "(" for a parenthesized pipeline), as its error messages name it.
const char* pipelineContext(Tok opener) {
  switch (opener) {
    case Tok::If: case Tok::Range: case Tok::With: return keywordName(opener);
    case Tok::Block: return "block clause";
    case Tok::Template: return "template clause";
    case Tok::LeftParen: return "parenthesized pipeline";
    default: return "command";
  }
}


bool startsOperand(Tok k) {
  switch (k) {
    case Tok::Bool: case Tok::CharConst: case Tok::Complex: case Tok::Dot: case Tok::Field:
    case Tok::Identifier: case Tok::LeftParen: case Tok::Number: case Tok::Nil:
    case Tok::RawString: case Tok::String: case Tok::Variable:
      return true;
    default:
      return false;
  }
}

// The visible variable names of one template body: a stack that control structures cut
// back, with a count per name so that lookups stay constant-time however many names a
// body declares.
class Scope {
 public:
  Scope() { push("$"); }
  void push(std::string_view name) {
    names_.push_back(name);
    ++count_[name];
  }
  size_t size() const { return names_.size(); }
  void cutBack(size_t n) {
    while (names_.size() > n) {
      auto it = count_.find(names_.back());
      if (--it->second == 0) count_.erase(it);
      names_.pop_back();
    }
  }
  bool visible(std::string_view name) const { return count_.count(name) != 0; }
  const std::vector<std::string_view>& names() const { return names_; }

 private:
  std::vector<std::string_view> names_;
  std::unordered_map<std::string_view, uint32_t> count_;
};


class Parser {
 public:
  Parser(NodeArena& arena, const FunctionTable& functions, const Source& src, FileTemplates& out,
         std::string& error, ReportParts* parts, std::vector<ParseHint>* hints)
      : arena_(arena), functions_(functions), src_(src), lex_(src.text), file_(out), error_(error), parts_(parts),
        hints_(hints) {}

  bool parseFile();

 private:
  // ---- token buffer: up to three tokens put back ----
  Token next() {
    if (peekCount_ > 0) {
      --peekCount_;
    } else {
      tok_[0] = lex_.next();
      lastLine_ = tok_[0].line;
      lastStart_ = tok_[0].start;
    }
    consumedBefore_ = consumed_;
    consumed_ = tok_[peekCount_].start;
    return tok_[peekCount_];
  }
  void stepBack() {
    ++peekCount_;
    consumed_ = consumedBefore_;
  }
  void stepBack(const Token& t1) {  // t1 comes back first, then tok_[0]
    tok_[1] = t1;
    peekCount_ = 2;
  }
  void stepBack(const Token& t2, const Token& t1) {  // t2, then t1, then tok_[0]
    tok_[1] = t1;
    tok_[2] = t2;
    peekCount_ = 3;
  }
  Token peek() {
    Token t = next();
    stepBack();
    return t;
  }
  Token nextNonSpace() {
    Token t;
    do t = next();
    while (t.kind == Tok::Space);
    return t;
  }
  Token peekNonSpace() {
    Token t = nextNonSpace();
    stepBack();
    return t;
  }

  // ---- errors ----
  bool failAt(uint32_t line, std::string_view msg) {
    if (failed_) return false;
    failed_ = true;
    error_ = "template: ";
    error_ += src_.name;
    error_ += ':';
    error_ += std::to_string(line);
    error_ += ": ";
    error_ += msg;
    if (parts_) {
      // The column is that of the token taken last (not one only looked at), or else of the
      // token read last, when the report names its line.
      long column = -1;
      for (uint32_t offset : {consumed_, lastStart_}) {
        const LineColumn at = lineColumn(src_.text, offset);
        if (at.line == line) {
          column = static_cast<long>(at.column);
          break;
        }
      }
      *parts_ = {src_.name, line, column, "", "", std::string(msg)};
    }
    return false;
  }
  bool fail(std::string_view msg) { return failAt(lastLine_, msg); }
  bool unexpected(const Token& t, std::string_view context) {
    std::string msg = "unexpected ";
    renderToken(msg, t);
    msg += " in ";
    msg += context;
    fail(msg);
    if (t.kind == Tok::Error) lexicalHint();
    return false;
  }
  // An error token met where a term or the token after an operand belongs.
  bool failToken(const Token& t) {
    fail(t.text);
    lexicalHint();
    return false;
  }
  bool fail(std::string_view a, std::string_view b) {
    std::string msg(a);
    msg += b;
    return fail(msg);
  }
  bool failQuoted(std::string_view a, std::string_view b) {
    std::string msg(a);
    quote(msg, b);
    return fail(msg);
  }
  // One more level of nesting while it lives; false when the level is one too many.
  // Besides the fixed bound, the thread's stack bounds the depth, checked at every level
  // (a level takes about a kilobyte and a half), so a template nested too deep for any
  // stack, however small, fails instead of crashing.
  class Level {
   public:
    explicit Level(Parser& p) : p_(p) {
      ok_ = ++p_.depth_ <= kMaxNesting && !p_.stack_.exhausted();
      if (!ok_) p_.fail("nesting too deep");
    }
    ~Level() { --p_.depth_; }
    Level(const Level&) = delete;
    Level& operator=(const Level&) = delete;
    explicit operator bool() const { return ok_; }

   private:
    Parser& p_;
    bool ok_;
  };

  // Children of the lists and commands being parsed gather on one shared stack and move
  // into their node in one exactly sized allocation when it is complete; nested lists and
  // commands finish before their parent takes its next child, so each parent's children
  // stay on top.
  size_t childMark() const { return children_.size(); }
  void takeChildren(std::vector<Node*>& into, size_t mark) {
    into.assign(children_.begin() + static_cast<std::ptrdiff_t>(mark), children_.end());
    children_.resize(mark);
  }

  template <class T, class... A>
  T* make(uint32_t pos, A... a) {
    T* n = arena_.make<T>(a...);
    n->pos = pos;
    return n;
  }

  // ---- grammar ----
  // `delim`: the offset of the "{{" that starts the action.
  Item textOrAction();
  Item action(uint32_t delim);
  Item elseMarker();
  // chained: the if of an "else if", which the chain's first if opened and closes.
  Node* control(Tok keyword, uint32_t delim, bool chained);
  ListNode* itemList(Item& end);
  Node* templateClause(bool block, uint32_t delim);
  bool templateName(const Token& t, std::string_view context, std::string& name);
  bool define(uint32_t delim);
  // The body of a define or block template, up to its end marker; adds the template.
  // markerLine: the line for a wrong end marker (0: the marker's own line).
  bool definition(std::string name, Tok keyword, uint32_t delim, uint32_t markerLine);
  // defined: the "{{" of the define or block that gives the body (kNoPlace: the file's
  // own top-level text).
  bool addTemplate(std::string name, ListNode* body, uint32_t defined);
  PipeNode* pipeline(Tok opener);  // opener: see pipelineContext()
  CommandNode* command();
  Node* operand();
  Node* term();
  Node* functionName(const Token& t);
  Node* variable(const Token& t);
  Node* numberConstant(const Token& t);
  Node* parenthesized();
  Node* stringConstant(const Token& t);
  const Function* findFunction(std::string_view name) const;

  // ---- hints for the author, added right after the failure they explain ----
  static constexpr uint32_t kNoPlace = UINT32_MAX;
  // A control structure, define or block whose end marker has not been read yet.
  struct Open {
    Tok keyword;
    uint32_t delim;
  };
  void hint(HintKind kind, std::string what, uint32_t at, uint32_t other = kNoPlace) {
    if (!hints_) return;
    ParseHint h;
    h.kind = kind;
    h.what = std::move(what);
    if (at != kNoPlace) h.at = placeOf(src_, at);
    if (other != kNoPlace) h.other = placeOf(src_, other);
    hints_->push_back(std::move(h));
  }
  void unclosedHint(std::string what, uint32_t at, std::string closer) {
    if (!hints_ || at == kNoPlace) return;
    hint(HintKind::Unclosed, std::move(what), at);
    hints_->back().closer = std::move(closer);
  }
  // The innermost open structure has just read its end marker.
  void closeStructure() {
    lastClosed_ = open_.back();
    lastClosedEnd_ = lastEnd_;
    open_.pop_back();
  }
  void openStructureHints();
  void lexicalHint();
  void similarNamesHint(std::string_view name, std::vector<std::string_view> candidates,
                        std::string_view prefix);

  NodeArena& arena_;
  const FunctionTable& functions_;
  const Source& src_;
  Lexer lex_;
  FileTemplates& file_;
  std::string& error_;
  ReportParts* parts_;
  std::vector<ParseHint>* hints_;
  std::vector<Open> open_;
  Open lastClosed_{Tok::EndOfInput, 0};  // EndOfInput: nothing closed yet
  uint32_t lastClosedEnd_ = 0;           // the "{{" of the end marker that closed it
  uint32_t lastEnd_ = 0;                 // the "{{" of the last end marker read
  std::unordered_map<std::string, uint32_t> definedAt_;  // names given a body by define or block
  bool failed_ = false;
  Token tok_[3];
  int peekCount_ = 0;
  uint32_t lastLine_ = 1;
  uint32_t lastStart_ = 0;       // offset of the token read last
  uint32_t consumed_ = 0;        // offset of the token taken last (peeks step back)
  uint32_t consumedBefore_ = 0;  // the one taken before it
  int depth_ = 0;
  util::StackGuard stack_{limits::kStackReserve};
  Scope scope_;  // visible variable names of the current body
  std::vector<Node*> children_;
};

}  // namespace

// file := { text | action | "{{" "define" string "}}" itemList "{{" "end" "}}" }
// The file's top-level items form the template named after the file; definitions join
// the set beside it. An end or else marker at the top level is an error.
bool Parser::parseFile() {
  ListNode* root = make<ListNode>(peek().start);
  const size_t mark = childMark();
  while (peek().kind != Tok::EndOfInput) {
    if (peek().kind == Tok::LeftDelim) {
      Token delim = next();
      if (nextNonSpace().kind == Tok::Define) {
        if (!define(delim.start)) return false;
        continue;
      }
      stepBack(delim);
    }
    Item it = textOrAction();
    if (failed_) return false;
    if (it.marker != Marker::None) {
      fail("unexpected ", markerText(it.marker));
      if (lastClosed_.keyword != Tok::EndOfInput)
        hint(HintKind::NothingOpen, keywordName(lastClosed_.keyword), lastClosed_.delim, lastClosedEnd_);
      return false;
    }
    children_.push_back(it.node);
  }
  takeChildren(root->nodes, mark);
  root->end = static_cast<uint32_t>(src_.text.size());
  return addTemplate(src_.name, root, kNoPlace);
}

// item := text | "{{" action
Item Parser::textOrAction() {
  Token t = nextNonSpace();
  if (t.kind == Tok::Text) {
    auto* n = make<TextNode>(t.start);
    n->text = t.text;
    return {n};
  }
  if (t.kind == Tok::LeftDelim) {
    Item it = action(t.start);
    it.delim = t.start;
    if (it.marker == Marker::End) lastEnd_ = t.start;
    return it;
  }
  unexpected(t, "input");
  return {};
}

// action := "block" blockClause | "else" elseMarker | "end" "}}"
//         | ("if" | "range" | "with") control | "template" templateClause
//         | pipeline "}}"
Item Parser::action(uint32_t delim) {
  Token t = nextNonSpace();
  switch (t.kind) {
    case Tok::Block:
      return {templateClause(true, delim)};
    case Tok::Else:
      return elseMarker();
    case Tok::End: {
      Token d = nextNonSpace();
      if (d.kind != Tok::RightDelim) {
        unexpected(d, "end");
        return {};
      }
      return {nullptr, Marker::End, d.start};
    }
    case Tok::If:
    case Tok::Range:
    case Tok::With:
      return {control(t.kind, delim, false)};
    case Tok::Template:
      return {templateClause(false, delim)};
    case Tok::Define:
      // Only the top level of a file reads define clauses; here a body is still open,
      // often because an end marker is missing.
      unexpected(t, "command");
      if (!open_.empty())
        hint(HintKind::DefineInBody, keywordName(open_.back().keyword), open_.back().delim);
      return {};
    default:
      break;
  }
  stepBack();
  PipeNode* pipe = pipeline(Tok::LeftDelim);
  if (!pipe) return {};
  auto* n = make<ActionNode>(pipe->pos);
  n->pipe = pipe;
  return {n};
}

// elseMarker := "}}" | "if" ...   (the "if" of "else if" is left for control() to read)
Item Parser::elseMarker() {
  Token p = peekNonSpace();
  if (p.kind == Tok::If) return {nullptr, Marker::ElseIf, p.start};  // the if stays unread
  Token d = nextNonSpace();
  if (d.kind != Tok::RightDelim) {
    unexpected(d, "else");
    return {};
  }
  return {nullptr, Marker::Else, d.start};
}

// itemList := { item }   ended by the first end, else or "else if" marker, which is
// handed back in `end`; the end of the input inside the list is an error.
ListNode* Parser::itemList(Item& end) {
  ListNode* list = make<ListNode>(peekNonSpace().start);
  const size_t mark = childMark();
  for (;;) {
    if (peekNonSpace().kind == Tok::EndOfInput) {
      fail("unexpected EOF");
      openStructureHints();
      return nullptr;
    }
    Item it = textOrAction();
    if (failed_) return nullptr;
    if (it.marker != Marker::None) {
      end = it;
      list->end = it.delim;
      takeChildren(list->nodes, mark);
      return list;
    }
    children_.push_back(it.node);
  }
}

// control := pipeline "}}" itemList
//            [ "{{" "else" "}}" itemList | "{{" "else" "if" control ]   (else if: if only)
//            "{{" "end" "}}"
// Variables declared inside go out of scope at the end.
Node* Parser::control(Tok keyword, uint32_t delim, bool chained) {
  Level level(*this);
  if (!level) return nullptr;
  const size_t visible = scope_.size();
  if (!chained) open_.push_back({keyword, delim});
  PipeNode* pipe = pipeline(keyword);
  if (!pipe) return nullptr;
  Item end;
  ListNode* list = itemList(end);
  if (!list) return nullptr;
  ListNode* elseList = nullptr;
  if (end.marker == Marker::ElseIf && keyword == Tok::If) {
    // "else if": the nested if structure's end marker closes the whole chain.
    next();  // the if keyword
    elseList = make<ListNode>(end.pos);
    Node* inner = control(Tok::If, end.delim, true);
    if (!inner) return nullptr;
    elseList->nodes.push_back(inner);
    elseList->end = lastEnd_;  // the chain's end marker
  } else if (end.marker != Marker::End) {
    Item last;
    elseList = itemList(last);
    if (!elseList) {
      // The if of an "else if" here is the first token of the else list, and fails it.
      if (end.marker == Marker::ElseIf)
        hint(HintKind::ElseIfOnlyIf, keywordName(open_.back().keyword), open_.back().delim);
      return nullptr;
    }
    if (last.marker != Marker::End) {
      fail("expected end; found ", markerText(last.marker));
      hint(HintKind::SecondElse, keywordName(open_.back().keyword), open_.back().delim, end.delim);
      return nullptr;
    }
  }
  scope_.cutBack(visible);
  if (!chained) {
    closeStructure();
  }
  auto* n = make<BranchNode>(pipe->pos, keyword == Tok::If      ? NodeKind::If
                                        : keyword == Tok::Range ? NodeKind::Range
                                                                : NodeKind::With);
  n->pipe = pipe;
  n->list = list;
  n->elseList = elseList;
  return n;
}

// name := string | rawString
bool Parser::templateName(const Token& t, std::string_view context, std::string& name) {
  if (t.kind != Tok::String && t.kind != Tok::RawString) return unexpected(t, context);
  if (!unquoteString(t.text, name)) return fail("invalid syntax");
  return true;
}

// templateClause := name [pipeline] "}}"
// blockClause    := name pipeline "}}" itemList "{{" "end" "}}"   (also defines name)
Node* Parser::templateClause(bool block, uint32_t delim) {
  const Tok opener = block ? Tok::Block : Tok::Template;
  Token nameTok = nextNonSpace();
  std::string name;
  if (!templateName(nameTok, pipelineContext(opener), name)) return nullptr;
  PipeNode* pipe = nullptr;
  if (block || nextNonSpace().kind != Tok::RightDelim) {
    if (!block) stepBack();
    pipe = pipeline(opener);
    if (!pipe) return nullptr;
  }
  if (block) {
    Level level(*this);
    // A wrong end marker is reported on the line of the "}}" of the block's own action.
    if (!level || !definition(name, Tok::Block, delim, lastLine_)) return nullptr;
  }
  auto* n = make<TemplateNode>(nameTok.start);
  n->name = std::move(name);
  n->pipe = pipe;
  return n;
}

// define := name "}}" itemList "{{" "end" "}}"   (after "{{" "define")
bool Parser::define(uint32_t delim) {
  std::string name;
  if (!templateName(nextNonSpace(), "define clause", name)) return false;
  Token d = nextNonSpace();
  if (d.kind != Tok::RightDelim) return unexpected(d, "define clause");
  return definition(std::move(name), Tok::Define, delim, 0);
}

// The body of a define or block: an itemList closed by end, read with a fresh scope.
bool Parser::definition(std::string name, Tok keyword, uint32_t delim, uint32_t markerLine) {
  Scope outer;
  std::swap(scope_, outer);
  open_.push_back({keyword, delim});
  Item end;
  ListNode* body = itemList(end);
  if (!body) return false;
  if (end.marker != Marker::End) {
    std::string msg = "unexpected ";
    msg += markerText(end.marker);
    msg += " in ";
    msg += keywordName(keyword);
    msg += " clause";
    failAt(markerLine ? markerLine : lastLine_, msg);
    hint(HintKind::NoElse, keywordName(keyword), delim);
    return false;
  }
  std::swap(scope_, outer);
  closeStructure();
  return addTemplate(std::move(name), body, delim);
}

bool Parser::addTemplate(std::string name, ListNode* body, uint32_t defined) {
  auto it = file_.find(name);
  if (it != file_.end() && !isEmptyTree(it->second->root)) {
    if (!isEmptyTree(body)) {
      failQuoted("template: multiple definition of template ", name);
      if (auto d = definedAt_.find(name); d != definedAt_.end()) hint(HintKind::Redefined, name, d->second);
      return false;
    }
    return true;  // an empty body never replaces a filled one
  }
  if (defined != kNoPlace && !isEmptyTree(body)) definedAt_[name] = defined;
  auto t = std::make_unique<Template>();
  t->name = name;
  t->source = &src_;
  t->root = body;
  t->defined = defined;
  file_[std::move(name)] = std::move(t);
  return true;
}

// pipeline    := [declaration] command { "|" command }
// declaration := variable (":=" | "=")
//              | variable "," variable ":="        (range only)
// Commands after the first may not start with a plain constant or dot.
PipeNode* Parser::pipeline(Tok opener) {
  const std::string_view context = pipelineContext(opener);
  auto* pipe = make<PipeNode>(peekNonSpace().start);
  // Declarations: "$x :=", "$x =", and for range "$i, $e :=".
  for (;;) {
    Token v = peekNonSpace();
    if (v.kind != Tok::Variable) break;
    next();
    Token after = peek();
    Token t = peekNonSpace();
    bool comma = t.kind == Tok::Char && t.text == ",";
    if (t.kind == Tok::Assign || t.kind == Tok::Declare || comma) {
      nextNonSpace();
      if (!comma) pipe->isAssign = t.kind == Tok::Assign;
      auto* var = make<VariableNode>(v.start);
      var->idents.push_back(v.text);
      pipe->decl.push_back(var);
      scope_.push(v.text);
      if (!comma) break;
      if (opener == Tok::Range && pipe->decl.size() < 2) {
        Tok k = peekNonSpace().kind;
        if (k == Tok::Variable || k == Tok::RightDelim || k == Tok::RightParen) continue;
        fail("range can only initialize variables");
        return nullptr;
      }
      fail("too many declarations in ", context);
      return nullptr;
    }
    // Not a declaration: the variable is an operand; keep the space after it, which
    // separates operands.
    if (after.kind == Tok::Space)
      stepBack(v, after);
    else
      stepBack(v);
    break;
  }
  for (;;) {
    Token t = nextNonSpace();
    if (t.kind == Tok::RightDelim || t.kind == Tok::RightParen) {
      if (t.kind == Tok::RightParen) stepBack();
      if (pipe->cmds.empty()) {
        fail("missing value for ", context);
        return nullptr;
      }
      for (size_t i = 1; i < pipe->cmds.size(); ++i) {
        switch (pipe->cmds[i]->args[0]->kind) {
          case NodeKind::Bool: case NodeKind::Dot: case NodeKind::Nil:
          case NodeKind::Number: case NodeKind::String:
            fail("non executable command in pipeline stage ", std::to_string(i + 1));
            return nullptr;
          default:
            break;
        }
      }
      if (pipe->cmds.size() == 1 && pipe->cmds[0]->args.size() == 1) pipe->lone = pipe->cmds[0]->args[0];
      return pipe;
    }
    if (!startsOperand(t.kind)) {
      unexpected(t, context);
      return nullptr;
    }
    stepBack();
    CommandNode* cmd = command();
    if (!cmd) return nullptr;
    pipe->cmds.push_back(cmd);
  }
}

// command := operand { space operand }   ended by "|", "}}" or ")"
CommandNode* Parser::command() {
  auto* cmd = make<CommandNode>(peekNonSpace().start);
  const size_t mark = childMark();
  for (;;) {
    peekNonSpace();  // skip spaces
    Node* op = operand();
    if (failed_) return nullptr;
    if (op) children_.push_back(op);
    Token t = next();
    switch (t.kind) {
      case Tok::Space:
        continue;
      case Tok::Error:
        failToken(t);
        return nullptr;
      case Tok::RightDelim:
      case Tok::RightParen:
        stepBack();
        break;
      case Tok::Pipe:
        break;
      default: {
        std::string msg = "unexpected ";
        renderToken(msg, t);
        msg += " in operand";
        fail(msg);
        return nullptr;
      }
    }
    break;
  }
  takeChildren(cmd->args, mark);
  if (cmd->args.empty()) {  // cannot happen: a command starts only at an operand
    fail("empty command");
    return nullptr;
  }
  return cmd;
}

// operand := term { field }   a field chain on a term other than a constant
Node* Parser::operand() {
  Node* node = term();
  if (!node || peek().kind != Tok::Field) return node;
  const uint32_t pos = peek().start;  // chained nodes start at the first chained field
  std::vector<std::string_view> names;
  while (peek().kind == Tok::Field) names.push_back(next().text.substr(1));
  switch (node->kind) {
    case NodeKind::Field: {
      auto* f = static_cast<FieldNode*>(node);
      f->idents.insert(f->idents.end(), names.begin(), names.end());
      f->pos = pos;
      return f;
    }
    case NodeKind::Variable: {
      auto* v = static_cast<VariableNode*>(node);
      v->idents.insert(v->idents.end(), names.begin(), names.end());
      v->pos = pos;
      return v;
    }
    case NodeKind::Bool: case NodeKind::String: case NodeKind::Number:
    case NodeKind::Nil: case NodeKind::Dot:
      failQuoted("unexpected . after term ", canonicalText(node));
      return nullptr;
    default: {
      auto* c = make<ChainNode>(pos);
      c->node = node;
      c->fields = std::move(names);
      return c;
    }
  }
}

const Function* Parser::findFunction(std::string_view name) const {
  if (const Function* f = functions_.find(name)) return f;
  for (const Function& f : builtinFunctions())
    if (f.name == name) return &f;
  return nullptr;
}

// term := identifier | "." | "nil" | variable | field | bool | number | charConst
//       | complex | string | rawString | "(" pipeline ")"
Node* Parser::term() {
  Token t = nextNonSpace();
  switch (t.kind) {
    case Tok::Error: failToken(t); return nullptr;
    case Tok::Identifier: return functionName(t);
    case Tok::Dot: return make<DotNode>(t.start);
    case Tok::Nil: return make<NilNode>(t.start);
    case Tok::Variable: return variable(t);
    case Tok::Field: {
      auto* n = make<FieldNode>(t.start);
      n->idents.push_back(t.text.substr(1));
      return n;
    }
    case Tok::Bool: {
      auto* n = make<BoolNode>(t.start);
      n->value = t.text == "true";
      return n;
    }
    case Tok::CharConst:
    case Tok::Number:
    case Tok::Complex: return numberConstant(t);
    case Tok::LeftParen: return parenthesized();
    case Tok::String:
    case Tok::RawString: return stringConstant(t);
    default: stepBack(); return nullptr;
  }
}

// An identifier must name a known function.
Node* Parser::functionName(const Token& t) {
  const Function* f = findFunction(t.text);
  if (!f) {
    std::string msg = "function ";
    quote(msg, t.text);
    msg += " not defined";
    fail(msg);
    if (hints_) {
      std::vector<std::string_view> names;
      for (const Function& g : functions_.entries()) names.push_back(g.name);
      for (const Function& g : builtinFunctions()) names.push_back(g.name);
      similarNamesHint(t.text, std::move(names), "");
    }
    return nullptr;
  }
  auto* n = make<IdentifierNode>(t.start);
  n->name = t.text;
  n->func = f;
  return n;
}

// A variable must be in scope.
Node* Parser::variable(const Token& t) {
  if (!scope_.visible(t.text)) {
    failQuoted("undefined variable ", t.text);
    if (hints_) {
      std::vector<std::string_view> names;
      for (std::string_view v : scope_.names())
        if (v.size() > 1) names.push_back(v.substr(1));
      similarNamesHint(t.text.substr(1), std::move(names), "$");
    }
    return nullptr;
  }
  auto* n = make<VariableNode>(t.start);
  n->idents.push_back(t.text);
  return n;
}

// A number, complex number or character constant, with every reading it allows.
Node* Parser::numberConstant(const Token& t) {
  auto* n = make<NumberNode>(t.start);
  std::string err;
  bool ok;
  if (t.kind == Tok::CharConst) {
    char32_t cp;
    ok = unquoteChar(t.text, cp, err);
    if (ok) setCharReadings(t.text, cp, *n);
  } else {
    ok = readNumber(t.text, t.kind == Tok::Complex, *n, err);
  }
  if (!ok) {
    fail(err);
    return nullptr;
  }
  return n;
}

// "(" pipeline ")", its "(" just read.
Node* Parser::parenthesized() {
  Level level(*this);
  if (!level) return nullptr;
  PipeNode* p = pipeline(Tok::LeftParen);
  if (!p) return nullptr;
  Token r = next();
  if (r.kind != Tok::RightParen) {  // the lexer guarantees it; kept as a guard
    std::string msg = "unclosed right paren: unexpected ";
    renderToken(msg, r);
    fail(msg);
    return nullptr;
  }
  return p;
}

// A double-quoted or raw string.
Node* Parser::stringConstant(const Token& t) {
  auto* n = make<StringNode>(t.start);
  n->quoted = t.text;
  if (!unquoteString(t.text, n->text)) {
    fail("invalid syntax");
    return nullptr;
  }
  return n;
}

// ---- hints ----

void Parser::openStructureHints() {
  if (!hints_ || open_.empty()) return;
  const Open& inner = open_.back();
  unclosedHint(keywordName(inner.keyword), inner.delim, "{{end}}");
  if (open_.size() > 1) {
    const Open& outer = open_[open_.size() - 2];
    hint(HintKind::AlsoUnclosed, keywordName(outer.keyword), outer.delim);
    hints_->back().count = open_.size() - 1;
  }
}

void Parser::lexicalHint() {
  const uint32_t at = lex_.errorOpened();
  switch (lex_.errorKind()) {
    case LexError::UnclosedAction: unclosedHint("action", at, "}}"); break;
    case LexError::UnclosedParen: unclosedHint("parenthesis", at, ")"); break;
    case LexError::UnclosedComment: unclosedHint("comment", at, "*/}}"); break;
    case LexError::CommentEnd: hint(HintKind::CommentEnd, "comment", at, lex_.errorDetail()); break;
    // Neither can hold a newline.
    case LexError::UnclosedString: unclosedHint("string", at, "\" before the end of its line"); break;
    case LexError::UnclosedChar: unclosedHint("character constant", at, "' before the end of its line"); break;
    case LexError::UnclosedRaw: unclosedHint("raw string", at, "`"); break;
    case LexError::Other: break;
  }
}

// prefix: "$" for variables, whose candidates come without it; identifiers are also
// compared with the reserved words, which are marked as such.
void Parser::similarNamesHint(std::string_view name, std::vector<std::string_view> candidates,
                              std::string_view prefix) {
  if (!hints_) return;
  if (prefix.empty())
    for (const Keyword& k : keywords()) candidates.push_back(k.word);
  std::vector<std::string_view> close = closestNames(name, candidates);
  if (close.empty()) return;
  ParseHint h;
  h.kind = HintKind::SimilarNames;
  for (std::string_view c : close) {
    std::string shown(prefix);
    shown += c;
    if (prefix.empty())
      for (const Keyword& k : keywords())
        if (k.word == c && !findFunction(c)) shown += k.kind == Tok::Bool ? " (a constant)" : " (a keyword)";
    h.names.push_back(std::move(shown));
  }
  hints_->push_back(std::move(h));
}

bool isEmptyTree(const ListNode* body) {
  if (!body) return true;
  for (const Node* n : body->nodes) {
    if (n->kind != NodeKind::Text) return false;
    std::string_view s = static_cast<const TextNode*>(n)->text;
    for (size_t p = 0; p < s.size();) {
      uni::Decoded d = uni::decodeUtf8(s.data() + p, s.size() - p);
      if (!uni::isSpace(d.cp) || !d.valid()) return false;
      p += d.len;
    }
  }
  return true;
}

bool parseTemplates(NodeArena& arena, const FunctionTable& functions, const Source& src, FileTemplates& out,
                    std::string& error, ReportParts* parts, std::vector<ParseHint>* hints) {
  if (src.text.size() >= UINT32_MAX) {
    error = "template: " + src.name + ":1: template text too large";
    if (parts) *parts = {src.name, 1, -1, "", "", "template text too large"};
    return false;
  }
  Parser p(arena, functions, src, out, error, parts, hints);
  return p.parseFile();
}

}  // namespace quilvaron::tmpl
