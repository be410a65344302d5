// What the language server says about names: the functions a template can call, the fields
// of the generator's record, and the verbs of printf. One line each, as the guide says them;
// the record's fields and the generator's functions as tools/common/record_table.h has them.
#pragma once
#include <span>
#include <string_view>

namespace lsp {

struct FunctionDoc {
  std::string_view name, arguments, result;
};
struct FieldDoc {
  std::string_view name, kind, meaning;
};
struct VerbDoc {
  char verb;
  std::string_view meaning;
};

std::span<const FunctionDoc> functionDocs();
std::span<const FieldDoc> recordFieldDocs();
std::span<const VerbDoc> verbDocs();

const FunctionDoc* findFunctionDoc(std::string_view name);
const FieldDoc* findRecordFieldDoc(std::string_view name);
const VerbDoc* findVerbDoc(char verb);

// The control words of the language, offered by completion at the start of an action.
std::span<const std::string_view> keywords();

}  // namespace lsp
