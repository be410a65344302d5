/*
 * Keeps the record's fields and the generator's functions in constant arrays, handed out as spans
 * over static storage that stay valid for the whole run. The order of kFields is the record's
 * order, and generatorRecordShape builds names and shapes from it in step.
 */
#include "tools/common/record_table.h"

namespace qvgen {

namespace {

using quilvaron::Kind;

// Only name and kind feed the checker's record shape; kindText and meaning are descriptions in
// words.
constexpr RecordField kFields[] = {
    {"Package", Kind::Text, "text", "the folder name of the -i schema's path"},
    {"TfTitle", Kind::Text, "text", "the schema's id, title-cased"},
    {"TfName", Kind::Text, "text", "the schema's id"},
    {"TfID", Kind::Text, "text", "the schema's id followed by Name"},
    {"KwID", Kind::Text, "text", "the -d option: the identifying attribute (name when not given)"},
    {"StructName", Kind::Text, "text", "the schema's id, title-cased"},
    {"Fields", Kind::TextMap, "map of text to text",
     "property name (lower case, underscores removed) to String, Int, Float64, Bool or Undefined"},
    {"BindingName", Kind::Text, "text", "the -n option: the field that names the bound resource (empty without a binding)"},
    {"BindingPkg", Kind::Text, "text", "the folder name of the -b schema's path (empty without a binding)"},
    {"BindingType", Kind::Text, "text", "the binding schema's id, title-cased with underscores removed"},
    {"BoundType", Kind::Text, "text", "the title-cased first part of the binding schema's id"},
    {"KeyFields", Kind::JsonMap, "map of JSON values",
     "the -k object: key fields and their sample values (numbers are doubles)"},
    {"KeyFieldsBound", Kind::JsonMap, "map of JSON values", "the -K object: key fields of the bound type"},
};

// programFunctionResults turns each result kind into a shape, so changing a result here changes
// what the checker expects that function to return.
constexpr GeneratorFunction kFunctions[] = {
    {"title", "one text", Kind::Text, "the text with each word's first letter in title case"},
    {"lower", "one text", Kind::Text, "the text in lower case"},
    {"neq", "two values", Kind::Bool, "true unless both have the same type and contents"},
    {"isInt", "one value", Kind::Bool, "true for an integer or a double"},
    {"isPresent", "one JSON object", Kind::Bool, "true when it has at least one entry"},
};

}  // namespace

std::span<const RecordField> recordFields() { return kFields; }
std::span<const GeneratorFunction> generatorFunctions() { return kFunctions; }

}  // namespace qvgen
