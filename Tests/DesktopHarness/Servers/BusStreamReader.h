// One direction of a D-Bus connection, read as its bytes pass through the harness's bus relay: the lines of
// the authentication, then where each message ends and the little of its header the relay looks at (its
// type, serial, the serial it answers and its member). The bytes come from programs under test and may be
// anything: a stream that breaks the framing stops the reader for good, with the reason, and nothing is read
// outside the bounds the message itself declares, which are checked against the protocol's limits first.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvanite::testsupport {

class BusStreamReader {
 public:
  // Who writes the stream. A client opens with a nul byte and ends its lines with BEGIN; the daemon's lines
  // end where its first message begins (a message opens with its byte order, 'l' or 'B', which no line of
  // the daemon's does).
  enum class Writer { client, daemon };

  enum class Type : std::uint8_t { methodCall = 1, methodReturn = 2, error = 3, signal = 4 };

  struct Message {
    Type type = Type::methodCall;
    std::uint32_t serial = 0;
    // The serial of the call a reply or error answers.
    std::optional<std::uint32_t> replySerial;
    std::string member;
    // How many bytes of the chunk handed to read() come up to the message's end.
    std::size_t end = 0;

    bool operator==(const Message&) const = default;
  };

  // The protocol's limits: a message of at most 128 MiB, its header fields at most 64 MiB. An
  // authentication line longer than a few kilobytes is no line of a real client or daemon.
  static constexpr std::uint64_t maxMessage = std::uint64_t{1} << 27;
  static constexpr std::uint32_t maxHeaderFields = std::uint32_t{1} << 26;
  static constexpr std::size_t maxLine = 16384;

  explicit BusStreamReader(Writer writer)
      : writer_(writer), phase_(writer == Writer::client ? Phase::opening : Phase::lines) {}

  // Reads the stream's next bytes; the messages that end within them, in order, up to where the stream
  // broke the framing, if it did. Nothing once failed().
  std::vector<Message> read(std::string_view bytes) {
    std::vector<Message> ended;
    std::size_t at = 0;
    while (at < bytes.size() && !failed()) {
      switch (phase_) {
        case Phase::opening:
          if (bytes[at] != '\0') {
            fail("the client's first byte is not nul");
            break;
          }
          ++at;
          phase_ = Phase::lines;
          break;
        case Phase::lines:
          at = readLine(bytes, at);
          break;
        case Phase::header:
          at = readHeader(bytes, at);
          if (phase_ == Phase::body && bodyLeft_ == 0) {
            finishMessage(at, ended);
          }
          break;
        case Phase::body: {
          const auto taken = static_cast<std::size_t>(std::min<std::uint64_t>(bodyLeft_, bytes.size() - at));
          at += taken;
          bodyLeft_ -= taken;
          if (bodyLeft_ == 0) {
            finishMessage(at, ended);
          }
          break;
        }
      }
    }
    return ended;
  }

  bool failed() const { return !error_.empty(); }
  // Why the stream broke the framing; empty while it has not.
  const std::string& error() const { return error_; }

 private:
  enum class Phase { opening, lines, header, body };

  static constexpr std::size_t fixedHeader = 16;

  void fail(std::string reason) { error_ = std::move(reason); }

  std::size_t readLine(std::string_view bytes, std::size_t at) {
    if (writer_ == Writer::daemon && pending_.empty() && (bytes[at] == 'l' || bytes[at] == 'B')) {
      phase_ = Phase::header;
      return at;
    }
    const std::size_t newline = bytes.find('\n', at);
    const std::size_t end = newline == std::string_view::npos ? bytes.size() : newline + 1;
    pending_.append(bytes.substr(at, end - at));
    if (pending_.size() > maxLine) {
      fail("an authentication line is longer than " + std::to_string(maxLine) + " bytes");
      return end;
    }
    if (newline != std::string_view::npos) {
      if (pending_.size() < 2 || pending_[pending_.size() - 2] != '\r') {
        fail("an authentication line does not end with CR LF");
        return end;
      }
      if (writer_ == Writer::client && pending_ == "BEGIN\r\n") {
        phase_ = Phase::header;
      }
      pending_.clear();
    }
    return end;
  }

  // Gathers the fixed header, then the header fields and their padding, and reads them.
  std::size_t readHeader(std::string_view bytes, std::size_t at) {
    const std::size_t wanted = pending_.size() < fixedHeader ? fixedHeader : headerLength_;
    const std::size_t taken = std::min(wanted - pending_.size(), bytes.size() - at);
    pending_.append(bytes.substr(at, taken));
    at += taken;
    if (pending_.size() < wanted) {
      return at;
    }
    if (wanted == fixedHeader && !readFixedHeader()) {
      return at;
    }
    if (pending_.size() == headerLength_ && readFields()) {
      pending_.clear();
      phase_ = Phase::body;
    }
    return at;
  }

  std::uint32_t number(std::size_t offset) const {
    const auto byte = [&](std::size_t index) {
      return static_cast<std::uint32_t>(static_cast<unsigned char>(pending_[offset + index]));
    };
    return bigEndian_ ? (byte(0) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3)
                      : (byte(3) << 24) | (byte(2) << 16) | (byte(1) << 8) | byte(0);
  }

