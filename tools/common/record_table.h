// The generation record and the generator's template functions, listed once.
//
// Contract: recordFields() gives the thirteen fields of the record Config in the record's
// order, each with the kind of value it holds, that kind in words and a one-line meaning;
// generatorFunctions() gives the generator's five functions with their arguments, the kind of
// their result and what it is, in words. The generator builds its record type from this
// table, the checker its record shape and function results, the language server its hover
// and completion texts.
#pragma once
#include <span>
#include <string_view>

#include <quilvaron/template.h>

namespace qvgen {

struct RecordField {
  std::string_view name;
  quilvaron::Kind kind;
  std::string_view kindText;  // "text", "map of text to text", ...
  std::string_view meaning;
};

struct GeneratorFunction {
  std::string_view name;
  std::string_view arguments;  // in words: "one text"
  quilvaron::Kind result;
  std::string_view resultText;  // in words: "the text in lower case"
};

std::span<const RecordField> recordFields();
std::span<const GeneratorFunction> generatorFunctions();

}  // namespace qvgen
