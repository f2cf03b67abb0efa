// A failure of the display helper's command handler whose message is the user-facing text.
#pragma once

#include <stdexcept>
#include <string>

namespace korvanite {

class HandlerError : public std::runtime_error {
 public:
  explicit HandlerError(const std::string& message) : std::runtime_error(message) {}

  std::string message() const { return what(); }
};

}  // namespace korvanite
