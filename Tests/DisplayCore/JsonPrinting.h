// Lets GoogleTest print every record of the display model as its JSON text.
#pragma once

#include <ostream>

#include "Platform/Json/StrictJson.h"

namespace korvanite {

template <class T>
requires platform::json::JsonRecord<T>
void PrintTo(const T& value, std::ostream* stream) {
  try {
    *stream << platform::json::dump(value.toJson());
  } catch (const std::exception& error) {
    *stream << "<unwritable: " << error.what() << ">";
  }
}

}  // namespace korvanite
