// Tokenizes template lines with the TextMate grammar the way editors do (vscode-textmate on
// the Oniguruma regular expressions) and checks the scope of each token named in a case.
import { createRequire } from "node:module";
import { readFileSync } from "node:fs";
import path from "node:path";

const [modules, grammarPath] = process.argv.slice(2);
const require = createRequire(path.join(modules, "node_modules", "x.js"));
const vsctm = require("vscode-textmate");
const oniguruma = require("vscode-oniguruma");

const wasm = readFileSync(path.join(path.dirname(require.resolve("vscode-oniguruma")), "onig.wasm")).buffer;
await oniguruma.loadWASM(wasm);
const registry = new vsctm.Registry({
  onigLib: Promise.resolve({
    createOnigScanner: (patterns) => new oniguruma.OnigScanner(patterns),
    createOnigString: (s) => new oniguruma.OnigString(s),
  }),
  loadGrammar: async () => vsctm.parseRawGrammar(readFileSync(grammarPath, "utf8"), grammarPath),
});
const grammar = await registry.loadGrammar("text.quilvaron");

// Each case: a line, then [token text, scope it must have (or "plain": no scope but the
// file's own)] for tokens in order of appearance.
const cases = [
  ["plain {{.Name}} text", [["plain ", "plain"], ["{{", "punctuation.section.embedded.begin"], [".Name", "variable.other.member"], ["}}", "punctuation.section.embedded.end"], [" text", "plain"]]],
  ['{{- if eq .A "x" -}}', [["{{-", "punctuation.section.embedded.begin"], ["if", "keyword.control"], ["eq", "support.function.builtin"], ['"', "string.quoted.double"], ["-}}", "punctuation.section.embedded.end"]]],
  ["a {{/* note */}} b", [["a ", "plain"], ["{{/*", "comment.block"], [" note ", "comment.block"], [" b", "plain"]]],
  ["{{- /* trimmed */ -}}", [["{{- /*", "comment.block"], ["*/ -}}", "comment.block"]]],
  ['{{$x := printf "%5d|%-8.2f%%" 3 1.5}}', [["$x", "variable.other"], [":=", "keyword.operator"], ["printf", "support.function.builtin"], ["%5d", "constant.other.placeholder"], ["%-8.2f", "constant.other.placeholder"], ["%%", "constant.other.placeholder"], ["3", "constant.numeric"], ["1.5", "constant.numeric"]]],
  ["{{range $i, $e := .List}}{{.}}{{end}}", [["range", "keyword.control"], ["$i", "variable.other"], [".List", "variable.other.member"], [".", "variable.language.dot"], ["end", "keyword.control"]]],
  ["{{`raw \"x\"`}} {{'a'}} {{'\\n'}}", [["`", "string.quoted.other.raw"], ["raw \"x\"", "string.quoted.other.raw"], ["'a'", "constant.character"], ["'\\n'", "constant.character"]]],
  ["{{title .x | lower}} {{nil}} {{true}}", [["title", "entity.name.function"], ["|", "keyword.operator"], ["lower", "entity.name.function"], ["nil", "constant.language"], ["true", "constant.language"]]],
  ["{{-3}} {{0x1F}} {{1e3}} {{2i}}", [["{{", "punctuation.section.embedded.begin"], ["-3", "constant.numeric"], ["0x1F", "constant.numeric"], ["1e3", "constant.numeric"], ["2i", "constant.numeric"]]],
  ['{{template "row" (index .M "k")}}', [["template", "keyword.control"], ["(", "punctuation.section.parens"], ["index", "support.function.builtin"], [".M", "variable.other.member"]]],
  ['{{"a\\"b\\x41"}}', [["\\\"", "constant.character.escape"], ["\\x41", "constant.character.escape"]]],
];

let failures = 0;
for (const [line, expected] of cases) {
  const { tokens } = grammar.tokenizeLine(line, vsctm.INITIAL);
  const got = tokens.map((t) => [line.slice(t.startIndex, t.endIndex), t.scopes]);
  let from = 0;
  for (const [text, scope] of expected) {
    const i = got.findIndex((g, k) => k >= from && g[0] === text);
    const ok = i >= 0 && (scope === "plain" ? got[i][1].length === 1 : got[i][1].some((s) => s.startsWith(scope)));
    if (!ok) {
      failures++;
      console.log(`FAIL ${JSON.stringify(line)}: ${JSON.stringify(text)} should be ${scope}; tokens:`);
      for (const [t, s] of got) console.log(`  ${JSON.stringify(t)} ${s.join(" ")}`);
    } else {
      from = i + 1;
    }
  }
}
console.log(`grammar: ${cases.length} lines, ${failures} failed`);
process.exit(failures ? 1 : 0);
