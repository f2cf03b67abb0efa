// RustDesk's local-socket frames: the query, and the decoder of the one answer frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "Sources/AppServices/Remote/Parsers/RustDeskStatusCodec.h"

namespace korvanite {
namespace {

// Same framing as in the reader tests: the length times four in one byte below 64 bytes, else in
// two bytes with the low bit of the first set.
std::string frame(std::string_view payload) {
  const std::uint32_t header = static_cast<std::uint32_t>(payload.size()) << 2;
  std::string bytes;
  if (payload.size() < 64) {
    bytes.push_back(static_cast<char>(header));
  } else {
    bytes.push_back(static_cast<char>((header | 1U) & 0xFF));
    bytes.push_back(static_cast<char>(header >> 8));
  }
  return bytes + std::string(payload);
}

TEST(RustDeskStatusCodec, QueryIsOneFrameOf32Bytes) {
  const std::string query = RustDeskStatusCodec::query();
  ASSERT_EQ(query.size(), 32U);
  // The 31-byte payload with "c":null gives 31 << 2 = 124, which is 0x7C.
  EXPECT_EQ(static_cast<unsigned char>(query[0]), 0x7C);
  EXPECT_EQ(query.substr(1), R"({"t":"VideoConnCount","c":null})");
}

// Whitespace between tokens is accepted. The count must be a bare integer from 0 to 65535 without
// leading zeros, the keys must come as t then c, and nothing may follow the frame. Header byte 0
// announces an empty payload and is rejected.
TEST(RustDeskStatusCodec, DecodesOnlyTheExactAnswer) {
  struct Case {
    std::string bytes;
    std::optional<std::int64_t> count;  // nothing: invalid
  };
  const Case cases[] = {
      {frame(R"({"t":"VideoConnCount","c":3})"), 3},
      {frame(" {\t\"t\" :\"VideoConnCount\"\r\n,\"c\": 0 } "), 0},
      {frame(R"({"t":"VideoConnCount","c":65535})"), 65535},
      {frame(R"({"t":"VideoConnCount","c":65536})"), std::nullopt},
      {frame(R"({"t":"VideoConnCount","c":"3"})"), std::nullopt},
      {frame(R"({"t":"VideoConnCount","c":-1})"), std::nullopt},
      {frame(R"({"t":"VideoConnCount","c":007})"), std::nullopt},
      {frame(R"({"t":"VideoConnCount","c":99999999999999999999999})"), std::nullopt},
      {frame(R"({"c":3,"t":"VideoConnCount"})"), std::nullopt},
      {frame(R"({"t":"VideoConnCount","c":3})") + "x", std::nullopt},
      {frame("\xff"), std::nullopt},
      {std::string("\x01\x50", 2), std::nullopt},  // two-byte header announcing 5000 bytes
      {std::string("\x00", 1), std::nullopt},      // empty payload
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.bytes);
    // A fresh decoder for each case. A valid count is returned by the append that completes the
    // frame, and each invalid case throws InvalidResponse from that same append.
    RustDeskStatusCodec::Decoder decoder;
    if (testCase.count) {
      EXPECT_EQ(decoder.append(testCase.bytes), testCase.count);
    } else {
      EXPECT_THROW(decoder.append(testCase.bytes), RustDeskStatusCodec::InvalidResponse);
    }
  }
}

// Fed one byte at a time, the decoder returns nothing until the last byte completes the frame.
// After the answer, even an empty append throws.
TEST(RustDeskStatusCodec, AssemblesSplitFramesAndRefusesASecond) {
  const std::string bytes = frame(R"({"t":"VideoConnCount","c":12})");
  RustDeskStatusCodec::Decoder decoder;
  for (std::size_t index = 0; index + 1 < bytes.size(); ++index) {
    EXPECT_EQ(decoder.append(bytes.substr(index, 1)), std::nullopt);
  }
  EXPECT_EQ(decoder.append(bytes.substr(bytes.size() - 1)), 12);
  EXPECT_THROW(decoder.append(""), RustDeskStatusCodec::InvalidResponse);
}

TEST(RustDeskStatusCodec, ReadsATwoByteHeader) {
  // 70 spaces plus the 28-byte answer make 98 bytes, so frame writes two header bytes: (392 | 1) &
  // 0xFF = 0x89, then 392 >> 8 = 0x01.
  const std::string payload = std::string(70, ' ') + R"({"t":"VideoConnCount","c":5})";
  RustDeskStatusCodec::Decoder decoder;
  EXPECT_EQ(decoder.append(frame(payload)), 5);
}

}  // namespace
}  // namespace korvanite