  bool readFixedHeader() {
    if (pending_[0] != 'l' && pending_[0] != 'B') {
      fail("a message's byte order is neither 'l' nor 'B'");
      return false;
    }
    bigEndian_ = pending_[0] == 'B';
    const auto type = static_cast<std::uint8_t>(pending_[1]);
    if (type < 1 || type > 4) {
      fail("a message's type is " + std::to_string(type));
      return false;
    }
    if (pending_[3] != 1) {
      fail("a message's protocol version is " + std::to_string(static_cast<unsigned char>(pending_[3])));
      return false;
    }
    const std::uint32_t body = number(4);
    const std::uint32_t fields = number(12);
    if (fields > maxHeaderFields) {
      fail("a message's header fields take " + std::to_string(fields) + " bytes");
      return false;
    }
    const std::uint64_t header = (fixedHeader + std::uint64_t{fields} + 7) / 8 * 8;
    if (header + body > maxMessage) {
      fail("a message takes " + std::to_string(header + body) + " bytes");
      return false;
    }
    current_ = Message{static_cast<Type>(type), number(8), std::nullopt, {}, 0};
    if (current_.serial == 0) {
      fail("a message's serial is 0");
      return false;
    }
    headerLength_ = static_cast<std::size_t>(header);
    fieldsEnd_ = fixedHeader + fields;
    bodyLeft_ = body;
    return true;
  }

  // Each header field is a byte code and a variant, aligned to 8 from the message's start. The fields the
  // relay reads are checked for their type; the others are skipped, for which their type must be basic.
  bool readFields() {
    std::size_t at = fixedHeader;
    while (at < fieldsEnd_) {
      at = (at + 7) / 8 * 8;
      if (at + 3 > fieldsEnd_) {
        return fieldFailure("a header field runs past the fields' end");
      }
      const auto code = static_cast<std::uint8_t>(pending_[at]);
      const auto signatureLength = static_cast<std::uint8_t>(pending_[at + 1]);
      if (signatureLength != 1 || at + 4 > fieldsEnd_ || pending_[at + 3] != '\0') {
        return fieldFailure("header field " + std::to_string(code) + " is not of a single basic type");
      }
      const char type = pending_[at + 2];
      at += 4;
      std::string text;
      if (!skipValue(type, at, text, code)) {
        return false;
      }
      if (code == memberField) {
        if (type != 's') {
          return fieldFailure("the member field is of type '" + std::string(1, type) + "'");
        }
        current_.member = std::move(text);
      } else if (code == replySerialField) {
        if (type != 'u') {
          return fieldFailure("the reply serial field is of type '" + std::string(1, type) + "'");
        }
        current_.replySerial = number(at - 4);
      }
    }
    return true;
  }

  // Moves at past one value of the basic type; a string's text goes to text.
  bool skipValue(char type, std::size_t& at, std::string& text, std::uint8_t code) {
    std::size_t size = 0;
    switch (type) {
      case 'y':
        size = 1;
        break;
      case 'n':
      case 'q':
        size = 2;
        break;
      case 'b':
      case 'i':
      case 'u':
      case 'h':
        size = 4;
        break;
      case 'x':
      case 't':
      case 'd':
        size = 8;
        break;
      case 's':
      case 'o':
      case 'g':
        return skipString(type, at, text, code);
      default:
        return fieldFailure("header field " + std::to_string(code) + " is of type '" + std::string(1, type) +
                            "', which the reader does not follow");
    }
    at = (at + size - 1) / size * size;
    if (at + size > fieldsEnd_) {
      return fieldFailure("header field " + std::to_string(code) + " runs past the fields' end");
    }
    at += size;
    return true;
  }

  bool skipString(char type, std::size_t& at, std::string& text, std::uint8_t code) {
    std::uint64_t length = 0;
    if (type == 'g') {
      if (at + 1 > fieldsEnd_) {
        return fieldFailure("header field " + std::to_string(code) + " runs past the fields' end");
      }
      length = static_cast<std::uint8_t>(pending_[at]);
      at += 1;
    } else {
      at = (at + 3) / 4 * 4;
      if (at + 4 > fieldsEnd_) {
        return fieldFailure("header field " + std::to_string(code) + " runs past the fields' end");
      }
      length = number(at);
      at += 4;
    }
    if (at + length + 1 > fieldsEnd_) {
      return fieldFailure("header field " + std::to_string(code) + " runs past the fields' end");
    }
    if (pending_[at + length] != '\0') {
      return fieldFailure("header field " + std::to_string(code) + " is a string without its nul");
    }
    text.assign(pending_, at, static_cast<std::size_t>(length));
    at += static_cast<std::size_t>(length) + 1;
    return true;
  }

  bool fieldFailure(std::string reason) {
    fail(std::move(reason));
    return false;
  }

  void finishMessage(std::size_t at, std::vector<Message>& ended) {
    current_.end = at;
    ended.push_back(std::move(current_));
    current_ = {};
    phase_ = Phase::header;
  }

  static constexpr std::uint8_t memberField = 3;
  static constexpr std::uint8_t replySerialField = 5;

  Writer writer_;
  Phase phase_;
  // The line or header read so far.
  std::string pending_;
  bool bigEndian_ = false;
  std::size_t headerLength_ = 0;
  std::size_t fieldsEnd_ = 0;
  std::uint64_t bodyLeft_ = 0;
  Message current_;
  std::string error_;
};

}  // namespace korvanite::testsupport
