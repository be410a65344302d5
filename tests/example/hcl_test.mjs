// Generates the bundled example with hostile key-field names and values (-k and -K) and reads
// the generated acceptance test back: its configuration with a real HCL parser, whose
// arguments must equal the JSON given (texts, numbers, booleans, null, lists and objects, at
// any depth), and its state checks as Go string literals. A name HCL cannot read as an
// argument name must stop the run, leaving nothing of it in the file.
//   node hcl_test.mjs CACHE_DIR QUILVARON_GEN EXAMPLE_DIR
import { spawnSync } from "node:child_process";
import { cpSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

const [cache, genArg, example] = process.argv.slice(2);
const gen = resolve(genArg);
const { parse } = createRequire(join(cache, "node_modules") + "/")("@cdktf/hcl2json");

const work = mkdtempSync(join(tmpdir(), "quilvaron-hcl-"));
cpSync(example, work, { recursive: true });
rmSync(join(work, "quilvaron"), { recursive: true, force: true });
mkdirSync(join(work, "quilvaron"));

let failures = 0;
function fail(what, detail) {
  failures++;
  console.log(`FAIL ${what}\n  ${detail}`);
}

function run(args) {
  return spawnSync(gen, args, { cwd: work, encoding: "utf8" });
}
const widget = ["-i", "schemas/net/widget.json", "-d", "widgetname"];
const binding = ["-b", "schemas/net/gateway_widget_binding.json", "-n", "gateway"];
const testFile = () => readFileSync(join(work, "quilvaron/resource_widget_test.go"), "utf8");

// The parser writes a literal "${" or "%{" of a string or key as "$${" or "%%{".
const literal = (s) => s.replace(/\$\$\{/g, "${").replace(/%%\{/g, "%{");
function unescape(v) {
  if (typeof v === "string") return literal(v);
  if (Array.isArray(v)) return v.map(unescape);
  if (v && typeof v === "object") return Object.fromEntries(Object.entries(v).map(([k, e]) => [literal(k), unescape(e)]));
  return v;
}
// Equal JSON values; numbers by value (HCL has no negative zero).
function same(a, b) {
  if (typeof a === "number" || typeof b === "number") return a === b;
  if (a === null || b === null || typeof a !== "object" || typeof b !== "object") return a === b;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  const ka = Object.keys(a).sort(), kb = Object.keys(b).sort();
  return ka.length === kb.length && ka.every((k, i) => k === kb[i] && same(a[k], b[k]));
}

// The Go string literals of a line, decoded (the escapes that "%q" writes).
function goStrings(line) {
  const out = [];
  const simple = { a: "\x07", b: "\b", f: "\f", n: "\n", r: "\r", t: "\t", v: "\v", "\\": "\\", '"': '"' };
  for (let i = 0; i < line.length; i++) {
    if (line[i] !== '"') continue;
    let s = "";
    for (i++; line[i] !== '"'; i++) {
      if (i >= line.length) throw new Error("unterminated Go string: " + line);
      if (line[i] !== "\\") { s += line[i]; continue; }
      const e = line[++i];
      if (e in simple) s += simple[e];
      else if (e === "x") { s += String.fromCodePoint(parseInt(line.substr(i + 1, 2), 16)); i += 2; }
      else if (e === "u") { s += String.fromCodePoint(parseInt(line.substr(i + 1, 4), 16)); i += 4; }
      else if (e === "U") { s += String.fromCodePoint(parseInt(line.substr(i + 1, 8), 16)); i += 8; }
      else throw new Error("escape \\" + e + " in " + line);
    }
    out.push(s);
  }
  return out;
}

// The checks the example promises for key fields: name -> null (no attribute) or the text.
function expectedChecks(fields) {
  const checks = new Map();
  const scalar = (v) => (v === null ? null : String(v));
  for (const [k, v] of Object.entries(fields)) {
    if (v !== null && typeof v === "object") {
      checks.set(k + (Array.isArray(v) ? ".#" : ".%"), String(Object.keys(v).length));
      for (const [i, e] of Object.entries(v)) {
        if (e !== null && typeof e === "object") checks.set(`${k}.${i}` + (Array.isArray(e) ? ".#" : ".%"), String(Object.keys(e).length));
        else checks.set(`${k}.${i}`, scalar(e));
      }
    } else {
      checks.set(k, scalar(v));
    }
  }
  return checks;
}

async function readBack(name, args, fields, bound) {
  const r = run(args);
  if (r.status !== 0) return fail(name, `status ${r.status}: ${r.stderr}`);
  const text = testFile();
  const start = "const testAccWidget_basic = `";
  const body = text.indexOf(start) + start.length;
  const close = text.indexOf("`", body);
  if (text.slice(close) !== "`\n") return fail(name, "the raw string ends early: " + text.slice(close, close + 80));
  let doc;
  try {
    doc = await parse("config.tf", text.slice(body, close));
  } catch (e) {
    return fail(name, "the configuration does not parse: " + String(e).split("\n")[0]);
  }
  const resources = doc.resource || {};
  const types = Object.keys(resources).sort().join(" ");
  const want = bound ? "quilvaron_gateway quilvaron_widget" : "quilvaron_widget";
  if (types !== want || Object.keys(resources.quilvaron_widget).join() !== "foo")
    return fail(name, "resources " + JSON.stringify(Object.keys(resources)));
  const foo = unescape(resources.quilvaron_widget.foo[0]);
  if (bound) {
    if (foo.gateway !== "${quilvaron_gateway.bar.id}") fail(name, "binding " + foo.gateway);
    delete foo.gateway;
    const bar = unescape(resources.quilvaron_gateway.bar[0]);
    if (!same(bar, bound)) fail(name + " (bound)", `read back ${JSON.stringify(bar)}\n  given ${JSON.stringify(bound)}`);
  }
  if (!same(foo, fields)) fail(name, `read back ${JSON.stringify(foo)}\n  given ${JSON.stringify(fields)}`);

  const got = new Map();
  for (const line of text.split("\n")) {
    const m = line.match(/^\t+resource\.TestCheck(No)?ResourceAttr\(/);
    if (!m) continue;
    const s = goStrings(line);
    if (s[0] !== "quilvaron_widget.foo" || s.length !== (m[1] ? 2 : 3)) return fail(name, "check line " + line);
    got.set(s[1], m[1] ? null : s[2]);
  }
  const want2 = expectedChecks(fields);
  for (const [k, v] of want2) {
    const g = got.get(k);
    const ok = got.has(k) && (typeof v === "string" && /^-?[0-9]/.test(v) && g !== null ? Number(g) === Number(v) : g === v);
    if (!ok) fail(name, `state check of ${JSON.stringify(k)}: ${JSON.stringify(g)}, want ${JSON.stringify(v)}`);
  }
  if (got.size !== want2.size) fail(name, `${got.size} state checks, want ${want2.size}`);
}

let controls = "";
for (let c = 0; c < 32; c++) controls += String.fromCharCode(c);
controls += "\x7f";
const texts = [
  controls,
  "quote \" backslash \\ \\\" \\\\ end\\",
  "a`b ``` `",
  "${var.x} %{if x}y%{endif} $${ %%{ $$${ $ % $$ %% {} ${",
  "trailing $",
  "trailing %",
  "\u00a0 \u2028 \u2029 \ufeff\ufeffx \u{10ffff} \u{e0001} é \u0085",
  "\ufeffleading",
  "</script><script>alert(1)</script> javascript:alert(1) '); alert(1); //",
  "x = 1 } resource \"quilvaron_evil\" \"e\" { y = 2",
  "line\nbreak\r\nand\ttab",
  "",
];
const value = {
  widgetname: "w1",
  n: null,
  t: true,
  f: false,
  zero: 0,
  neg: -0,
  big: 1e300,
  huge: 12345678901234567890,
  tiny: -1e-7,
  frac: 4503599627370495.5,
  pi: 3.14159,
  empty_list: [],
  empty_map: {},
  list: [...texts, null, 1.5, true, [], {}, [[1, ["deep"]]], { k: { "${": [null] } }],
  map: Object.fromEntries(texts.map((t, i) => [t, i % 2 ? t : { [t]: [t, null] }])),
  nested: { a: [{ b: [{ c: "${d}" }] }], "a b": null, "": "" },
};
texts.forEach((t, i) => (value["text_" + i] = t));

await readBack("hostile values", [...widget, "-k", JSON.stringify(value)], value);
await readBack("hostile values, bound", [...widget, ...binding, "-k", JSON.stringify({ port: 1 }), "-K", JSON.stringify(value)], { port: 1 }, value);
await readBack("names HCL reads as they are", [...widget, "-k", JSON.stringify({ _a: 1, "B-9_x": 2, Z: "z" })], { _a: 1, "B-9_x": 2, Z: "z" });

for (const [name, args] of [
  ["a name that closes the block", [...widget, "-k", JSON.stringify({ 'x = 1 } resource "quilvaron_evil" "e" { y': 1 })]],
  ["a name with a line break", [...widget, "-k", JSON.stringify({ "a\nquilvaron_evil = 1": 1 })]],
  ["a name with a back quote", [...widget, "-k", JSON.stringify({ "a`quilvaron_evil": 1 })]],
  ["an empty name", [...widget, "-k", JSON.stringify({ "": 1 })]],
  ["a name starting with a digit", [...widget, "-k", JSON.stringify({ "1a": 1 })]],
  ["a name starting with a dash", [...widget, "-k", JSON.stringify({ "-a": 1 })]],
  ["a name with a dot", [...widget, "-k", JSON.stringify({ "a.b": 1 })]],
  ["a name outside ASCII", [...widget, "-k", JSON.stringify({ "a\u00a0b": 1 })]],
  ["a bound name", [...widget, ...binding, "-k", "{}", "-K", JSON.stringify({ "x} quilvaron_evil {": 1 })]],
  ["a binding name", [...widget, "-b", "schemas/net/gateway_widget_binding.json", "-n", "gw = 1\n quilvaron_evil"]],
]) {
  const r = run(args);
  if (r.status !== 1 || !r.stderr.includes("is not an HCL identifier"))
    fail(name, `status ${r.status}, standard error ${JSON.stringify(r.stderr)}`);
  else if (testFile().includes("quilvaron_evil")) fail(name, "the name reached the file");
}

rmSync(work, { recursive: true, force: true });
if (failures) {
  console.log(`${failures} failure(s)`);
  process.exit(1);
}
console.log("ok");
