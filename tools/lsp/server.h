// The language server's logic, apart from the wire: one message body in, the bodies to send
// back out (responses and notifications, in order).
//
// Contract: handle() never throws and never ends the process; a body that is not JSON gets a
// parse-error response, a request it does not know a method-not-found response, and a request
// before initialize a server-not-initialized response; notifications it does not know are
// ignored. After "exit" done() is true and exitStatus() is 0 when "shutdown" came first, else 1.
//
// Documents are kept whole (full synchronisation). The generator's three templates
// (resource.tmpl, provider.tmpl, resource_test.tmpl) in one folder are analysed as one set
// against the generation record, taking the open documents' unsaved text and reading the
// others from disk once; any other template file is analysed alone with data of unknown
// shape. Every change publishes diagnostics for the open documents of its group: parse errors
// with their hints, and the findings of the checks, its check name as the code: the first
// 1,000 of a document, then one saying how many more there are ("and N more"). The requests
// beyond hover, completion and definition are answered by the functions of features.h.
//
// With a quiet interval set (setQuietInterval), a change publishes nothing at once: the
// documents changed are noted and publishDue() publishes them once no change came for the
// interval; requests always answer from the newest text. A save, or watched files changed
// on disk, forget what was read from disk, so siblings are read again.
//
// The request quilvaron/preview (also the command quilvaron.preview) renders a folder's three
// templates in memory for one object type (preview.h); once asked for, every publication of
// that folder's group is followed by a quilvaron/previewChanged notification with the new
// preview. The settings come from initializationOptions and workspace/didChangeConfiguration
// ("quilvaron": {"preview": {...}}).
#pragma once
#include <chrono>
#include <map>
#include <set>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <quilvaron/template.h>

#include "tools/common/outline.h"
#include "tools/lsp/positions.h"

namespace lsp {

using tools::Outline;
using tools::outline;

class Server {
 public:
  // checksDoc: the location of the checks' documentation, linked from each finding
  // ("file:///usr/share/doc/quilvaron/checks.md", say); empty for no link.
  explicit Server(std::string checksDoc = "") : checksDoc_(std::move(checksDoc)) {}

  using Clock = std::chrono::steady_clock;
  std::vector<std::string> handle(std::string_view body);
  void setQuietInterval(Clock::duration quiet) { quiet_ = quiet; }
  // How long until the noted changes are due to be published (none noted: nullopt).
  std::optional<Clock::duration> dueIn(Clock::time_point now) const;
  // The diagnostics of the noted documents' groups when due at now, else nothing.
  std::vector<std::string> publishDue(Clock::time_point now);
  // The bytes of text the server keeps (open documents, texts read from disk, the last
  // analysis) and the documents noted as changed: bounded by the documents, not the edits.
  size_t keptBytes() const;
  size_t notedChanges() const { return noted_.size(); }
  bool done() const { return exited_; }
  int exitStatus() const { return shutdown_ ? 0 : 1; }

  // The group of templates analysed together, and what the analysis found.
  struct Analysis {
    std::vector<std::string> uris;   // in parse order
    std::vector<std::string> names;  // each file's parse name
    std::vector<std::string> texts;
    std::vector<Positions> positions;  // of each text
    std::vector<quilvaron::Error> parseErrors;  // per file; stage None when it parsed
    std::vector<quilvaron::Finding> findings;
    std::vector<quilvaron::Symbol> symbols;
    std::vector<Outline> outlines;  // of each text
    std::vector<quilvaron::DotSpan> dots;  // what dot is over each list the check reached
    bool generator = false;
    size_t indexOf(std::string_view uri) const;
  };
  // What completion keeps of a file from the last analysis in which it parsed, for the times
  // its text does not: the text, and the symbols and dot spans found in it.
  struct Parsed {
    std::string text;
    std::vector<quilvaron::Symbol> symbols;
    std::vector<quilvaron::DotSpan> dots;
  };

 private:
  struct Request;
  void dispatch(const Request& r, std::vector<std::string>& out);
  Analysis analyse(const std::string& uri);
  // The analysis of uri's group: the last one when nothing changed since, else a new one.
  const Analysis& analysisFor(const std::string& uri);
  void publish(const std::string& uri, std::vector<std::string>& out);
  std::string diagnostics(const Analysis& a, size_t file) const;
  std::string hover(const Analysis& a, size_t file, size_t offset) const;
  // Completion at offset of file (completion.cpp).
  std::string completion(const Analysis& a, size_t file, size_t offset) const;
  // Keeps what completion needs of the files of a that parsed (completion.cpp).
  void remember(const Analysis& a);
  std::string definition(const Analysis& a, size_t file, size_t offset) const;
  // The text of a file read from disk once; empty when it cannot be read.
  const std::optional<std::string>& diskText(const std::string& uri);
  // The preview (preview.cpp): the result of quilvaron/preview for params (false with the
  // reason when no folder can be told), which the folder's later publications follow with a
  // quilvaron/previewChanged notification (notePreview); new settings re-render the folders
  // followed.
  bool previewRequest(const quilvaron::Value& params, std::string& result);
  std::string previewOf(const std::string& folderUri, const Analysis& a);
  void notePreview(const Analysis& a, std::vector<std::string>& out);
  void setPreviewSettings(const quilvaron::Value& settings, std::vector<std::string>& out);

  std::string checksDoc_;
  std::map<std::string, std::string> open_;  // uri -> text of the open documents
  std::map<std::string, std::optional<std::string>> disk_;  // uri -> text read from disk, read once
  Analysis last_;  // the most recent analysis; empty after any change to a document
  std::map<std::string, Parsed> parsed_;  // uri -> the file as it last parsed
  Clock::duration quiet_ = Clock::duration::zero();  // zero: publish on every change
  std::set<std::string> noted_;  // documents changed since their diagnostics went out
  Clock::time_point lastChange_{};
  quilvaron::Value previewSettings_;  // the client's "quilvaron.preview" settings as sent
  std::map<std::string, quilvaron::Value> followed_;  // folder URI -> the params of its last preview request
  bool initialized_ = false, shutdown_ = false, exited_ = false;
};

}  // namespace lsp
