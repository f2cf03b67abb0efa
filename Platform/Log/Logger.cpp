#include "Platform/Log/Logger.h"

#include <syslog.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "Platform/Bundle/ApplicationIdentity.h"
#include "Platform/Foundation/DescriptorIO.h"

namespace korvanite::platform {

namespace {

std::mutex& sinkMutex() {
  static std::mutex mutex;
  return mutex;
}

Logger::Sink& currentSink() {
  static Logger::Sink sink;
  return sink;
}

bool journalAvailable() {
  static const bool available = access("/run/systemd/journal/socket", W_OK) == 0;
  return available;
}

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

Logger::Logger(std::string subsystem, std::string category)
    : subsystem_(std::move(subsystem)), category_(std::move(category)) {}

void Logger::setSink(Sink sink) {
  std::lock_guard lock(sinkMutex());
  currentSink() = std::move(sink);
}

void Logger::log(LogLevel level, std::string_view message) const {
  {
    std::lock_guard lock(sinkMutex());
    if (currentSink()) {
      currentSink()(LogEntry{level, subsystem_, category_, std::string(message)});
      return;
    }
  }
  if (journalAvailable()) {
    const std::string text(message);
    sd_journal_send("MESSAGE=%s", text.c_str(), "PRIORITY=%i", syslogPriority(level), "SYSLOG_IDENTIFIER=%s",
                    category_.c_str(), "KRV_SUBSYSTEM=%s", subsystem_.c_str(), "KRV_CATEGORY=%s",
                    category_.c_str(), nullptr);
    return;
  }
  std::string line;
  line.reserve(subsystem_.size() + category_.size() + message.size() + 16);
  line.append(subsystem_).append(" [").append(category_).append("] ");
  line.append(logLevelName(level)).append(": ").append(message).push_back('\n');
  writeAll(STDERR_FILENO, line);  // nowhere left to report a failing log
}

Logger appLogger(std::string category) {
  return Logger(std::string(applicationIdentifier()), std::move(category));
}

}  // namespace korvanite::platform
