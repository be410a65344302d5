/*
 * Holds the documentation tables the language server shows for names: a fixed table of built-in
 * functions merged with the generator's functions, the generator's record fields, the printf verbs
 * and the control keywords. The merged tables are built on first use into function-local statics,
 * sorted by name, and handed out as spans. The find functions scan them linearly by exact name and
 * return a pointer into that storage, or null.
 */
#include "tools/lsp/knowledge.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "tools/common/record_table.h"

namespace lsp {

namespace {

// The built-in functions; the generator's own come from its record table.
constexpr FunctionDoc kBuiltins[] = {
    {"and", "one or more values", "the first false argument, else the last one"},
    {"call", "a function, then arguments", "always fails: no value here is a function"},
    {"eq", "two or more values", "true when the first equals any other"},
    {"ge", "two values", "true when the first is greater than or equal to the second"},
    {"gt", "two values", "true when the first is greater than the second"},
    {"html", "any values", "the text escaped for HTML"},
    {"index", "a collection, then zero or more indexes or keys", "the selected element"},
    {"js", "any values", "the text escaped for a script string"},
    {"le", "two values", "true when the first is less than or equal to the second"},
    {"len", "text, list or map", "its length, an integer (text counts bytes)"},
    {"lt", "two values", "true when the first is less than the second"},
    {"ne", "two values", "true when they differ"},
    {"not", "one value", "true when the value is false"},
    {"or", "one or more values", "the first true argument, else the last one"},
    {"print", "any values", "their text forms joined"},
    {"printf", "a format text, then any values", "the formatted text"},
    {"println", "any values", "their text forms joined by spaces, with a line feed"},
    {"slice", "text or list, then up to three indexes", "a part of it"},
    {"urlquery", "any values", "the text escaped for a URL query"},
};

// Verb letters are case-sensitive: 'e' and 'E', 'x' and 'X' are distinct entries, and findVerbDoc
// compares the char exactly; this table is not sorted by letter.
constexpr VerbDoc kVerbs[] = {
    {'%', "a literal percent sign; takes no argument"},
    {'T', "the type of the argument"},
    {'U', "a code point as U+0041 (with #, followed by the character)"},
    {'X', "an integer or text in base 16, upper-case letters"},
    {'b', "an integer in base 2, or a float with a binary exponent"},
    {'c', "the character of an integer code point"},
    {'d', "an integer in base 10"},
    {'e', "a float in exponent form, 1.234500e+03"},
    {'E', "a float in exponent form, 1.234500E+03"},
    {'f', "a float with a fraction and no exponent"},
    {'F', "the same as %f"},
    {'g', "a float in the shortest of %e and %f"},
    {'G', "a float in the shortest of %E and %F"},
    {'o', "an integer in base 8"},
    {'O', "an integer in base 8 with a 0o prefix"},
    {'p', "the address of a map or list"},
    {'q', "a quoted string in the template language's own quoting (or a quoted character for an integer)"},
    {'s', "the text form of the argument"},
    {'t', "a boolean as true or false"},
    {'v', "the default text form of the argument"},
    {'x', "an integer or text in base 16, lower-case letters"},
};

constexpr std::string_view kKeywords[] = {"block", "define", "else", "end", "if", "nil", "range", "template", "with"};

// Linear scan returning the first entry whose name matches exactly; with duplicate names, e.g. a
// generator function sharing a built-in's name, whichever the sort placed first wins, and
// std::sort leaves the order of equal names unspecified.
template <class Doc>
const Doc* byName(std::span<const Doc> docs, std::string_view name) {
  for (const Doc& d : docs)
    if (d.name == name) return &d;
  return nullptr;
}

}  // namespace

// Both lists in order of name.
std::span<const FunctionDoc> functionDocs() {
  // Built once on first call and never changed afterwards, so spans and pointers into it stay
  // valid to the end of the program.
  static const std::vector<FunctionDoc> docs = [] {
    std::vector<FunctionDoc> all(std::begin(kBuiltins), std::end(kBuiltins));
    // Generator functions are appended after the built-ins; the sort below then interleaves both
    // by name, so callers see one alphabetical list.
    for (const qvgen::GeneratorFunction& f : qvgen::generatorFunctions()) all.push_back({f.name, f.arguments, f.resultText});
    std::sort(all.begin(), all.end(), [](const FunctionDoc& a, const FunctionDoc& b) { return a.name < b.name; });
    return all;
  }();
  return docs;
}

std::span<const FieldDoc> recordFieldDocs() {
  // The same build-once pattern, holding only the generator's record fields, with kindText stored
  // as kind, sorted by name.
  static const std::vector<FieldDoc> docs = [] {
    std::vector<FieldDoc> all;
    for (const qvgen::RecordField& f : qvgen::recordFields()) all.push_back({f.name, f.kindText, f.meaning});
    std::sort(all.begin(), all.end(), [](const FieldDoc& a, const FieldDoc& b) { return a.name < b.name; });
    return all;
  }();
  return docs;
}
// kVerbs and kKeywords are constexpr arrays, so their spans need no building.
std::span<const VerbDoc> verbDocs() { return kVerbs; }
std::span<const std::string_view> keywords() { return kKeywords; }

const FunctionDoc* findFunctionDoc(std::string_view name) { return byName(functionDocs(), name); }
const FieldDoc* findRecordFieldDoc(std::string_view name) { return byName(recordFieldDocs(), name); }

// Returns the entry whose letter equals verb exactly, or null, e.g. 'q' finds the quoting entry
// and 'z' gives null.
const VerbDoc* findVerbDoc(char verb) {
  for (const VerbDoc& d : kVerbs)
    if (d.verb == verb) return &d;
  return nullptr;
}

}  // namespace lsp
