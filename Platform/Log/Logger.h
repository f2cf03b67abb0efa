// The system log: one logger per component, named by subsystem (the application identifier) and
// category. Entries go to the systemd journal over its native socket protocol (JournalSocket), else,
// when there is no journal or it refuses an entry, to standard error; never to standard output, which
// carries the helper's protocol.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace korvanite::platform {

class JournalSocket;

enum class LogLevel { debug, info, notice, error, fault };

std::string_view logLevelName(LogLevel level);

struct LogEntry {
  LogLevel level;
  std::string subsystem;
  std::string category;
  std::string message;
};

// Where a logger's entries go. A sink may be written from any thread at once.
class LogSink {
 public:
  virtual ~LogSink();
  virtual void write(const LogEntry& entry) const = 0;
};

// The system log: the journal listening at a socket path, else standard error.
class SystemLogSink final : public LogSink {
 public:
  // A journal at path (the system's journal unless a test binds a socket of its own).
  explicit SystemLogSink(std::string journalSocketPath = {});
  ~SystemLogSink() override;
  SystemLogSink(const SystemLogSink&) = delete;
  SystemLogSink& operator=(const SystemLogSink&) = delete;

  void write(const LogEntry& entry) const override;

 private:
  std::unique_ptr<const JournalSocket> journal_;
};

// The system log of this process, where every logger writes unless it was given another sink.
const LogSink& systemLogSink();

class Logger {
 public:
  // A logger writing to sink, which must outlive it.
  Logger(std::string subsystem, std::string category, const LogSink& sink = systemLogSink());

  void debug(std::string_view message) const { log(LogLevel::debug, message); }
  void info(std::string_view message) const { log(LogLevel::info, message); }
  void notice(std::string_view message) const { log(LogLevel::notice, message); }
  void error(std::string_view message) const { log(LogLevel::error, message); }
  void fault(std::string_view message) const { log(LogLevel::fault, message); }
  void log(LogLevel level, std::string_view message) const;

  const std::string& subsystem() const { return subsystem_; }
  const std::string& category() const { return category_; }
  const LogSink& sink() const { return *sink_; }

 private:
  std::string subsystem_;
  std::string category_;
  const LogSink* sink_;
};

// A logger for the application identifier as subsystem.
Logger appLogger(std::string category, const LogSink& sink = systemLogSink());

}  // namespace korvanite::platform
