// Reads standard input as lines with a bound on memory: a line longer than the limit is never held
// whole; the reader skips to its line feed and reports it as over-long, so a peer that never sends a
// line feed cannot make the helper grow without end.
#pragma once

#include <cstddef>
#include <string>

#include "Platform/Foundation/UniqueFd.h"

namespace korvanite {

class LineReader {
 public:
  static constexpr std::size_t defaultMaximumLineLength = std::size_t{1} << 20;  // 1 MiB
  static constexpr std::size_t chunkSize = std::size_t{64} << 10;

  struct Line {
    enum class Kind {
      text,        // a line, without its line feed
      overlong,    // a line longer than the limit, skipped up to and including its line feed
      endOfInput,  // nothing more will come
    };
    Kind kind = Kind::endOfInput;
    std::string text;  // only for Kind::text
  };

  // Reads from fd. Blocks in read; a read error counts as the end of input.
  explicit LineReader(platform::UniqueFd fd, std::size_t maximumLineLength = defaultMaximumLineLength);

  // The next line. A last line without a line feed is still a line; after the end of input every
  // call reports the end again.
  Line next();

 private:
  // Appends one chunk to the buffer; false at the end of input.
  bool fill();

  platform::UniqueFd fd_;
  std::size_t maximumLineLength_;
  std::string buffer_;       // bytes read but not yet handed out, from start_
  std::size_t start_ = 0;    // where the unconsumed bytes begin
  std::size_t scanned_ = 0;  // bytes after start_ already known to hold no line feed
  bool discarding_ = false;  // inside an over-long line, dropping bytes until its line feed
  bool ended_ = false;
};

}  // namespace korvanite
