/*
 * An entry matches when its date, process and executable all fit the query and, if message texts
 * are given, its message contains at least one of them.
 */
#include "Platform/Log/LogStore.h"

namespace korvanite::platform {

bool matches(const LogStoreQuery& query, const LogStoreEntry& entry, const std::string& executable) {
  if (entry.date < query.since || (query.processID && *query.processID != entry.processID) ||
      (query.executable && *query.executable != executable)) {
    return false;
  }
  if (query.messageContains.empty()) {
    return true;
  }
  for (const auto& text : query.messageContains) {
    if (entry.message.find(text) != std::string::npos) {
      return true;
    }
  }
  return false;
}

}  // namespace korvanite::platform
