// One typed value of the user-defaults store: text, Boolean, integer, double, binary data, or an
// array or dictionary of such values. Types never convert into one another silently: a reader asks
// for a type and gets nothing when the stored value has another one.
#pragma once

#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace korvanite::platform {

class DefaultsValue {
 public:
  using Data = std::vector<std::uint8_t>;
  using Array = std::vector<DefaultsValue>;
  using Dictionary = std::map<std::string, DefaultsValue>;

  enum class Kind { text, boolean, integer, real, data, array, dictionary };

  DefaultsValue(std::string text) : storage_(std::move(text)) {}
  DefaultsValue(const char* text) : storage_(std::string(text)) {}
  DefaultsValue(bool value) : storage_(value) {}
  // Any integer type; a value outside the signed 64-bit range throws std::out_of_range.
  template <std::integral T>
  requires(!std::same_as<T, bool>) DefaultsValue(T value) : storage_(checkedInteger(value)) {}
  DefaultsValue(double value) : storage_(value) {}
  DefaultsValue(Data bytes) : storage_(std::move(bytes)) {}
  DefaultsValue(Array values) : storage_(std::move(values)) {}
  DefaultsValue(Dictionary values) : storage_(std::move(values)) {}

  Kind kind() const { return static_cast<Kind>(storage_.index()); }

  // Each accessor gives the value only when it has exactly that type (an integer is not a double,
  // a text is not a Boolean).
  const std::string* text() const { return std::get_if<std::string>(&storage_); }
  std::optional<bool> boolean() const;
  std::optional<std::int64_t> integer() const;
  std::optional<double> real() const;
  const Data* data() const { return std::get_if<Data>(&storage_); }
  const Array* array() const { return std::get_if<Array>(&storage_); }
  const Dictionary* dictionary() const { return std::get_if<Dictionary>(&storage_); }

  friend bool operator==(const DefaultsValue& left, const DefaultsValue& right);

 private:
  template <class T>
  static std::int64_t checkedInteger(T value) {
    if (!std::in_range<std::int64_t>(value)) {
      throw std::out_of_range("integer does not fit a defaults value");
    }
    return static_cast<std::int64_t>(value);
  }

  // The order of the alternatives follows Kind.
  std::variant<std::string, bool, std::int64_t, double, Data, Array, Dictionary> storage_;
};

}  // namespace korvanite::platform
