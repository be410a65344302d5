// Signature help: the function whose arguments the cursor is in (the innermost call of the
// action, parentheses and pipes followed), with what it takes and gives, and the argument
// the cursor is at.
#include "tools/lsp/features.h"
#include "tools/lsp/knowledge.h"
#include "tools/lsp/places.h"

namespace lsp {

namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool controlWord(std::string_view w) {
  return w == "if" || w == "else" || w == "range" || w == "with" || w == "template" || w == "block" || w == "define";
}

}  // namespace

std::string signatureHelp(const Server::Analysis& a, size_t file, size_t offset) {
  const std::string_view text = a.texts[file];
  const Outline& o = a.outlines[file];
  const Outline::Action* action = o.actionAt(offset);
  if (!action || action->comment || o.inCommentOrString(offset)) return "null";
  struct Frame {
    std::string_view name;
    size_t args = 0;  // arguments begun after the name
  };
  std::vector<Frame> frames(1);
  size_t i = action->begin + 2;
  bool afterWord = false;  // the cursor is right after a word (still typing it)
  while (i < offset) {
    const char c = text[i];
    if (blank(c) || c == '-') {
      afterWord = false;
      ++i;
      continue;
    }
    if (c == '(') {
      if (!frames.back().name.empty()) ++frames.back().args;
      frames.push_back({});
      afterWord = false;
      ++i;
      continue;
    }
    if (c == ')') {
      if (frames.size() > 1) frames.pop_back();
      afterWord = true;
      ++i;
      continue;
    }
    if (c == '|') {
      frames.back() = {};
      afterWord = false;
      ++i;
      continue;
    }
    // A word or a quoted constant, read whole.
    size_t e = i + 1;
    if (c == '"' || c == '`' || c == '\'') {
      while (e < offset && text[e] != c) e += text[e] == '\\' && c != '`' ? size_t{2} : size_t{1};
      e = std::min(e + 1, offset);
    } else {
      while (e < offset && !blank(text[e]) && text[e] != '(' && text[e] != ')' && text[e] != '|') ++e;
    }
    const std::string_view word = text.substr(i, e - i);
    Frame& f = frames.back();
    if (f.name.empty()) {
      if (!controlWord(word) && word.find(":=") == std::string_view::npos && word != "=" && word[0] != '$' &&
          word[0] != '.' && findFunctionDoc(word))
        f.name = word;
    } else {
      ++f.args;
    }
    afterWord = e == offset;
    i = e;
  }
  const Frame& f = frames.back();
  const FunctionDoc* doc = f.name.empty() ? nullptr : findFunctionDoc(f.name);
  if (!doc) return "null";
  const size_t active = f.args > 0 && afterWord ? f.args - 1 : f.args;
  JsonWriter w;
  w.beginObject().key("signatures").beginArray().beginObject();
  w.key("label").text(std::string(doc->name) + " " + std::string(doc->arguments));
  w.key("documentation").text("result: " + std::string(doc->result));
  w.endObject().endArray();
  w.key("activeSignature").number(0).key("activeParameter").number(static_cast<long long>(active)).endObject();
  return w.str();
}

}  // namespace lsp
