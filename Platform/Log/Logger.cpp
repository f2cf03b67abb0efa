/*
 * Each Logger turns a level and a message into a LogEntry carrying its subsystem and category, and
 * hands it to a sink that it holds by pointer and does not own. SystemLogSink sends every entry as
 * named fields to a JournalSocket. When send returns anything but 0, it writes one formatted line
 * to standard error instead. systemLogSink supplies the single process-wide sink used by default,
 * and appLogger fills in the application identifier as the subsystem.
 */
#include "Platform/Log/Logger.h"

#include <syslog.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "Platform/Bundle/ApplicationIdentity.h"
#include "Platform/Foundation/DescriptorIO.h"
#include "Platform/Log/JournalSocket.h"

namespace korvanite::platform {

namespace {

// An enum value outside the listed cases falls through to notice, the same fallback logLevelName
// uses.
int syslogPriority(LogLevel level) {
  switch (level) {
    case LogLevel::debug:
      return LOG_DEBUG;
    case LogLevel::info:
      return LOG_INFO;
    case LogLevel::notice:
      return LOG_NOTICE;
    case LogLevel::error:
      return LOG_ERR;
    case LogLevel::fault:
      return LOG_CRIT;
  }
  return LOG_NOTICE;
}

}  // namespace

std::string_view logLevelName(LogLevel level) {
  switch (level) {
    case LogLevel::debug:
      return "debug";
    case LogLevel::info:
      return "info";
    case LogLevel::notice:
      return "notice";
    case LogLevel::error:
      return "error";
    case LogLevel::fault:
      return "fault";
  }
  return "notice";
}

LogSink::~LogSink() = default;

// An empty path selects JournalSocket::kDefaultPath; only a nonempty path is moved in.
SystemLogSink::SystemLogSink(std::string journalSocketPath)
    : journal_(std::make_unique<const JournalSocket>(journalSocketPath.empty()
                                                         ? std::string(JournalSocket::kDefaultPath)
                                                         : std::move(journalSocketPath))) {}

SystemLogSink::~SystemLogSink() = default;

void SystemLogSink::write(const LogEntry& entry) const {
  const std::string priority = std::to_string(syslogPriority(entry.level));
  // The category is sent twice, as SYSLOG_IDENTIFIER and as KRV_CATEGORY; a return of 0 counts as
  // delivered and skips the fallback below.
  if (journal_->send({{"MESSAGE", entry.message},
                      {"PRIORITY", priority},
                      {"SYSLOG_IDENTIFIER", entry.category},
                      {"KRV_SUBSYSTEM", entry.subsystem},
                      {"KRV_CATEGORY", entry.category}}) == 0) {
    return;
  }
  // No journal, or it refused the entry: standard error still reaches whoever runs the process.
  std::string line;
  // The 16 extra bytes cover the fixed separators " [", "] ", ": ", the newline and a level name
  // of at most 6 letters, 13 bytes in all.
  line.reserve(entry.subsystem.size() + entry.category.size() + entry.message.size() + 16);
  // For subsystem "app", category "net", level info and message "hi", the line is "app [net] info:
  // hi" followed by a newline.
  line.append(entry.subsystem).append(" [").append(entry.category).append("] ");
  line.append(logLevelName(entry.level)).append(": ").append(entry.message).push_back('\n');
  writeAll(STDERR_FILENO, line);  // nowhere left to report a failing log
}

const LogSink& systemLogSink() {
  // Never destroyed: objects with static lifetime may still log while the process exits.
  static const SystemLogSink* const sink = new SystemLogSink();
  return *sink;
}

Logger::Logger(std::string subsystem, std::string category, const LogSink& sink)
    : subsystem_(std::move(subsystem)), category_(std::move(category)), sink_(&sink) {}

void Logger::log(LogLevel level, std::string_view message) const {
  sink_->write(LogEntry{level, subsystem_, category_, std::string(message)});
}

Logger appLogger(std::string category, const LogSink& sink) {
  return Logger(std::string(applicationIdentifier()), std::move(category), sink);
}

}  // namespace korvanite::platform
