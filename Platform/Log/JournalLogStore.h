// The system journal as a log store, read through sd-journal: matches on the logging process
// ("_PID") or program ("_EXE"), the program's identifier ("SYSLOG_IDENTIFIER") as the subsystem, the
// thread ("TID") and the message ("MESSAGE").
#pragma once

#include "Platform/Log/LogStore.h"

namespace korvanite::platform {

class JournalLogStore : public LogStore {
 public:
  static constexpr std::size_t messageLimit = 64 * 1024;

  std::optional<std::vector<LogStoreEntry>> entries(const LogStoreQuery& query) const override;
};

}  // namespace korvanite::platform
