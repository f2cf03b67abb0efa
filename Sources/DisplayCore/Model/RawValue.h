// Enumerations that are stored and transmitted as text. Each lists its cases with their text values once,
// in the order of its list of all cases; lookups in both directions and the JSON form follow from it.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "Platform/Json/StrictJson.h"

namespace korvanite {

// Specialise with: static constexpr std::array<std::pair<E, std::string_view>, N> table = {...};
template <class E>
struct RawValues;

template <class E>
concept RawValueEnum = std::is_enum_v<E> && requires {
  RawValues<E>::table;
};

template <RawValueEnum E>
constexpr std::string_view rawValue(E value) {
  for (const auto& [entry, text] : RawValues<E>::table) {
    if (entry == value) {
      return text;
    }
  }
  return {};
}

// The case with exactly this text (case-sensitive), or nothing.
template <RawValueEnum E>
constexpr std::optional<E> fromRawValue(std::string_view text) {
  for (const auto& [entry, entryText] : RawValues<E>::table) {
    if (entryText == text) {
      return entry;
    }
  }
  return std::nullopt;
}

template <RawValueEnum E>
constexpr auto allCases() {
  constexpr auto& table = RawValues<E>::table;
  std::array<E, table.size()> cases{};
  for (std::size_t index = 0; index < table.size(); ++index) {
    cases[index] = table[index].first;
  }
  return cases;
}

}  // namespace korvanite

namespace korvanite::platform::json {

// A text-valued enumeration travels as its text; any other text fails to decode.
template <class E>
requires korvanite::RawValueEnum<E>
struct Codec<E> {
  static E decode(const Json& value, const std::string& path) {
    const auto text = json::decode<std::string>(value, path);
    const auto result = korvanite::fromRawValue<E>(text);
    if (!result) {
      detail::fail(path, "unknown value \"" + text + "\"");
    }
    return *result;
  }
  static Json encode(E value) { return std::string(korvanite::rawValue(value)); }
};

}  // namespace korvanite::platform::json
