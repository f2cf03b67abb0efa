#include "Platform/Log/Logger.h"

#include <syslog.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <string>

#include "Platform/Bundle/ApplicationIdentity.h"
#include "Platform/Foundation/DescriptorIO.h"
#include "Platform/Log/JournalSocket.h"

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

std::mutex& journalMutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<const JournalSocket>& currentJournal() {
  static std::shared_ptr<const JournalSocket> journal = std::make_shared<const JournalSocket>();
  return journal;
}

std::shared_ptr<const JournalSocket> journal() {
  std::lock_guard lock(journalMutex());
  return currentJournal();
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

void Logger::setJournalSocket(std::string path) {
  auto socket = std::make_shared<const JournalSocket>(path.empty() ? std::string(JournalSocket::kDefaultPath)
                                                                   : std::move(path));
  std::lock_guard lock(journalMutex());
  currentJournal() = std::move(socket);
}

void Logger::log(LogLevel level, std::string_view message) const {
  {
    std::lock_guard lock(sinkMutex());
    if (currentSink()) {
      currentSink()(LogEntry{level, subsystem_, category_, std::string(message)});
      return;
    }
  }
  const std::string priority = std::to_string(syslogPriority(level));
  if (journal()->send({{"MESSAGE", message},
                       {"PRIORITY", priority},
                       {"SYSLOG_IDENTIFIER", category_},
                       {"KRV_SUBSYSTEM", subsystem_},
                       {"KRV_CATEGORY", category_}}) == 0) {
    return;
  }
  // No journal, or it refused the entry: standard error still reaches whoever runs the process.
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
