// The guide's quoting recipes against the readers they write for: the JSON helpers' output
// read back by the project's JSON reader, and the bash $'...' form read back by bash, over
// every ASCII byte, texts beyond the helpers' cut of 1000 bytes and characters outside ASCII.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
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

// Texts that a quoting form must carry unchanged. bash holds no zero byte, and reads the
// five-digit \u escape js writes for an unprintable character beyond U+FFFF (U+E0001) as
// another character, as the guide says; the bash test leaves both out.
std::vector<std::string> hostileTexts(bool forBash) {
  std::vector<std::string> texts;
  for (int c = forBash ? 1 : 0; c < 128; ++c) {
    std::string text = "<";
    text += static_cast<char>(c);
    texts.push_back(text + ">");
  }
  texts.push_back("${HOME} $(id) `date` it's \"q\" \\n \\");
  texts.push_back(forBash ? "é \u2028 \u00AD \uFEFF \U0001F600" : "é \u2028 \U000E0001 \uFEFF");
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

TEST(QuotingRecipes, BashDollarQuoteReadsBackAsTheSameText) {
  WorkDir work;
  ASSERT_TRUE(work.ok());
  for (const std::string& text : hostileTexts(true)) {
    SCOPED_TRACE(jsonLiteral(text));
    const std::string script = render(work, "", "printf '%s' $'{{js .}}'\n", jsonLiteral(text));
    work.write("script.sh", script);
    const ProgramResult r = work.run("/usr/bin/env", {"LC_ALL=C.UTF-8", "bash", work.path("script.sh")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, text) << script;
  }
}

}  // namespace
