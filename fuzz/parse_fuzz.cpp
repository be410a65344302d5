// Fuzz target: any bytes as the text of a template file. Lexing and parsing must end in
// a tree or a well-formed report, never a crash; canonical texts of every parsed template
// must be computable.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "template/lex.h"
#include "template/set.h"

namespace {

bool stub(std::span<const tmpl::Value>, tmpl::Value&, std::string&) { return true; }

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);

  // The token stream ends with one final token and stays there.
  tmpl::Lexer lx(text);
  size_t count = 0;
  for (;;) {
    tmpl::Token t = lx.next();
    check(++count <= 2 * size + 2);
    if (t.kind == tmpl::Tok::Error || t.kind == tmpl::Tok::EndOfInput) {
      check(lx.next().kind == t.kind);
      break;
    }
    check(t.start + t.text.size() <= size);
    std::string r;
    tmpl::renderToken(r, t);
  }

  tmpl::Set set;
  for (const char* fn : {"title", "lower", "neq", "isInt", "isPresent"})
    set.functions().add(tmpl::Function{fn, {tmpl::Param::Any}, false, false, stub});
  std::string err;
  if (!set.parse("f.tmpl", text, err)) {
    check(err.rfind("template: f.tmpl:", 0) == 0);
    check(set.lookup("f.tmpl") == nullptr);
    return 0;
  }
  const tmpl::Template* t = set.lookup("f.tmpl");
  check(t != nullptr);
  std::string canon = tmpl::canonicalText(t->root);
  (void)canon;
  return 0;
}
