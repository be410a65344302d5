// Fuzz target: any bytes as the text of a template file.
//  - Lexing ends in one final token (end of input or an error) and stays there; every token
//    lies inside the text.
//  - Parsing ends in a set or a report "template: f.tmpl:LINE: ...", never a crash.
//  - Round trip: the canonical texts of the parsed templates, written back as one file (the
//    file's own template at the top level, every other one in a define clause), parse again
//    and give the same canonical texts; rendering the file's template from both sets against
//    the same record gives the same output, or the same report apart from its location
//    (texts whose loops and calls nest too deep to finish soon are not rendered).
// Two canonical forms do not stand for their node, and the property leaves them out:
//  - an assignment "$x = v" prints as a declaration "$x := v", so the rendering of an input
//    that assigns is not compared (its canonical text still is);
//  - text ending in "{" right before "{{" reads back as an action starting with "{", so
//    such an input is not written back at all.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "fuzz/harness.h"
#include "template/text/printf.h"
#include "template/syntax/lex.h"

namespace {

constexpr std::string_view kFile = "f.tmpl";

void checkTokens(const std::string& text) {
  quilvaron::tmpl::Lexer lx(text);
  size_t count = 0;
  for (;;) {
    quilvaron::tmpl::Token t = lx.next();
    fuzz::check(++count <= 2 * text.size() + 2, "more tokens than bytes");
    if (t.kind == quilvaron::tmpl::Tok::Error || t.kind == quilvaron::tmpl::Tok::EndOfInput) {
      fuzz::check(lx.next().kind == t.kind, "the final token does not stay");
      break;
    }
    fuzz::check(t.start + t.text.size() <= text.size(), "token outside the text");
    std::string r;
    quilvaron::tmpl::renderToken(r, t);
  }
}

// What of a tree the round trip can cover.
struct Shape {
  bool assigns = false;      // some pipeline assigns
  bool braceBefore = false;  // a text ending in "{" is followed by more canonical text
};

void walk(const quilvaron::tmpl::Node* n, bool lastOfFile, Shape& s) {
  if (n->kind == quilvaron::tmpl::NodeKind::Text) {
    std::string_view t = static_cast<const quilvaron::tmpl::TextNode*>(n)->text;
    if (!lastOfFile && !t.empty() && t.back() == '{') s.braceBefore = true;
    return;
  }
  if (n->kind == quilvaron::tmpl::NodeKind::Pipe && static_cast<const quilvaron::tmpl::PipeNode*>(n)->isAssign) s.assigns = true;
  // Only the last node of the file's own list ends the written file.
  const quilvaron::tmpl::ListNode* list = n->kind == quilvaron::tmpl::NodeKind::List ? static_cast<const quilvaron::tmpl::ListNode*>(n) : nullptr;
  fuzz::forEachChild(n, [&](const quilvaron::tmpl::Node* c) {
    walk(c, lastOfFile && list && !list->nodes.empty() && c == list->nodes.back(), s);
  });
}

// The set written back as one file, and each template's canonical text by name.
struct Written {
  std::string file;
  std::map<std::string, std::string> canon;
};

Written writeBack(const quilvaron::tmpl::Set& set, Shape& shape) {
  Written w;
  std::string top;
  set.forEachTemplate([&](const quilvaron::tmpl::Template& t) {
    if (!t.root) return;
    bool isFile = t.name == kFile;
    walk(t.root, isFile, shape);
    std::string text = quilvaron::tmpl::canonicalText(t.root);
    if (isFile) {
      top = text;
    } else {
      w.file += "{{define ";
      quilvaron::tmpl::quote(w.file, t.name);
      w.file += "}}" + text + "{{end}}";
    }
    w.canon[t.name] = std::move(text);
  });
  w.file += top;
  return w;
}

// A report without its location "f.tmpl:LINE:COL", which moves when the text is written back.
std::string withoutLocation(const std::string& error) {
  const std::string_view head = "template: f.tmpl:";
  if (error.rfind(head, 0) != 0) return error;
  size_t i = head.size();
  for (int part = 0; part < 2; ++part) {
    size_t digits = i;
    while (i < error.size() && error[i] >= '0' && error[i] <= '9') ++i;
    if (i == digits || i >= error.size() || error[i] != ':') return error;
    ++i;
  }
  return "template: LOCATION:" + error.substr(i);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  checkTokens(text);

  quilvaron::tmpl::Set set;
  std::string err;
  if (!fuzz::parseProgramSet(set, kFile, text, err)) {
    fuzz::check(err.rfind("template: f.tmpl:", 0) == 0, "parse report of an unknown form", err);
    fuzz::check(set.lookup(kFile) == nullptr, "a failed parse left its template");
    return 0;
  }
  fuzz::check(set.lookup(kFile) != nullptr, "the file's template is missing");

  Shape shape;
  Written first = writeBack(set, shape);
  if (shape.braceBefore) return 0;

  quilvaron::tmpl::Set again;
  fuzz::check(fuzz::parseProgramSet(again, kFile, first.file, err), "canonical text does not parse",
              first.file + "\n" + err);
  Shape shape2;
  Written second = writeBack(again, shape2);
  fuzz::check(second.canon == first.canon, "canonical text changes when parsed again", first.file + "\n" + second.file);

  if (shape.assigns || !fuzz::cheapToRender(set, kFile)) return 0;
  fuzz::Rendering a = fuzz::render(set, kFile);
  fuzz::Rendering b = fuzz::render(again, kFile);
  fuzz::check(a.ok == b.ok && a.output == b.output && withoutLocation(a.error) == withoutLocation(b.error),
              "rendering differs after the round trip",
              first.file + "\n--- original:\n" + a.output + a.error + "\n--- again:\n" + b.output + b.error);
  return 0;
}
