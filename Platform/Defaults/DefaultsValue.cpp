/*
 * The optional-returning accessors check the variant for their exact alternative, so an integer 1
 * gives nothing from real() and boolean().
 */
#include "Platform/Defaults/DefaultsValue.h"

namespace korvanite::platform {

std::optional<bool> DefaultsValue::boolean() const {
  if (const bool* value = std::get_if<bool>(&storage_)) {
    return *value;
  }
  return std::nullopt;
}

std::optional<std::int64_t> DefaultsValue::integer() const {
  if (const std::int64_t* value = std::get_if<std::int64_t>(&storage_)) {
    return *value;
  }
  return std::nullopt;
}

std::optional<double> DefaultsValue::real() const {
  if (const double* value = std::get_if<double>(&storage_)) {
    return *value;
  }
  return std::nullopt;
}

// Variant equality requires the same alternative, so integer 1 and double 1.0 differ.
bool operator==(const DefaultsValue& left, const DefaultsValue& right) {
  return left.storage_ == right.storage_;
}

}  // namespace korvanite::platform
