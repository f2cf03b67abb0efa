// A log of one test: the sink a test hands to the component it builds, which keeps every entry
// written to it (from any thread) for the test to read.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Log/Logger.h"

namespace korvanite::testsupport {

class LogCapture final : public platform::LogSink {
 public:
  LogCapture() = default;
  // Keeps only the entries that filter accepts.
  explicit LogCapture(std::function<bool(const platform::LogEntry&)> filter) : filter_(std::move(filter)) {}

  void write(const platform::LogEntry& entry) const override {
    if (filter_ && !filter_(entry)) {
      return;
    }
    const std::lock_guard guard(mutex_);
    entries_.push_back(entry);
  }

  std::vector<platform::LogEntry> entries() const {
    const std::lock_guard guard(mutex_);
    return entries_;
  }
  void clear() {
    const std::lock_guard guard(mutex_);
    entries_.clear();
  }

  // The messages, of one category when it is given.
  std::vector<std::string> messages(const std::string& category = {}) const {
    const std::lock_guard guard(mutex_);
    std::vector<std::string> result;
    for (const auto& entry : entries_) {
      if (category.empty() || entry.category == category) {
        result.push_back(entry.message);
      }
    }
    return result;
  }
  bool contains(const std::string& fragment, const std::string& category = {}) const {
    return count(fragment, category) > 0;
  }
  std::size_t count(const std::string& fragment, const std::string& category = {}) const {
    std::size_t result = 0;
    for (const auto& message : messages(category)) {
      result += message.find(fragment) != std::string::npos ? 1 : 0;
    }
    return result;
  }

 private:
  std::function<bool(const platform::LogEntry&)> filter_;
  mutable std::mutex mutex_;
  mutable std::vector<platform::LogEntry> entries_;
};

}  // namespace korvanite::testsupport
