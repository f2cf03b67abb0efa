#include "Platform/Log/MemoryLogStore.h"

#include <algorithm>

namespace korvanite::platform {

void MemoryLogStore::add(LogStoreEntry entry, std::string executable) {
  const std::lock_guard lock(mutex_);
  // After every entry of the same time or earlier, so that entries of one time keep the order in
  // which they were added. Entries are mostly added in time order: then this is the end.
  const auto position =
      std::upper_bound(entries_.begin(), entries_.end(), entry.date,
                       [](const auto& date, const auto& stored) { return date < stored.first.date; });
  entries_.emplace(position, std::move(entry), std::move(executable));
}

void MemoryLogStore::setUnreadable(bool unreadable) {
  const std::lock_guard lock(mutex_);
  unreadable_ = unreadable;
}

std::optional<std::vector<LogStoreEntry>> MemoryLogStore::entries(const LogStoreQuery& query) const {
  const std::lock_guard lock(mutex_);
  if (unreadable_ || std::chrono::steady_clock::now() >= query.deadline) {
    return std::nullopt;
  }
  std::vector<LogStoreEntry> found;
  for (const auto& [entry, executable] : entries_) {
    if (matches(query, entry, executable)) {
      if (found.size() == query.limit) {
        if (query.overflow == LogStoreOverflow::firstEntries) {
          return found;
        }
        return std::nullopt;
      }
      found.push_back(entry);
    }
  }
  return found;
}

}  // namespace korvanite::platform
