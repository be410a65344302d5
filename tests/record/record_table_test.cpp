// The record table against its readers: the generator's record value, the checker's record
// shape and function results, the engine's generator functions and the language server's texts
// all have exactly the table's fields and functions.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "template/api_bridge.h"
#include "template/generator/functions.h"
#include "tools/common/record_shape.h"
#include "tools/common/record_table.h"
#include "tools/lsp/knowledge.h"
#include "tools/main/config.h"

namespace {

using quilvaron::detail::ValueAccess;

// Field names in table order, so the comparisons that use it check order as well as content.
std::vector<std::string> tableFieldNames() {
  std::vector<std::string> names;
  for (const qvgen::RecordField& f : qvgen::recordFields()) names.emplace_back(f.name);
  return names;
}

// Turns a Config into the generator's record value and requires its field list to equal the
// table's, in order, and each field's kind to match the kind the table gives it.
TEST(RecordTable, GeneratorRecordHasTheTablesFieldsAndKinds) {
  qvgen::Config config;
  // Both key-field maps are set before configValue runs: an empty filled map here and an unfilled
  // one on the next line.
  config.KeyFields = quilvaron::Value::jsonMap({});
  config.KeyFieldsBound = quilvaron::Value::jsonMapUnset();
  const quilvaron::Value record = qvgen::configValue(config);  // a field the table lacks throws here
  EXPECT_EQ(ValueAccess::in(record).recordObj()->type->fields, tableFieldNames());
  for (const qvgen::RecordField& f : qvgen::recordFields()) EXPECT_EQ(record.field(f.name).kind(), f.kind) << f.name;
}

// The checker's record shape must list the table's fields by index with the kinds of DataShape::of
// for each, and the program function results must match generatorFunctions() entry for entry, name
// and result kinds.
TEST(RecordTable, CheckerShapeHasTheTablesFieldsAndResults) {
  const quilvaron::DataShape shape = qvgen::generatorRecordShape();
  const quilvaron::tmpl::check::Parts& parts = *ValueAccess::shape(shape).record;
  ASSERT_EQ(parts.members.size(), qvgen::recordFields().size());
  for (size_t i = 0; i < parts.members.size(); ++i) {
    const qvgen::RecordField& f = qvgen::recordFields()[i];
    EXPECT_EQ(parts.members[i].first, f.name);
    EXPECT_EQ(parts.members[i].second->kinds, ValueAccess::shape(quilvaron::DataShape::of(f.kind)).kinds) << f.name;
  }
  const auto results = qvgen::programFunctionResults();
  ASSERT_EQ(results.size(), qvgen::generatorFunctions().size());
  for (size_t i = 0; i < results.size(); ++i) {
    const qvgen::GeneratorFunction& f = qvgen::generatorFunctions()[i];
    EXPECT_EQ(results[i].first, f.name);
    EXPECT_EQ(ValueAccess::shape(results[i].second).kinds, ValueAccess::shape(quilvaron::DataShape::of(f.result)).kinds)
        << f.name;
  }
}

// Compared as sets of names, so order does not matter and duplicate entries would collapse.
TEST(RecordTable, EngineFunctionsAreTheTables) {
  quilvaron::tmpl::FunctionTable engine;
  quilvaron::tmpl::addGeneratorFunctions(engine);
  std::set<std::string> added, listed;
  for (const quilvaron::tmpl::Function& f : engine.entries()) added.insert(f.name);
  for (const qvgen::GeneratorFunction& f : qvgen::generatorFunctions()) listed.emplace(f.name);
  EXPECT_EQ(added, listed);
}

// Every table field must have a language-server entry with the same kind text and meaning, and the
// equal counts rule out extra entries; functions are checked for argument and result texts.
TEST(RecordTable, LanguageServerDescribesWhatTheTableHolds) {
  for (const qvgen::RecordField& f : qvgen::recordFields()) {
    const lsp::FieldDoc* d = lsp::findRecordFieldDoc(f.name);
    ASSERT_NE(d, nullptr) << f.name;
    EXPECT_EQ(d->kind, f.kindText);
    EXPECT_EQ(d->meaning, f.meaning);
  }
  EXPECT_EQ(lsp::recordFieldDocs().size(), qvgen::recordFields().size());
  for (const qvgen::GeneratorFunction& f : qvgen::generatorFunctions()) {
    const lsp::FunctionDoc* d = lsp::findFunctionDoc(f.name);
    ASSERT_NE(d, nullptr) << f.name;
    EXPECT_EQ(d->arguments, f.arguments);
    EXPECT_EQ(d->result, f.resultText);
  }
}

}  // namespace
