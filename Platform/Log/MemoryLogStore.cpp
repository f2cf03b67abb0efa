#include "Platform/Log/MemoryLogStore.h"

#include <algorithm>

namespace korvanite::platform {

void MemoryLogStore::add(LogStoreEntry entry, std::string executable) {
  const std::lock_guard lock(mutex_);
  entries_.emplace_back(std::move(entry), std::move(executable));
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const auto& a, const auto& b) { return a.first.date < b.first.date; });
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
        return std::nullopt;
      }
      found.push_back(entry);
    }
  }
  return found;
}

}  // namespace korvanite::platform
