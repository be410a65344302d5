// Parsing: trees through their canonical text, the exact error reports, node offsets,
// the add rules of template sets, and deep nesting.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "template/syntax/parse.h"
#include "template/set.h"
#include "tests/big_stack.h"

namespace quilvaron::tmpl {
namespace {

// Accepts any arguments and reports success without touching the result or the error text; the
// tests here only parse, so a registered function needs a callback but never computes anything.
bool programTitle(std::span<const Value>, Value&, std::string&) { return true; }

// A set with one program function "title" and one "len" that shadows the built-in.
struct Fixture {
  // Each Fixture builds its own Set, so every test case starts from the two registered functions
  // and no templates at all.
  Set set;
  Fixture() {
    // Registers "title" with a single Text parameter; parse cases such as {{.X | title | 3}} rely
    // on it being known, while "upper" is not and must be reported as undefined.
    set.functions().add(Function{"title", {Param::Text}, false, programTitle});
    // Registering "len" in the set's own table gives FunctionsResolveProgramTableFirst a name that
    // exists both here and among the built-ins, so it can tell which entry the parser picked.
    set.functions().add(Function{"len", {Param::Any}, false, programTitle});
  }
  // Collapses a parse into one string: "" on success, otherwise the parser's full report, so each
  // case compares a single value; the template text is moved into the set.
  std::string parse(std::string_view name, std::string text) {
    std::string err;
    return set.parse(name, std::move(text), err) ? "" : err;
  }
  std::string body(std::string_view name) {
    const Template* t = set.lookup(name);
    return t ? canonicalText(t->root) : "<none>";
  }
};


// Each case parses into a fresh set under "t.tmpl" and renders the top-level tree; the wanted
// texts pin the normal form: else if becomes an if nested in else, = on a new variable prints as
// :=, block prints as a template call, raw strings print double-quoted, trim markers drop the
// spaces beside them, and comments, stray trailing pipes and extra blanks vanish.
TEST(Parse, CanonicalTexts) {
  struct {
    const char* in;
    const char* want;  // nullptr: same as the input
  } cases[] = {
      {"a{{.X}}b{{.A.B}}{{$}}{{$.Fields}}", nullptr},
      {"{{if .A}}a{{else if .B}}b{{else}}c{{end}}", "{{if .A}}a{{else}}{{if .B}}b{{else}}c{{end}}{{end}}"},
      {"{{range $i, $e := .Fields}}{{$i}}={{$e}}{{else}}none{{end}}", nullptr},
      {"{{with $x := 1}}{{$x}}{{end}}", nullptr},
      {"{{if $v := .X}}{{$v}}{{else}}{{$v}}{{end}}", nullptr},
      {"{{if .X}}{{$w := 1}}{{else}}{{$w}}{{end}}", nullptr},
      {"{{$x = 1}}{{$x}}", "{{$x := 1}}{{$x}}"},
      {"{{\"s\" | printf \"%s\" | title}}", nullptr},
      {"{{.X |}}", "{{.X}}"},
      {"{{ .A   .B\t}}", "{{.A .B}}"},
      {"{{(index .M \"k\").Y.Z}}", nullptr},
      {"{{title (printf \"%d\" (len .F))}}", nullptr},
      {"{{template \"x\"}}{{template `y` .}}", "{{template \"x\"}}{{template \"y\" .}}"},
      {"{{block \"n\" .}}B{{end}}", "{{template \"n\" .}}"},
      {"{{1+2i}} {{'a'}} {{0x1F}} {{nil}} {{true}} {{false}} {{`r`}} {{\"\\n\"}}", nullptr},
      {"x {{- /* c */ -}} y {{/* d */}}z", "xy z"},
      {"{{define \"d\"}}D{{end}}top", "top"},
      {"{{$x := 1}}{{$x}}{{$x := 2}}{{$x}}", nullptr},
  };
  // A fresh Fixture per case keeps the templates that define and block add from one case out of
  // the next.
  for (auto& c : cases) {
    Fixture f;
    EXPECT_EQ(f.parse("t.tmpl", c.in), "") << c.in;
    // Only the file's own top level is compared, so defined bodies never appear: "{{define
    // \"d\"}}D{{end}}top" must render as just "top".
    EXPECT_EQ(f.body("t.tmpl"), c.want ? c.want : c.in) << c.in;
  }
}

TEST(Parse, ErrorReports) {
  struct {
    const char* in;
    const char* want;
  } cases[] = {
      {"{{if .A}}{{define \"row\"}}x{{end}}{{end}}", "1: unexpected <define> in command"},
      {"{{range .A}}a{{else if .B}}b{{end}}", "1: unexpected <if> in input"},
      {"{{with .A}}a{{else if .B}}b{{end}}", "1: unexpected <if> in input"},
      {"{{if .A}}a{{else}}b{{else}}c{{end}}", "1: expected end; found {{else}}"},
      {"{{if .A}}a{{else}}b{{else if .C}}c{{end}}", "1: expected end; found {{else}}"},
      {"x\n{{end}}", "2: unexpected {{end}}"},
      {"{{else}}", "1: unexpected {{else}}"},
      {"{{else if .X}}", "1: unexpected {{else}}"},
      {"{{end x}}", "1: unexpected \"x\" in end"},
      {"{{if .A}}{{else .B}}{{end}}", "1: unexpected \".B\" in else"},
      {"{{if .A}}{{else . }}{{end}}", "1: unexpected <.> in else"},
      {"{{with $a, $b := .X}}{{end}}", "1: too many declarations in with"},
      {"{{$a, $b := .X}}", "1: too many declarations in command"},
      {"{{range $a, $b, $c := .X}}{{end}}", "1: too many declarations in range"},
      {"{{range $i, 3}}{{end}}", "1: range can only initialize variables"},
      {"{{template \"x\" $a, $b := .X}}", "1: too many declarations in template clause"},  // range's alone
      {"{{($a, $b := .X)}}", "1: too many declarations in parenthesized pipeline"},
      {"{{$x := 1}}{{if true}}{{$y := 2}}{{end}}{{$x}}{{$y}}", "1: undefined variable \"$y\""},
      {"{{range $i, $e := .}}{{end}}{{$e}}", "1: undefined variable \"$e\""},
      {"{{$x := 1}}{{define \"d\"}}{{$x}}{{end}}", "1: undefined variable \"$x\""},
      {"{{$x := 1}}{{block \"b\" .}}{{$x}}{{end}}", "1: undefined variable \"$x\""},
      {"{{upper .X}}", "1: function \"upper\" not defined"},
      {"{{.X | \"s\"}}", "1: non executable command in pipeline stage 2"},
      {"{{.X | title | 3}}", "1: non executable command in pipeline stage 3"},
      {"{{\"x\".Y}}", "1: unexpected . after term \"\\\"x\\\"\""},
      {"{{..Y}}", "1: unexpected . after term \".\""},
      {"{{printf \"%s\" .X, .Y}}", "1: unexpected \",\" in operand"},
      {"{{}}", "1: missing value for command"},
      {"{{if}}{{end}}", "1: missing value for if"},
      {"{{(title)}} {{( )}}", "1: missing value for parenthesized pipeline"},
      {"{{| .X}}", "1: unexpected \"|\" in command"},
      {"{{.X | | .Y}}", "1: unexpected \"|\" in command"},
      {"{{.X)}}", "1: unexpected \")\" in input"},
      {"{{template .Name}}", "1: unexpected \".Name\" in template clause"},
      {"{{template \"\\q\"}}", "1: invalid syntax"},
      {"{{block \"b\"}}x{{end}}", "1: missing value for block clause"},
      {"{{define 3}}{{end}}", "1: unexpected \"3\" in define clause"},
      {"{{define \"a\" .}}{{end}}", "1: unexpected <.> in define clause"},
      {"{{define \"a\"}}x{{else}}y{{end}}", "1: unexpected {{else}} in define clause"},
      {"{{block \"a\" .}}\nx{{else}}y{{end}}", "1: unexpected {{else}} in block clause"},
      {"a\n{{if .A}}\nb\n", "4: unexpected EOF"},
      {"{{define \"a\"}}\n", "2: unexpected EOF"},
      {"{{.X\n}}", "1: unclosed action"},
      {"\n{{\n}}", "2: unexpected unclosed action in command"},
      {"{{/* x", "1: unexpected unclosed comment in input"},
      {"{{ /* x */ }}", "1: unexpected \"/\" in command"},
      {"{{(.X}}", "1: unclosed left paren"},
      {"{{.X 'ab'}}", "1: malformed character constant: 'ab'"},
      {"{{\"\\q\"}}", "1: invalid syntax"},
      {"{{-}}", "1: illegal number syntax: \"-\""},
      {"{{08}}", "1: integer overflow: \"08\""},
      {"{{.X 5-3}}", "1: bad number syntax: \"5-3\""},
      {"{{5-3}}", "1: unexpected bad number syntax: \"5-3\" in command"},
      {"{{template \"x\" 5-3}}", "1: unexpected bad number syntax: \"5-3\" in template clause"},
      {"{{define \"a\"}}x{{end}}\n{{define \"a\"}}\ny{{end}}",
       "3: template: multiple definition of template \"a\""},
      {"{{define \"t.tmpl\"}}x{{end}}y\n\n", "3: template: multiple definition of template \"t.tmpl\""},
      {"{{define \"a\"}}x{{end}}{{block \"a\" .}}y{{end}}",
       "1: template: multiple definition of template \"a\""},
  };
  for (auto& c : cases) {
    Fixture f;
    // The full report is "template: " plus the template name, a colon, then the line and message
    // from the table, e.g. "template: t.tmpl:2: unexpected {{end}}".
    EXPECT_EQ(f.parse("t.tmpl", c.in), std::string("template: t.tmpl:") + c.want) << c.in;
  }
}

// "len" exists both in the set's table and among the built-ins: the parsed identifier must point
// at the set's entry, while "printf", only built in, must still resolve to some entry of that
// name.
TEST(Parse, FunctionsResolveProgramTableFirst) {
  Fixture f;
  ASSERT_EQ(f.parse("t", "{{len .}}{{printf .}}"), "");
  // The root list holds one action per {{...}}; in each, the function name is the first argument
  // of the pipeline's first command.
  auto* list = f.set.lookup("t")->root;
  auto ident = [&](size_t i) {
    auto* a = static_cast<const ActionNode*>(list->nodes[i]);
    return static_cast<const IdentifierNode*>(a->pipe->cmds[0]->args[0]);
  };
  // Compares entry addresses, not names: a built-in also named "len" would pass a name check but
  // fails this one.
  EXPECT_EQ(ident(0)->func, f.set.functions().find("len"));
  ASSERT_NE(ident(1)->func, nullptr);
  EXPECT_EQ(ident(1)->func->name, "printf");
}

// A node's pos is a byte offset into the source text. Actions and branches start at their first
// pipeline token, not at "{{": ".KeyFields" is at offset 4 although "{{" is at 2, and the blanks
// in "{{ $x.A }}" are skipped. A field chain's argument node sits at its last field, ".port" at
// offset 14.
TEST(Parse, NodeOffsets) {
  Fixture f;
  const std::string text = "ab{{.KeyFields.port}}{{$x := .}}{{ $x.A }}{{if .B}}{{template \"n\" .}}{{end}}";
  ASSERT_EQ(f.parse("t", text), "");
  auto& nodes = f.set.lookup("t")->root->nodes;
  // Five top-level nodes: the text "ab", three actions and the if branch; the template call lives
  // inside the branch's own list.
  ASSERT_EQ(nodes.size(), 5u);
  auto argOf = [](const Node* action) {
    return static_cast<const ActionNode*>(action)->pipe->cmds[0]->args[0];
  };
  EXPECT_EQ(nodes[0]->pos, 0u);
  EXPECT_EQ(nodes[1]->pos, text.find(".KeyFields"));
  EXPECT_EQ(argOf(nodes[1])->pos, text.find(".port"));
  EXPECT_EQ(nodes[3]->pos, text.find("$x.A"));
  // The first ".A" in the text is the field part of "$x.A", so the argument node starts two bytes
  // after the action that holds it.
  EXPECT_EQ(argOf(nodes[3])->pos, text.find(".A"));
  auto* branch = static_cast<const BranchNode*>(nodes[4]);
  EXPECT_EQ(branch->pos, text.find(".B"));
  // The template node inside the if body is placed at its quoted name, not at the word template.
  EXPECT_EQ(branch->list->nodes[0]->pos, text.find("\"n\""));
  auto* decl = static_cast<const ActionNode*>(nodes[2])->pipe->decl[0];
  // A declaration's position is its variable's first byte, the "$" of "$x :=".
  EXPECT_EQ(decl->pos, text.find("$x :="));
}

// A string node keeps both its source spelling, escape included, and the unescaped value; a number
// node keeps its spelling "0x10" beside the value 16, which fits int, uint and float but is not
// marked complex.
TEST(Parse, StringAndNumberNodesKeepTextAndValue) {
  Fixture f;
  ASSERT_EQ(f.parse("t", "{{\"a\\tb\" 0x10}}"), "");
  auto* cmd = static_cast<const ActionNode*>(f.set.lookup("t")->root->nodes[0])->pipe->cmds[0];
  auto* s = static_cast<const StringNode*>(cmd->args[0]);
  EXPECT_EQ(s->quoted, "\"a\\tb\"");
  EXPECT_EQ(s->text, "a\tb");
  auto* n = static_cast<const NumberNode*>(cmd->args[1]);
  EXPECT_EQ(n->text, "0x10");
  EXPECT_TRUE(n->isInt && n->isUint && n->isFloat && !n->isComplex);
  EXPECT_EQ(n->i, 16);
}

// One set takes several files in turn, and each step depends on what the earlier parses left:
// a.tmpl defines row, keep and p.tmpl before the later files try to replace them.
TEST(Set, AddRulesAcrossFiles) {
  Fixture f;
  ASSERT_EQ(f.parse("a.tmpl", "{{define \"row\"}}A{{end}}{{define \"keep\"}}K{{end}}{{define \"p.tmpl\"}}P{{end}}a"), "");
  // A later non-empty definition wins silently; an empty one leaves the earlier in place;
  // a file of only defines keeps an earlier template of its own name.
  ASSERT_EQ(f.parse("p.tmpl", "{{define \"row\"}}B{{end}}\n{{define \"keep\"}} {{end}}\n"), "");
  EXPECT_EQ(f.body("row"), "B");
  // The second file's keep body is a single space, which counts as empty, so the earlier "K"
  // stays.
  EXPECT_EQ(f.body("keep"), "K");
  // p.tmpl's own top level is only newlines between defines, so the earlier template of that name,
  // "P" from a.tmpl, is kept.
  EXPECT_EQ(f.body("p.tmpl"), "P");
  EXPECT_EQ(f.body("a.tmpl"), "a");
  // A file of only defines and newlines yields its top-level template with those newlines.
  ASSERT_EQ(f.parse("q.tmpl", "{{define \"x\"}}X{{end}}\n\n"), "");
  // q.tmpl had no earlier template, so its newline-only top level is stored as it stands.
  EXPECT_EQ(f.body("q.tmpl"), "\n\n");
  // Within a file, an empty define followed by a filled one (or the reverse) is no conflict.
  ASSERT_EQ(f.parse("r.tmpl", "{{define \"e\"}}{{end}}{{define \"e\"}}E{{end}}{{define \"e\"}}\n{{end}}"), "");
  // The empty body and the one holding only "\n" both yield to "E", whether they come before or
  // after it.
  EXPECT_EQ(f.body("e"), "E");
  // A defined body becomes the file's template when the file's own top level is empty.
  ASSERT_EQ(f.parse("s.tmpl", "{{define \"s.tmpl\"}}S{{end}}\n"), "");
  // The file's top level is a lone newline, so the non-empty body defined under the file's own
  // name replaces it.
  EXPECT_EQ(f.body("s.tmpl"), "S");
}

// The parse of b.tmpl fails at the unclosed "{{.X" after both defines were read; none of them may
// be kept: row stays "A", and neither "new" nor b.tmpl exists afterwards.
TEST(Set, FailedParseLeavesSetUnchanged) {
  Fixture f;
  ASSERT_EQ(f.parse("a.tmpl", "{{define \"row\"}}A{{end}}a"), "");
  EXPECT_NE(f.parse("b.tmpl", "{{define \"row\"}}B{{end}}{{define \"new\"}}N{{end}}{{.X"), "");
  EXPECT_EQ(f.body("row"), "A");
  EXPECT_EQ(f.set.lookup("new"), nullptr);
  EXPECT_EQ(f.set.lookup("b.tmpl"), nullptr);
}

TEST(Set, LookupError) {
  Set s;
  // A default-constructed Set has an empty name, which the report still prints quoted as "".
  EXPECT_EQ(s.templates().lookupError("x.tmpl"), "template: no template \"x.tmpl\" associated with template \"\"");
  Set named("top");
  // A quote inside the missing name is escaped in the report, so "a\"b" prints as "a\\\"b".
  EXPECT_EQ(named.templates().lookupError("a\"b"), "template: no template \"a\\\"b\" associated with template \"top\"");
}

// Joins n copies of s; n of zero or less gives an empty string.
std::string repeat(std::string_view s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

// Opens n block clauses before closing any: blocks(2) is "{{block \"b0\" .}}{{block \"b1\"
// .}}{{end}}{{end}}", so the innermost block is b{n-1}.
std::string blocks(int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += "{{block \"b" + std::to_string(i) + "\" .}}";
  return r + repeat("{{end}}", n);
}

// Ten thousand levels of parentheses, ifs, else-if chains and blocks must parse on a big stack.
// One level past kMaxNesting must fail with the depth report at the right line, and on a 1 MiB
// stack the same report must replace a crash.
TEST(Parse, DeepNesting) {
  const int n = 10000;
  struct {
    std::string text;
    const char* deepest;  // the template holding the deep tree
  } cases[] = {
      {"{{" + repeat("(", n) + "1" + repeat(")", n) + "}}", "t"},
      {repeat("{{if 1}}", n) + "x" + repeat("{{end}}", n), "t"},
      {"{{if 0}}" + repeat("{{else if 0}}", n) + "{{end}}", "t"},
      {blocks(n), "b9999"},
  };
  for (auto& c : cases) {
    Fixture f;
    // Starting from "unset" means a lambda that never ran cannot pass for a successful parse.
    std::string err = "unset";
    onBigStack([&] { err = f.parse("t", c.text); });
    EXPECT_EQ(err, "");
    // Canonical text of the deep tree works on an ordinary stack.
    if (err.empty()) {
      // The block case leaves its deep tree in b9999, not in "t"; checking that name exists shows
      // every nested block became a template.
      EXPECT_NE(f.set.lookup(c.deepest), nullptr);
      // Only the cases whose deep tree is in "t" are rendered; each of their levels adds at least
      // one character, so the text must be longer than n.
      if (c.deepest[0] == 't') {
        EXPECT_GT(f.body("t").size(), static_cast<size_t>(n));
      }
    }
  }
  Fixture f;
  std::string err;
  onBigStack([&] { err = f.parse("t", "\n{{" + repeat("(", kMaxNesting + 1) + "1" + repeat(")", kMaxNesting + 1) + "}}"); });
  EXPECT_EQ(err, "template: t:2: nesting too deep");
  // kMaxNesting + 1 unclosed with clauses must stop at the depth report before reaching the end of
  // input that would give "unexpected EOF".
  onBigStack([&] { err = f.parse("t", repeat("{{with 1}}", kMaxNesting + 1)); });
  EXPECT_EQ(err, "template: t:1: nesting too deep");
  // Within the bound but too deep for a small stack: an error, not a crash.
  for (const std::string& text : {repeat("{{if 1}}", n) + repeat("{{end}}", n),
                                  "{{" + repeat("(", n) + "1" + repeat(")", n) + "}}"}) {
    // 1 << 20 bytes is a 1 MiB stack: 10000 levels stay within kMaxNesting but do not fit in it,
    // and the parse must end with the depth report.
    onBigStack([&] { err = f.parse("t", text); }, size_t{1} << 20);
    EXPECT_EQ(err, "template: t:1: nesting too deep");
  }
}

// On thread stacks of a few kilobytes every nesting structure is bounded by the stack: a
// depth the stack holds parses, a deeper one fails with the parse report, never a crash.
// Numbers inside the deepest level take the largest frames of a step.
TEST(Parse, NestingBoundedBySmallStacks) {
  // Builds the four nesting shapes at depth n, chained ifs, an else-if chain, blocks and
  // parentheses, each run below at every depth and stack size.
  auto shapes = [](int n) {
    return std::vector<std::string>{
        repeat("{{if .}}", n) + "{{1.5e3}}" + repeat("{{end}}", n),
        "{{if 0}}" + repeat("{{else if 0x1p-2}}", n) + "{{end}}",
        blocks(n),
        "{{" + repeat("(", n) + "1e3" + repeat(")", n) + "}}",
    };
  };
  // Instrumented frames are several times larger: the stacks are too.
  const size_t scale = QV_SANITIZED ? 4 : 1;
  // kib << 10 turns KiB into bytes: 16 KiB is 16384 bytes; under instrumentation every size is
  // four times larger.
  for (size_t kib : {16 * scale, 24 * scale, 32 * scale, 64 * scale}) {
    // Depths 1, 2, 4 and so on up to 256, nine in all.
    for (int depth = 1; depth <= 256; depth *= 2) {
      for (const std::string& text : shapes(depth)) {
        // A fresh Fixture per run, since blocks(n) adds n templates that a reused set would still
        // hold.
        Fixture f;
        std::string err = "unset";
        onBigStack([&] { err = f.parse("t", text); }, kib << 10);
        // 256 levels take far more than the largest stack; one level fits in it.
        const bool mayParse = depth < 256, mustParse = depth == 1 && kib == 64 * scale;
        if (!mustParse && (!mayParse || !err.empty()))
          EXPECT_EQ(err, "template: t:1: nesting too deep") << kib << " KiB, " << text.substr(0, 40);
        else
          EXPECT_EQ(err, "") << kib << " KiB, " << text.substr(0, 40);
      }
    }
  }
}

}  // namespace
}  // namespace quilvaron::tmpl
