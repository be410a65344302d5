// The preview of the generator's output: the three templates of one folder rendered in memory
// for one object type, as quilvaron-gen would write them there; nothing is written.
//
// Contract: the object type is a line of a manifest (the folder's objects.manifest unless the
// settings name another; the first object type unless they give a line) or, when the settings
// give options, the run with those options. Relative paths (the manifest, the schemas) are
// taken from the templates' folder, where generate-all.sh runs the generator. renderPreview()
// takes the texts of a generator group's analysis (so open documents count with their unsaved
// text) and returns the JSON result of the request quilvaron/preview:
//   {"folder": URI, "objectType": NAME, "outputs": [{"template", "file", "text"}...],
//    "failures": [{"file", "uri"?, "line", "column", "message"}...], "warnings": [TEXT...],
//    "text": TEXT}
// There are outputs when every template parsed and the record could be built: each template
// rendered on past its failures (TemplateSet::executeAll). Every failure comes with its place
// (1-based line and byte column; 0 where there is none, and "uri" for a template of the
// group). "text" is the whole preview for a client to show as it is: the warnings and failures
// a line each, then each output under a "==> FILE <==" line. Never throws; reads the manifest
// and the schemas afresh each time.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include <quilvaron/template.h>

#include "tools/lsp/server.h"

namespace lsp {

struct PreviewSettings {
  std::string manifest = "objects.manifest";
  size_t line = 0;  // the manifest line of the object type; 0: the first one
  bool hasOptions = false;  // options given: used instead of the manifest
  std::vector<std::string> options;
  std::string optionsError;  // options given as a text that cannot be split into words
};

// Reads the members of a settings object over settings: "manifest" (a path), "objectType"
// (a manifest line number) and "options" (the generator's options: a text quoted as a
// manifest line, or a list of words). Absent members, and members of another kind, change
// nothing; an object that is none changes nothing.
void readPreviewSettings(const quilvaron::Value& object, PreviewSettings& settings);

// folderUri: the group's folder as a URI ending in "/"; the folder on disk is its path when
// it is a file: URI.
std::string renderPreview(const Server::Analysis& a, std::string_view folderUri, const PreviewSettings& settings);

}  // namespace lsp
