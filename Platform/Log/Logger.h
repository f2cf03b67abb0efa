// The system log: one logger per component, named by subsystem (the application identifier) and
// category. Entries go to the systemd journal over its native socket protocol (JournalSocket), else,
// when there is no journal or it refuses an entry, to standard error; never to standard output, which
// carries the helper's protocol.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace korvanite::platform {

enum class LogLevel { debug, info, notice, error, fault };

std::string_view logLevelName(LogLevel level);

struct LogEntry {
  LogLevel level;
  std::string subsystem;
  std::string category;
  std::string message;
};

class Logger {
 public:
  Logger(std::string subsystem, std::string category);

  void debug(std::string_view message) const { log(LogLevel::debug, message); }
  void info(std::string_view message) const { log(LogLevel::info, message); }
  void notice(std::string_view message) const { log(LogLevel::notice, message); }
  void error(std::string_view message) const { log(LogLevel::error, message); }
  void fault(std::string_view message) const { log(LogLevel::fault, message); }
  void log(LogLevel level, std::string_view message) const;

  const std::string& subsystem() const { return subsystem_; }
  const std::string& category() const { return category_; }

  // Routes every entry of the process to sink instead of the journal or standard error, until
  // cleared with an empty function. Tests use it to read what a component logged.
  using Sink = std::function<void(const LogEntry&)>;
  static void setSink(Sink sink);

  // Sends the entries of the process to the journal socket at path (the system's again when empty).
  // Tests use it with a socket of their own.
  static void setJournalSocket(std::string path);

 private:
  std::string subsystem_;
  std::string category_;
};

// A logger for the application identifier as subsystem.
Logger appLogger(std::string category);

}  // namespace korvanite::platform
