/*
 * Answers one log query from the local system journal, opened afresh on each call and closed by
 * the unique_ptr on every return. Matches on process ID and executable narrow the journal, a seek
 * starts at query.since, and each entry after it is read, converted and checked again with
 * matches(), which also applies the message texts. Any failed call, an entry without a readable
 * PID or message, the deadline or an overflowing limit makes the whole answer nothing.
 */
#include "Platform/Log/JournalLogStore.h"

#include <systemd/sd-journal.h>

#include <charconv>
#include <memory>
#include <string_view>

namespace korvanite::platform {

namespace {

struct JournalCloser {
  void operator()(sd_journal* journal) const { sd_journal_close(journal); }
};

// The value of a field of the current entry; nothing when it is missing or too long.
std::optional<std::string> field(sd_journal* journal, std::string_view name) {
  const void* data = nullptr;
  std::size_t length = 0;
  // The data comes as "NAME=value" with no terminator: for "_PID" (4 bytes), "_PID=1234" has
  // length 9 and the value is the 4 bytes from offset 5. Data no longer than the name has no
  // value, and a value over messageLimit (64 KiB) is refused.
  if (sd_journal_get_data(journal, std::string(name).c_str(), &data, &length) < 0 || length <= name.size() ||
      length - name.size() - 1 > JournalLogStore::messageLimit) {
    return std::nullopt;
  }
  // "NAME=value"
  return std::string(static_cast<const char*>(data) + name.size() + 1, length - name.size() - 1);
}

template <typename Integer>
std::optional<Integer> number(const std::optional<std::string>& text) {
  Integer value{};
  if (!text) {
    return std::nullopt;
  }
  // The whole text must be consumed, so "12x", " 12" and the empty string give nothing.
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (error != std::errc() || end != text->data() + text->size()) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

std::optional<std::vector<LogStoreEntry>> JournalLogStore::entries(const LogStoreQuery& query) const {
  sd_journal* opened = nullptr;
  if (sd_journal_open(&opened, SD_JOURNAL_LOCAL_ONLY) < 0) {
    return std::nullopt;
  }
  const std::unique_ptr<sd_journal, JournalCloser> journal(opened);
  if (query.processID) {
    const std::string match = "_PID=" + std::to_string(*query.processID);
    if (sd_journal_add_match(journal.get(), match.data(), match.size()) < 0) {
      return std::nullopt;
    }
  }
  if (query.executable) {
    const std::string match = "_EXE=" + *query.executable;
    if (sd_journal_add_match(journal.get(), match.data(), match.size()) < 0) {
      return std::nullopt;
    }
  }
  const auto since = query.since.time_since_epoch().count();
  // The seek takes an unsigned count, so a time before the epoch starts at the journal's
  // beginning.
  if (sd_journal_seek_realtime_usec(journal.get(), since < 0 ? 0 : static_cast<std::uint64_t>(since)) < 0) {
    return std::nullopt;
  }
  std::vector<LogStoreEntry> found;
  while (true) {
    const int step = sd_journal_next(journal.get());
    if (step < 0) {
      return std::nullopt;
    }
    if (step == 0) {
      return found;
    }
    // Checked for each entry before it is read; passing the deadline discards what was already
    // found.
    if (std::chrono::steady_clock::now() >= query.deadline) {
      return std::nullopt;
    }
    std::uint64_t microseconds = 0;
    if (sd_journal_get_realtime_usec(journal.get(), &microseconds) < 0) {
      return std::nullopt;
    }
    LogStoreEntry entry;
    entry.date = std::chrono::sys_time<std::chrono::microseconds>(
        std::chrono::microseconds(static_cast<std::int64_t>(microseconds)));
    const auto processID = number<std::int64_t>(field(journal.get(), "_PID"));
    const auto message = field(journal.get(), "MESSAGE");
    // A missing or overlong PID or message fails the whole query rather than skipping the entry.
    if (!processID || !message) {
      return std::nullopt;
    }
    entry.processID = *processID;
    entry.threadID = number<std::uint64_t>(field(journal.get(), "TID")).value_or(0);
    entry.subsystem = field(journal.get(), "SYSLOG_IDENTIFIER").value_or("");
    entry.message = *message;
    const std::string executable = field(journal.get(), "_EXE").value_or("");
    if (!matches(query, entry, executable)) {
      continue;
    }
    // Reached only by one more match than the limit allows: with limit 2, the third matching entry
    // either returns the first two or makes the answer nothing.
    if (found.size() == query.limit) {
      if (query.overflow == LogStoreOverflow::firstEntries) {
        return found;
      }
      return std::nullopt;
    }
    found.push_back(std::move(entry));
  }
}

}  // namespace korvanite::platform
