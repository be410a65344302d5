// quilvaron-lsp: a language server for template files over standard input and output.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <poll.h>
#include <unistd.h>

#include "quilvaron/template.h"
#include "tools/lsp/doclink.h"
#include "tools/lsp/protocol.h"
#include "tools/lsp/server.h"
#include "util/fileio.h"

// The documentation folder as seen from the programs' folder once installed.
#ifndef QV_DOC_FROM_BIN
#define QV_DOC_FROM_BIN "../share/doc/quilvaron"
#endif

namespace {

// Changes publish their diagnostics once the input has been quiet this long.
constexpr std::chrono::milliseconds kQuietInterval{150};

int serve() {
  // Findings link to the checks' page installed beside this program, when it is there.
  lsp::Server server(lsp::installedDocUri(lsp::runningProgram(), QV_DOC_FROM_BIN, "checks.md"));
  server.setQuietInterval(kQuietInterval);
  lsp::MessageReader reader(0);
  std::string body;
  for (;;) {
    // Diagnostics of changed documents wait for a pause in the input: wait for input at most
    // until they are due, and publish them when none came.
    while (!reader.buffered()) {
      const auto wait = server.dueIn(lsp::Server::Clock::now());
      if (!wait) break;
      const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*wait).count();
      pollfd in{0, POLLIN, 0};
      if (ms > 0 && poll(&in, 1, static_cast<int>(ms)) != 0) break;  // input (or an error next() reports)
      for (const std::string& note : server.publishDue(lsp::Server::Clock::now()))
        if (!lsp::writeMessage(1, note)) return 1;
    }
    switch (reader.next(body)) {
      case lsp::MessageReader::Status::End: return server.exitStatus();
      case lsp::MessageReader::Status::Malformed: {
        // The message cannot be read, so its id is unknown: an error response without one.
        lsp::JsonWriter w;
        w.beginObject().key("jsonrpc").text("2.0").key("id").null().key("error").beginObject();
        w.key("code").number(-32700).key("message").text("unreadable message header or body too long").endObject();
        if (!lsp::writeMessage(1, w.endObject().str())) return 1;
        continue;
      }
      case lsp::MessageReader::Status::Message: break;
    }
    for (const std::string& reply : server.handle(body))
      if (!lsp::writeMessage(1, reply)) return 1;
    if (server.done()) return server.exitStatus();
  }
}

}  // namespace

int main(int argc, char** argv) {
  quilvaron::util::ignoreFileSizeSignal();
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--stdio" || a == "-stdio") continue;  // the only transport; editors often pass it
    quilvaron::util::writeStderr(std::string("usage: ") + argv[0] + " [--stdio]\n  a language server for template files, over standard input and output\n");
    return 2;
  }
  // A reader that goes away makes a write fail (EPIPE), which ends the server with status 1
  // as a failed write does, instead of the signal ending it.
  std::signal(SIGPIPE, SIG_IGN);
  return quilvaron::runOnEngineStack([] {
    try {
      return serve();
    } catch (const std::exception& e) {
      quilvaron::util::writeStderr(std::string("quilvaron-lsp: ") + e.what() + "\n");
      return 1;
    }
  });
}
