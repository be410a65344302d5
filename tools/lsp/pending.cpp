// Diagnostics published once the edits pause, and the size of what the server keeps.
#include <set>

#include "tools/lsp/server.h"

namespace lsp {

std::optional<Server::Clock::duration> Server::dueIn(Clock::time_point now) const {
  if (noted_.empty()) return std::nullopt;
  const Clock::time_point due = lastChange_ + quiet_;
  return due <= now ? Clock::duration::zero() : due - now;
}

std::vector<std::string> Server::publishDue(Clock::time_point now) {
  std::vector<std::string> out;
  const std::optional<Clock::duration> wait = dueIn(now);
  if (!wait || *wait > Clock::duration::zero()) return out;
  // One publication per group: publish() covers every open document of the group.
  std::set<std::string> noted;
  noted.swap(noted_);
  std::set<std::string> done;
  for (const std::string& uri : noted) {
    if (done.count(uri) || open_.find(uri) == open_.end()) continue;
    publish(uri, out);
    done.insert(last_.uris.begin(), last_.uris.end());
  }
  return out;
}

size_t Server::keptBytes() const {
  size_t n = 0;
  for (const auto& [uri, text] : open_) n += uri.size() + text.size();
  for (const auto& [uri, text] : disk_) n += uri.size() + (text ? text->size() : 0);
  for (const std::string& t : last_.texts) n += t.size();
  for (const auto& [uri, p] : parsed_) n += uri.size() + p.text.size();
  for (const std::string& u : noted_) n += u.size();
  return n;
}

}  // namespace lsp
