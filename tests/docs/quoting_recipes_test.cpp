// The guide's quoting recipes against the readers they write for, over every ASCII byte,
// texts beyond the helpers' cut of 1000 bytes and characters outside ASCII that readers treat
// apart (U+00A0, U+200B, U+2028, U+FEFF, U+10FFFF): the JSON helpers' output read back by the
// project's JSON reader, python3's json and node as JavaScript, the bashWord helper read back
// by bash in the C and C.UTF-8 locales, and the HTML recipe read back by python3's
// html.parser. Readers that are not installed skip their test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "json/json.h"
#include "tests/program_run.h"

namespace {

using testing_support::ProgramResult;
using testing_support::WorkDir;

// The first template block of the guide that starts with `start`.
std::string guideTemplate(const std::string& start) {
  const std::string doc = testing_support::slurpFile(std::string(QV_SOURCE_DIR) + "/docs/templates.md");
  const size_t at = doc.find("```tmpl\n" + start);
  if (at == std::string::npos) return "";
  const size_t body = doc.find('\n', at) + 1;
  return doc.substr(body, doc.find("\n```\n", body) + 1 - body);
}

// A JSON string literal for any text, every byte outside printable ASCII as \u00XX.
std::string jsonLiteral(const std::string& text) {
  std::string out = "\"";
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Texts that a quoting form must carry unchanged. bash holds no zero byte; the bash test
// leaves it out.
std::vector<std::string> hostileTexts(bool forBash) {
  std::vector<std::string> texts;
  for (int c = forBash ? 1 : 0; c < 128; ++c) {
    std::string text = "<";
    text += static_cast<char>(c);
    texts.push_back(text + ">");
  }
  texts.push_back("${HOME} $(id) `date` it's \"q\" \\n \\ %{x} $${y}");
  texts.push_back("é \u00A0 \u200B \u2028 \u2029 \u00AD \uFEFF \U0001F600 \U000E0001 \U0010FFFF");
  texts.push_back("\uFEFFleading");
  texts.push_back("</script><script>alert(1)</script> javascript:alert(1) '); alert(1); //");
  std::string longText;
  for (int i = 0; i < 2500; ++i) longText += static_cast<char>(i % 2 ? '"' : 1 + i % 126);
  texts.push_back(longText);
  return texts;
}

std::string render(const WorkDir& work, const std::string& recipe, const std::string& main,
                   const std::string& data) {
  work.write("recipe.tmpl", recipe);
  work.write("main.tmpl", main);
  work.write("data.json", data);
  const ProgramResult r =
      work.run(QV_RENDER, {"-data", "data.json", "-template", "main.tmpl", "recipe.tmpl", "main.tmpl"});
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

// The same JSON document, numbers compared by value.
std::string canonical(const quilvaron::json::Value& v) {
  switch (v.kind) {
    case quilvaron::json::Kind::Null: return "null";
    case quilvaron::json::Kind::Bool: return v.boolean ? "true" : "false";
    case quilvaron::json::Kind::Number: {
      double d = 0;
      quilvaron::json::toDouble(v.text, d);
      return std::to_string(d);
    }
    case quilvaron::json::Kind::String: return "s" + std::to_string(v.text.size()) + ":" + v.text;
    case quilvaron::json::Kind::Array: {
      std::string out = "[";
      for (const quilvaron::json::Value& e : v.items) out += canonical(e) + ",";
      return out + "]";
    }
    case quilvaron::json::Kind::Object: {
      std::string out = "{";
      for (const quilvaron::json::Member& m : v.members) out += "s" + m.key + ":" + canonical(m.value) + ",";
      return out + "}";
    }
  }
  return "";
}

TEST(QuotingRecipes, JsonStringReadsBackAsTheSameText) {
  const std::string recipe = guideTemplate("{{define \"jsonString\"}}");
  ASSERT_NE(recipe, "") << "the JSON text recipe is gone from the guide";
  const std::vector<std::string> texts = hostileTexts(false);
  std::string data = "[";
  for (const std::string& t : texts) data += (data.size() > 1 ? "," : "") + jsonLiteral(t);
  data += "]";
  WorkDir work;
  ASSERT_TRUE(work.ok());
  const std::string out =
      render(work, recipe, "[{{range $i, $e := .}}{{if $i}},{{end}}{{template \"jsonString\" $e}}{{end}}]", data);
  quilvaron::json::Value back;
  std::string error;
  ASSERT_TRUE(quilvaron::json::parse(out, back, error)) << error << "\n" << out;
  ASSERT_EQ(back.items.size(), texts.size());
  for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(back.items[i].text, texts[i]) << i;
}

TEST(QuotingRecipes, JsonValuesReadBackAsTheSameDocument) {
  std::string recipeWithValues;
  // The second recipe holding jsonString is the one that also defines "json".
  const std::string doc = testing_support::slurpFile(std::string(QV_SOURCE_DIR) + "/docs/templates.md");
  const size_t first = doc.find("```tmpl\n{{define \"jsonString\"}}");
  const size_t second = doc.find("```tmpl\n{{define \"jsonString\"}}", first + 1);
  ASSERT_NE(second, std::string::npos);
  const size_t body = doc.find('\n', second) + 1;
  recipeWithValues = doc.substr(body, doc.find("\n```\n", body) + 1 - body);
  ASSERT_NE(recipeWithValues.find("{{- define \"json\"}}"), std::string::npos);

  std::string inner = "{";
  const std::vector<std::string> texts = hostileTexts(false);
  for (size_t i = 0; i < texts.size(); ++i)
    inner += (i ? "," : "") + jsonLiteral(texts[i]) + ":[" + jsonLiteral(texts[i]) + ",1e300,-0.5,true,null,{}]";
  inner += "}";
  const std::string data = "{\"doc\": [" + inner + ", [], 12345678, false]}";
  WorkDir work;
  ASSERT_TRUE(work.ok());
  const std::string out = render(work, recipeWithValues, "{{template \"json\" .}}", data);
  quilvaron::json::Value back, expected;
  std::string error;
  ASSERT_TRUE(quilvaron::json::parse(out, back, error)) << error << "\n" << out.substr(0, 2000);
  ASSERT_TRUE(quilvaron::json::parse(data, expected, error)) << error;
  // The engine visits object keys in sorted order: compare both with their members sorted.
  auto sortMembers = [](auto& self, quilvaron::json::Value& v) -> void {
    std::sort(v.members.begin(), v.members.end(),
              [](const quilvaron::json::Member& a, const quilvaron::json::Member& b) { return a.key < b.key; });
    for (quilvaron::json::Member& m : v.members) self(self, m.value);
    for (quilvaron::json::Value& e : v.items) self(self, e);
  };
  sortMembers(sortMembers, back);
  sortMembers(sortMembers, expected);
  EXPECT_EQ(canonical(back), canonical(expected));
}

// Whether a program can be run: the readers below are optional tools of the machine.
bool haveProgram(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// The hostile texts as a JSON array, and the guide's recipe rendering each of them by the
// template named `helper`, separated by `between` inside `open` and `close`.
std::string renderAll(const WorkDir& work, const std::string& recipe, const std::string& helper,
                      const std::vector<std::string>& texts, const std::string& open, const std::string& between,
                      const std::string& close, const std::vector<std::string>& options = {}) {
  std::string data = "[";
  for (const std::string& t : texts) data += (data.size() > 1 ? "," : "") + jsonLiteral(t);
  work.write("data.json", data + "]");
  work.write("recipe.tmpl", recipe);
  work.write("main.tmpl", open + "{{range $i, $e := .}}{{if $i}}" + between + "{{end}}{{template \"" + helper +
                              "\" $e}}{{end}}" + close);
  std::vector<std::string> args = options;
  for (const char* a : {"-data", "data.json", "-template", "main.tmpl", "recipe.tmpl", "main.tmpl"}) args.push_back(a);
  const ProgramResult r = work.run(QV_RENDER, args);
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

// Runs python3 with a script over files of the work folder; the script prints "ok" or what differs.
std::string python(const WorkDir& work, const std::string& script, const std::vector<std::string>& files) {
  work.write("check.py", script);
  std::vector<std::string> args = {work.path("check.py")};
  for (const std::string& f : files) args.push_back(work.path(f));
  const ProgramResult r = work.run("/usr/bin/env", [&] {
    std::vector<std::string> a = {"python3"};
    a.insert(a.end(), args.begin(), args.end());
    return a;
  }());
  return r.out + r.err;
}

// The JSON text recipe read by python3's json and, as a JavaScript module, by node.
TEST(QuotingRecipes, JsonStringReadsBackInPythonAndJavaScript) {
  const std::string recipe = guideTemplate("{{define \"jsonString\"}}");
  ASSERT_NE(recipe, "");
  WorkDir work;
  ASSERT_TRUE(work.ok());
  const std::vector<std::string> texts = hostileTexts(false);
  work.write("out.json", renderAll(work, recipe, "jsonString", texts, "[", ",\n", "]"));
  if (haveProgram("python3")) {
    EXPECT_EQ(python(work,
                     "import json, sys\n"
                     "got = json.load(open(sys.argv[1], encoding='utf-8'))\n"
                     "want = json.load(open(sys.argv[2], encoding='utf-8'))\n"
                     "bad = [i for i in range(len(want)) if i >= len(got) or got[i] != want[i]]\n"
                     "print('ok' if not bad and len(got) == len(want) else 'differ at %r' % bad)\n",
                     {"out.json", "data.json"}),
              "ok\n");
  }
  if (haveProgram("node")) {
    work.write("out.js", "module.exports = " + work.read("out.json") + ";\n");
    work.write("check.js",
               "const got = require(process.argv[2]);\n"
               "const want = JSON.parse(require('fs').readFileSync(process.argv[3], 'utf8'));\n"
               "const bad = want.map((w, i) => (got[i] === w ? -1 : i)).filter((i) => i >= 0);\n"
               "console.log(bad.length || got.length !== want.length ? 'differ at ' + bad : 'ok');\n");
    const ProgramResult r =
        work.run("/usr/bin/env", {"node", work.path("check.js"), work.path("out.js"), work.path("data.json")});
    EXPECT_EQ(r.out + r.err, "ok\n");
  }
}

// With -int, whole numbers are integers: the JSON values recipe must write them, not null.
TEST(QuotingRecipes, JsonValuesKeepIntegersInPython) {
  if (!haveProgram("python3")) GTEST_SKIP() << "python3 is not installed";
  const std::string doc = testing_support::slurpFile(std::string(QV_SOURCE_DIR) + "/docs/templates.md");
  const size_t first = doc.find("```tmpl\n{{define \"jsonString\"}}");
  const size_t second = doc.find("```tmpl\n{{define \"jsonString\"}}", first + 1);
  ASSERT_NE(second, std::string::npos);
  const size_t body = doc.find('\n', second) + 1;
  const std::string recipe = doc.substr(body, doc.find("\n```\n", body) + 1 - body);
  WorkDir work;
  ASSERT_TRUE(work.ok());
  work.write("recipe.tmpl", recipe);
  work.write("main.tmpl", "{{template \"json\" .}}");
  std::string texts;
  for (const std::string& t : hostileTexts(false)) texts += "," + jsonLiteral(t);
  work.write("data.json", "{\"ints\": [0, 1, 123456789012345678, -42, 9223372036854775807, -9223372036854775808],"
                          " \"doubles\": [1.5, 1e300, -0.25, 1.0, 1e3], \"other\": [true, false, null, {}, []" +
                              texts + "]}");
  const ProgramResult r =
      work.run(QV_RENDER, {"-int", "-data", "data.json", "-template", "main.tmpl", "recipe.tmpl", "main.tmpl"});
  ASSERT_EQ(r.status, 0) << r.err;
  work.write("out.json", r.out);
  EXPECT_EQ(python(work,
                   "import json, sys\n"
                   "got = json.load(open(sys.argv[1], encoding='utf-8'))\n"
                   "want = json.load(open(sys.argv[2], encoding='utf-8'))\n"
                   "print('ok' if got == want else 'differ: %r' % got['ints'])\n",
                   {"out.json", "data.json"}),
            "ok\n")
      << r.out.substr(0, 300);
}

// The bashWord recipe read back by bash, in a locale without UTF-8 and in one with it; a text
// constant of the template adds bytes that are not UTF-8.
TEST(QuotingRecipes, BashWordReadsBackAsTheSameBytesInEveryLocale) {
  const std::string recipe = guideTemplate("{{define \"bashWord\"}}");
  ASSERT_NE(recipe, "") << "the bash recipe is gone from the guide";
  const std::string helpers = recipe.substr(0, recipe.find("unsafe:"));
  WorkDir work;
  ASSERT_TRUE(work.ok());
  std::vector<std::string> texts = hostileTexts(true);
  work.write("data.json", "");
  const std::string script = renderAll(work, helpers, "bashWord", texts, "for t in ",
                                       " ", " $'\\xff\\xfe\\xc3('; do printf '%s\\0' \"$t\"; done\n");
  work.write("script.sh", script);
  texts.push_back("\xff\xfe\xc3(");
  std::string expected;
  for (const std::string& t : texts) expected += t + std::string(1, '\0');
  for (const char* locale : {"LC_ALL=C", "LC_ALL=C.UTF-8"}) {
    SCOPED_TRACE(locale);
    const ProgramResult r = work.run("/usr/bin/env", {locale, "bash", work.path("script.sh")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expected) << script.substr(0, 2000);
  }
}

// The HTML recipe: html in text and in a quoted data- attribute, and the url helper in href,
// read by python3's html.parser. Every text comes back whole (a zero byte as U+FFFD), no
// tag or attribute is added, and href holds the text only for an http or https URL.
TEST(QuotingRecipes, HtmlReadsBackInPython) {
  if (!haveProgram("python3")) GTEST_SKIP() << "python3 is not installed";
  std::string recipe = guideTemplate("{{define \"url\"}}");
  ASSERT_NE(recipe, "") << "the HTML recipe is gone from the guide";
  WorkDir work;
  ASSERT_TRUE(work.ok());
  std::vector<std::string> texts = hostileTexts(false);
  for (const char* url : {"https://x/?a=1&b=\"2\"'3'<4>", "http://x", "javascript:alert(1)", " javascript:x",
                          "JaVaScRiPt:x", "data:text/html,<script>", "https:", "http:/"})
    texts.push_back(url);
  work.write("out.html", renderAll(work, recipe, "a", texts, "{{define \"a\"}}<a href=\"{{template \"url\" .}}\" "
                                   "data-name=\"{{html .}}\">{{html .}}</a>{{end}}<p>", "\n", "</p>\n"));
  EXPECT_EQ(python(work,
                   "import json, sys\n"
                   "from html.parser import HTMLParser\n"
                   "want = json.load(open(sys.argv[2], encoding='utf-8'))\n"
                   "class P(HTMLParser):\n"
                   "    def __init__(self):\n"
                   "        super().__init__(convert_charrefs=True)\n"
                   "        self.links, self.other = [], []\n"
                   "        self.inside = False\n"
                   "    def handle_starttag(self, tag, attrs):\n"
                   "        if tag == 'a': self.links.append([dict(attrs), len(attrs), ''])\n"
                   "        elif tag != 'p': self.other.append(tag)\n"
                   "        self.inside = tag == 'a'\n"
                   "    def handle_endtag(self, tag):\n"
                   "        if tag not in ('a', 'p'): self.other.append('/' + tag)\n"
                   "        self.inside = False\n"
                   "    def handle_data(self, data):\n"
                   "        if self.inside: self.links[-1][2] += data\n"
                   "p = P()\n"
                   "p.feed(open(sys.argv[1], encoding='utf-8', newline='').read()); p.close()\n"
                   "bad = []\n"
                   "for i, w in enumerate(want):\n"
                   "    w = w.replace('\\0', '\\ufffd')\n"
                   "    if i >= len(p.links): bad.append(i); continue\n"
                   "    attrs, n, text = p.links[i]\n"
                   "    href = w if w.startswith(('https://', 'http://')) else '#'\n"
                   "    if n != 2 or attrs.get('data-name') != w or attrs.get('href') != href or text != w:\n"
                   "        bad.append((w[:40], attrs, text[:40]))\n"
                   "print('ok' if not bad and not p.other and len(p.links) == len(want) else 'differ: %r %r' % (bad, p.other))\n",
                   {"out.html", "data.json"}),
            "ok\n");
}

}  // namespace
