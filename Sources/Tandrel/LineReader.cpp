/*
 * Splits bytes read in chunks from one descriptor into lines. next searches the buffer after
 * start_, past bytes already known to hold no line feed, and calls fill only when no line feed is
 * left. fill first erases the handed-out prefix, so the buffer holds at most one pending line plus
 * one chunk.
 */
#include "Sources/Tandrel/LineReader.h"

#include <cstring>
#include <utility>

#include "Platform/Foundation/DescriptorIO.h"

namespace korvanite {

LineReader::LineReader(platform::UniqueFd fd, std::size_t maximumLineLength)
    : fd_(std::move(fd)), maximumLineLength_(maximumLineLength) {}

LineReader::Line LineReader::next() {
  while (true) {
    const std::size_t available = buffer_.size() - start_;
    // Only the tail after scanned_ is searched, so a long line is not rescanned after every fill.
    const void* found = available > scanned_
                            ? std::memchr(buffer_.data() + start_ + scanned_, '\n', available - scanned_)
                            : nullptr;
    if (found != nullptr) {
      const std::size_t length = static_cast<const char*>(found) - (buffer_.data() + start_);
      const std::size_t lineStart = start_;
      start_ += length + 1;
      scanned_ = 0;
      // A line whose head was dropped while discarding ends here, and is reported over-long even
      // when its remaining tail is short.
      if (discarding_ || length > maximumLineLength_) {
        discarding_ = false;
        return Line{Line::Kind::overlong, {}};
      }
      return Line{Line::Kind::text, buffer_.substr(lineStart, length)};
    }
    scanned_ = available;
    // With a limit of 10, eleven bytes without a line feed already exceed it, so the reader starts
    // discarding.
    if (available > maximumLineLength_) {
      // Too long already: forget what was read and drop everything up to the next line feed.
      discarding_ = true;
    }
    if (discarding_) {
      buffer_.clear();
      start_ = 0;
      scanned_ = 0;
    }
    // ended_ stops further reads. A trailing line without a line feed is returned once, and every
    // later call reports endOfInput.
    if (ended_ || !fill()) {
      ended_ = true;
      if (discarding_) {
        discarding_ = false;
        return Line{Line::Kind::overlong, {}};
      }
      if (buffer_.size() > start_) {
        Line last{Line::Kind::text, buffer_.substr(start_)};
        buffer_.clear();
        start_ = 0;
        scanned_ = 0;
        return last;
      }
      return Line{Line::Kind::endOfInput, {}};
    }
  }
}

bool LineReader::fill() {
  // Drop what was handed out already, so the buffer holds at most one line plus one chunk.
  if (start_ > 0) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  const std::size_t oldSize = buffer_.size();
  buffer_.resize(oldSize + chunkSize);
  const std::ptrdiff_t count = platform::readSome(fd_.get(), buffer_.data() + oldSize, chunkSize);
  // A zero or negative count leaves the buffer at its old size, so a read error reads as the end
  // of input.
  buffer_.resize(oldSize + (count > 0 ? static_cast<std::size_t>(count) : 0));
  return count > 0;
}

}  // namespace korvanite
