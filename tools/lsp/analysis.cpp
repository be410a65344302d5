// The checking of a group of texts, shared by the server's analyses and by the quick fixes
// that try an edit before offering it.
#include "tools/common/record_shape.h"
#include "tools/lsp/features.h"

namespace lsp {

void checkGroup(Server::Analysis& a) {
  quilvaron::TemplateSet set("");
  quilvaron::addGeneratorFunctions(set);
  quilvaron::CheckOptions options;
  a.parseErrors.clear();
  a.outlines.clear();
  for (size_t i = 0; i < a.uris.size(); ++i) {
    quilvaron::Error failure;
    if (set.parse(a.names[i], a.texts[i], failure)) options.entries.push_back(a.names[i]);
    a.parseErrors.push_back(std::move(failure));
  }
  options.data = a.generator ? qvgen::generatorRecordShape() : quilvaron::DataShape::unknown();
  options.results = qvgen::programFunctionResults();
  options.maxFindings = kCountedFindings * a.uris.size();
  a.findings = quilvaron::check(set, options, a.dots);
  a.symbols = quilvaron::symbols(set);
  for (const std::string& text : a.texts) a.outlines.push_back(outline(text));
}

}  // namespace lsp
