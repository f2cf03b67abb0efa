// A log store held in memory: the entries a test writes, each with the executable that logged it.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Log/LogStore.h"

namespace korvanite::platform {

class MemoryLogStore : public LogStore {
 public:
  void add(LogStoreEntry entry, std::string executable);
  // Every later query fails, as an unreadable store does.
  void setUnreadable(bool unreadable);

  std::optional<std::vector<LogStoreEntry>> entries(const LogStoreQuery& query) const override;

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<LogStoreEntry, std::string>> entries_;
  bool unreadable_ = false;
};

}  // namespace korvanite::platform
