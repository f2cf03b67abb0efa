// Shared pieces of the fuzz targets of remote connection detection: fixed processes and moments, and
// the split of one fuzz input into several texts.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "Sources/AppServices/Remote/Model/RemoteDate.h"

namespace korvanite::fuzz {

inline std::string_view text(const uint8_t* data, size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

// The input cut at every NUL byte.
inline std::vector<std::string_view> pieces(std::string_view input) {
  std::vector<std::string_view> result;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = input.find('\0', start);
    if (end == std::string_view::npos) {
      result.push_back(input.substr(start));
      return result;
    }
    result.push_back(input.substr(start, end - start));
    start = end + 1;
  }
}

// The input's lines at line feeds, the last one whether ended or not.
inline std::vector<std::string_view> lines(std::string_view input) {
  std::vector<std::string_view> result;
  std::size_t start = 0;
  while (start < input.size()) {
    std::size_t end = input.find('\n', start);
    if (end == std::string_view::npos) {
      end = input.size();
    }
    result.push_back(input.substr(start, end - start));
    start = end + 1;
  }
  return result;
}

// 2024-03-05 09:00:00 UTC plus the seconds.
inline RemoteDate moment(int seconds) {
  return RemoteDate(std::chrono::sys_days(std::chrono::year(2024) / 3 / 5).time_since_epoch() +
                    std::chrono::hours(9) + std::chrono::seconds(seconds));
}

}  // namespace korvanite::fuzz
