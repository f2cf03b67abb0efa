// What every fuzz target does with its input: decode it as one record, and when that succeeds, check
// that the record's own encoding decodes to the same record. Clean refusals are decoding errors; any
// other exception, a mismatch or a sanitizer report is a finding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Json/StrictJson.h"

namespace korvanite::fuzz {

inline std::string_view textOf(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

template <class Error>
bool isError(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const Error&) {
    return true;
  } catch (...) {
    return false;
  }
}

// The record that text holds, or nothing when decoding refuses it with a DecodingError or one of the
// record's own errors (Refusals); every other exception goes on to the fuzzing engine.
template <class T, class... Refusals>
std::optional<T> decodeOrNothing(std::string_view text) {
  try {
    return platform::json::decodeText<T>(text);
  } catch (const platform::json::DecodingError&) {
    return std::nullopt;
  } catch (...) {
    if ((isError<Refusals>(std::current_exception()) || ...)) {
      return std::nullopt;
    }
    throw;
  }
}

[[noreturn]] inline void reportMismatch(const std::string& first, const std::string& second) {
  std::fprintf(stderr, "round trip changed the record\n  first:  %s\n  second: %s\n", first.c_str(),
               second.c_str());
  std::abort();
}

// For records that compare equal when they carry the same values.
template <class T>
void checkRoundTrip(const T& record) {
  const std::string text = platform::json::encodeText(record);
  const T again = platform::json::decodeText<T>(text);
  if (!(again == record)) {
    reportMismatch(text, platform::json::encodeText(again));
  }
}

// For records without equality: their encoding must be a fixed point of decoding and encoding.
template <class T>
void checkTextRoundTrip(const T& record) {
  const std::string text = platform::json::encodeText(record);
  const std::string again = platform::json::encodeText(platform::json::decodeText<T>(text));
  if (again != text) {
    reportMismatch(text, again);
  }
}

}  // namespace korvanite::fuzz
