// The preview: the object type's options, the record built with the generator's own code, the
// three templates rendered in memory; and the server's request, command and notification.
#include "tools/lsp/preview.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <new>

#include "tools/common/manifest.h"
#include "tools/common/uri_path.h"
#include "tools/lsp/protocol.h"
#include "tools/main/driver.h"
#include "tools/main/record.h"
#include "util/fileio.h"

namespace lsp {

using quilvaron::Kind;
using quilvaron::Value;

namespace {

// One problem in the preview and where it is. file holds a template name, "settings" or the
// manifest path; uri is set only for templates of the group; a line or column of 0 means no place
// is known.
struct Failure {
  std::string file, uri;
  size_t line = 0, column = 0;
  std::string message;
};

// One template's output: templateName is taken from qvgen::kTemplateFiles, file from
// qvgen::outputFiles() at the same row, and text is what rendering produced.
struct Output {
  std::string_view templateName;
  std::string file, text;
};

// Everything render() collects; json() turns it into the reply. objectType is "settings" or
// "MANIFEST:LINE", and it stays empty when no options could be found.
struct Preview {
  std::string objectType;
  Failure place;  // where a record that cannot be built is reported: the manifest's line, or the settings
  std::vector<Output> outputs;
  std::vector<Failure> failures;
  std::vector<std::string> warnings;
};

// Removes a single trailing newline so a warning or report fits on one line of the text: "x\n\n"
// becomes "x\n".
std::string withoutNewline(std::string s) {
  if (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

// Joins a relative path to folder, which keeps its trailing slash: "/p/t/" and "objects.manifest"
// give "/p/t/objects.manifest". An empty or absolute path comes back as it was.
std::string inFolder(const std::string& folder, const std::string& path) {
  return path.empty() || path.front() == '/' ? path : folder + path;
}

// The run's options: the settings' own, or those of the manifest's line; false with the
// failure added when there are none.
bool objectType(const PreviewSettings& s, const std::string& folder, qvgen::Options& options, Preview& p) {
  // f is a reference to p.place, so the place set here stays there for render() to use if
  // buildRecord() later fails.
  Failure& f = p.place;
  if (s.hasOptions) {
    p.objectType = "settings";
    f.file = "settings";
    f.message = s.optionsError;
    // An error from splitting the settings' option text comes first, and in that case the words
    // are not parsed at all.
    if (f.message.empty() && qvgen::optionsFromWords(s.options, options, f.message)) return true;
    p.failures.push_back(f);
    return false;
  }
  f.file = s.manifest;
  std::string text, error;
  std::vector<tools::ManifestLine> lines;
  if (!quilvaron::util::readFile(inFolder(folder, s.manifest), text, error)) {
    f.message = error;
  } else if (!tools::readManifest(text, lines, error)) {
    f.line = std::stoul(error);  // "LINE: MESSAGE"
    f.message = error.substr(error.find(':') + 2);
  } else {
    // When s.line is 0 the first manifest line is taken; otherwise only the line with that number
    // is. In both cases the first line accepted ends the search.
    for (const tools::ManifestLine& l : lines) {
      if (s.line != 0 && l.line != s.line) continue;
      p.objectType = s.manifest + ":" + std::to_string(l.line);
      f.line = l.line;
      if (qvgen::optionsFromWords(l.words, options, f.message)) return true;
      p.failures.push_back(f);
      return false;
    }
    // Reached when the manifest has no lines, or none with the requested number.
    f.message = s.line ? "no object type on line " + std::to_string(s.line) : std::string("no object type");
  }
  p.failures.push_back(f);
  return false;
}

// Parses every template, recording failures and going on; then requires a file: URI, finds the
// options and builds the record. It renders only when nothing has failed, so a broken template
// still lets manifest and record problems be reported in the same run.
void render(const Server::Analysis& a, std::string_view folderUri, const PreviewSettings& s, Preview& p) {
  // a.names and a.uris run in parallel; a finding in a file outside the group gets an empty uri.
  auto uriOf = [&a](std::string_view name) {
    const size_t i = static_cast<size_t>(std::find(a.names.begin(), a.names.end(), name) - a.names.begin());
    return i < a.uris.size() ? a.uris[i] : std::string();
  };
  // The generator parses all three before it renders any.
  quilvaron::TemplateSet set("");
  // The generator's functions are added before parsing, so the templates' calls to them parse.
  quilvaron::addGeneratorFunctions(set);
  for (std::string_view name : qvgen::kTemplateFiles) {
    const size_t i = static_cast<size_t>(std::find(a.names.begin(), a.names.end(), name) - a.names.begin());
    // A missing template is reported without a uri, and the loop goes on so that every missing
    // template is listed.
    if (i == a.names.size()) {
      p.failures.push_back({std::string(name), "", 0, 0, std::string(name) + " is neither open nor in the folder"});
      continue;
    }
    quilvaron::Error e;
    if (!set.parse(name, a.texts[i], e))
      p.failures.push_back({std::string(name), a.uris[i], e.line, e.column, e.message.empty() ? e.text : e.message});
  }
  if (folderUri.rfind("file://", 0) != 0) {
    p.failures.push_back({"", "", 0, 0, "the preview needs the templates' folder on disk (a file: URI)"});
    return;
  }
  const std::string folder = tools::uriDecoded(folderUri.substr(7));
  qvgen::Options options;
  if (!objectType(s, folder, options, p)) return;
  qvgen::Record record;
  std::vector<std::string> warnings;
  // Given the folder, buildRecord() resolves relative schema paths there; warnings are collected
  // even when the build fails.
  const bool built = qvgen::buildRecord(options, record, &warnings, folder);
  for (std::string& w : warnings) p.warnings.push_back(withoutNewline(std::move(w)));
  if (!built) {
    // Reports the failure at the place objectType() recorded, either the manifest line or
    // "settings", with the record's report as the message.
    p.failures.push_back(p.place);
    p.failures.back().message = withoutNewline(record.report);
    return;
  }
  if (!p.failures.empty()) return;  // a template failed: the generator renders nothing
  // Row i of files is the output of template i in kTemplateFiles; there are three rows.
  const std::array<std::string, 3> files = qvgen::outputFiles(record.id);
  for (size_t row = 0; row < files.size(); ++row) {
    // An output is kept even when rendering it gives findings, because executeAll() renders past
    // each failure.
    Output& out = p.outputs.emplace_back();
    out.templateName = qvgen::kTemplateFiles[row];
    out.file = files[row];
    for (quilvaron::Finding& f : set.executeAll(out.templateName, record.data, out.text))
      p.failures.push_back({f.file, uriOf(f.file), f.line, f.column, std::move(f.message)});
  }
}

// Writes the reply and also a "text" that shows the same content: one line per warning,
// "file:line:column: message" per failure, a blank line, then each output under its "==> FILE <=="
// header.
std::string json(const Preview& p, std::string_view folderUri) {
  std::string text;
  for (const std::string& w : p.warnings) text += "warning: " + w + "\n";
  for (const Failure& f : p.failures) {
    if (!f.file.empty()) text += f.file + ":";
    if (f.line) text += std::to_string(f.line) + ":";
    if (f.column) text += std::to_string(f.column) + ":";
    text += (text.empty() || text.back() == '\n' ? "" : " ") + f.message + "\n";
  }
  for (const Output& o : p.outputs) {
    if (!text.empty()) text += "\n";
    text += "==> " + o.file + " <==\n" + o.text;
    // Makes sure the next output's header starts on a line of its own.
    if (!o.text.empty() && o.text.back() != '\n') text += "\n";
  }
  JsonWriter w;
  w.beginObject().key("folder").text(folderUri).key("objectType").text(p.objectType).key("outputs").beginArray();
  for (const Output& o : p.outputs)
    w.beginObject().key("template").text(o.templateName).key("file").text(o.file).key("text").text(o.text).endObject();
  w.endArray().key("failures").beginArray();
  for (const Failure& f : p.failures) {
    w.beginObject().key("file").text(f.file);
    // "uri" is left out for failures that are not in a template of the group.
    if (!f.uri.empty()) w.key("uri").text(f.uri);
    w.key("line").number(static_cast<long long>(f.line)).key("column").number(static_cast<long long>(f.column));
    w.key("message").text(f.message).endObject();
  }
  w.endArray().key("warnings").beginArray();
  for (const std::string& warning : p.warnings) w.text(warning);
  w.endArray().key("text").text(text).endObject();
  return w.str();
}

}  // namespace

// Called once for the server-wide settings and again for a request's params, so each call
// overrides only the members that object holds.
void readPreviewSettings(const Value& object, PreviewSettings& settings) {
  const Value manifest = member(object, "manifest");
  if (manifest.kind() == Kind::Text && !manifest.asText().empty()) settings.manifest = std::string(manifest.asText());
  const Value line = member(object, "objectType");
  if (line.kind() == Kind::Double && line.asDouble() >= 1 && line.asDouble() < 1e9 && line.asDouble() == std::floor(line.asDouble()))
    settings.line = static_cast<size_t>(line.asDouble());
  const Value options = member(object, "options");
  if (options.kind() == Kind::Text) {
    settings.hasOptions = true;
    // The error is cleared so an error from an earlier layer does not outlive new options.
    settings.optionsError.clear();
    // A text that cannot be split keeps its error and leaves no words.
    if (!tools::splitWords(options.asText(), settings.options, settings.optionsError)) settings.options.clear();
  } else if (options.kind() == Kind::JsonList) {
    settings.hasOptions = true;
    settings.optionsError.clear();
    settings.options.clear();
    for (size_t i = 0; i < options.size(); ++i) {
      const Value word = options.at(i).open();
      // Text items are kept, and each item that is not text overwrites the error, so the last bad
      // position is the one reported.
      if (word.kind() == Kind::Text) settings.options.emplace_back(word.asText());
      else settings.optionsError = "option " + std::to_string(i + 1) + " is not a text";
    }
  }
}

// Any exception from render() becomes one failure with no place. Outputs are dropped because they
// may be partial, while the failures collected so far stay.
std::string renderPreview(const Server::Analysis& a, std::string_view folderUri, const PreviewSettings& settings) {
  Preview p;
  try {
    render(a, folderUri, settings, p);
  } catch (const std::exception& e) {
    p.outputs.clear();
    p.failures.push_back({"", "", 0, 0, dynamic_cast<const std::bad_alloc*>(&e) ? "out of memory" : e.what()});
  }
  return json(p, folderUri);
}

// ---- the server's side ----

namespace {

std::string folderOf(std::string_view uri) {
  const size_t slash = uri.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(uri.substr(0, slash + 1));
}

bool isGeneratorFile(std::string_view uri) {
  // With no slash, rfind gives npos, and adding 1 wraps to 0, so the whole text is taken as the
  // name.
  const std::string_view name = uri.substr(uri.rfind('/') + 1);
  return std::find(qvgen::kTemplateFiles.begin(), qvgen::kTemplateFiles.end(), name) != qvgen::kTemplateFiles.end();
}

}  // namespace

// Layers the settings: the defaults, then the server-wide settings, then the params stored for
// this folder, each overriding the one before.
std::string Server::previewOf(const std::string& folderUri, const Analysis& a) {
  PreviewSettings settings;
  readPreviewSettings(previewSettings_, settings);
  readPreviewSettings(followed_[folderUri], settings);
  return renderPreview(a, folderUri, settings);
}

bool Server::previewRequest(const Value& params, std::string& result) {
  // The folder comes from the params' uri, or else from the first open generator template found in
  // open_.
  std::string folder = folderOf(textOf(member(params, "uri")));
  for (auto it = open_.begin(); folder.empty() && it != open_.end(); ++it)
    if (isGeneratorFile(it->first)) folder = folderOf(it->first);
  if (folder.empty()) {
    result = "no generator template is open and no uri names the templates' folder";
    return false;
  }
  // Storing the params marks the folder as followed, so notePreview() and setPreviewSettings()
  // send it new previews later.
  followed_[folder] = params;
  // Analysing through the folder's first template name puts all the folder's templates in the
  // group, even when that file is neither open nor on disk.
  result = previewOf(folder, analysisFor(folder + std::string(qvgen::kTemplateFiles[0])));
  return true;
}

// Sends quilvaron/previewChanged, carrying the same JSON as the request, but only for generator
// groups whose folder is followed. Every uri of such a group shares the folder of uris[0].
void Server::notePreview(const Analysis& a, std::vector<std::string>& out) {
  if (!a.generator || a.uris.empty()) return;
  const std::string folder = folderOf(a.uris[0]);
  if (followed_.find(folder) == followed_.end()) return;
  JsonWriter w;
  w.beginObject().key("jsonrpc").text("2.0").key("method").text("quilvaron/previewChanged");
  w.key("params").raw(previewOf(folder, a)).endObject();
  out.push_back(w.str());
}

void Server::setPreviewSettings(const Value& settings, std::vector<std::string>& out) {
  previewSettings_ = settings;
  std::vector<std::string> folders;
  // The folder names are collected first, and then each folder is analysed and previewed again
  // with the new settings.
  for (const auto& [folder, params] : followed_) folders.push_back(folder);
  for (const std::string& folder : folders)
    notePreview(analysisFor(folder + std::string(qvgen::kTemplateFiles[0])), out);
}

}  // namespace lsp
