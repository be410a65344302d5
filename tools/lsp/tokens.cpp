// Semantic tokens of a file (the whole file at once): control words, functions, variables,
// fields, template names, strings and comments, from the outline and the parsed symbols.
// Tokens never overlap and never span lines (a comment over several lines gives one token
// per line), as clients without multi-line token support need.
#include <algorithm>

#include "tools/lsp/features.h"
#include "tools/lsp/knowledge.h"
#include "tools/lsp/places.h"

namespace lsp {

using quilvaron::Symbol;

namespace {

enum Type : int { kKeyword, kFunction, kVariable, kProperty, kString, kComment };
constexpr int kDeclaration = 1;  // the one modifier

struct Token {
  size_t begin, end;
  int type, modifiers;
};

}  // namespace

const std::vector<std::string_view>& semanticTokenTypes() {
  static const std::vector<std::string_view> types{"keyword", "function", "variable", "property", "string", "comment"};
  return types;
}

std::string semanticTokens(const Server::Analysis& a, size_t file) {
  const std::string_view text = a.texts[file];
  const Outline& o = a.outlines[file];
  std::vector<Token> tokens;
  for (const Outline::Action& act : o.actions) {
    if (act.comment) {
      tokens.push_back({act.begin, act.end, kComment, 0});
      continue;
    }
    for (std::string_view k : keywords())
      if (act.keyword == k) tokens.push_back({act.keywordAt, act.keywordAt + k.size(), kKeyword, 0});
  }
  for (const Symbol& s : a.symbols) {
    if (s.file != a.names[file]) continue;
    int type = kString;
    switch (s.kind) {
      case Symbol::Kind::Call: type = kFunction; break;
      case Symbol::Kind::Field: type = kProperty; break;
      case Symbol::Kind::Declaration:
      case Symbol::Kind::Variable: type = kVariable; break;
      case Symbol::Kind::Definition:
      case Symbol::Kind::Invocation: type = kString; break;
    }
    const bool declares = s.kind == Symbol::Kind::Declaration || s.kind == Symbol::Kind::Definition;
    tokens.push_back({s.offset, s.offset + s.length, type, declares ? kDeclaration : 0});
  }
  for (const Outline::Quoted& q : o.strings) tokens.push_back({q.begin, q.end, kString, 0});
  std::stable_sort(tokens.begin(), tokens.end(), [](const Token& x, const Token& y) { return x.begin < y.begin; });
  JsonWriter w;
  w.beginObject().key("data").beginArray();
  size_t lastLine = 0, lastChar = 0, covered = 0;
  auto emit = [&](size_t begin, size_t end, const Token& t) {
    const Position p = a.positions[file].position(text, begin);
    const Position q = a.positions[file].position(text, end);
    if (q.character <= p.character) return;
    w.number(static_cast<long long>(p.line - lastLine));
    w.number(static_cast<long long>(p.line == lastLine ? p.character - lastChar : p.character));
    w.number(static_cast<long long>(q.character - p.character)).number(t.type).number(t.modifiers);
    lastLine = p.line;
    lastChar = p.character;
  };
  for (const Token& t : tokens) {
    if (t.begin < covered || t.end > text.size() || t.end <= t.begin) continue;  // overlaps one written
    for (size_t from = t.begin; from < t.end;) {
      size_t nl = text.find('\n', from);
      const size_t to = nl == std::string_view::npos || nl >= t.end ? t.end : nl;
      emit(from, to, t);
      from = to + 1;
    }
    covered = t.end;
  }
  w.endArray().endObject();
  return w.str();
}

}  // namespace lsp
