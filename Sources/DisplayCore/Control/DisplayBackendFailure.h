// The error a display backend throws when an operation fails in a way it can describe. Its description
// is the user-facing message.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "Sources/DisplayCore/Model/DisplayFailure.h"
#include "Sources/DisplayCore/Model/MirrorStatus.h"

namespace korvanite {

class DisplayBackendFailure : public std::runtime_error {
 public:
  DisplayBackendFailure(const std::string& message, std::optional<MirrorStatus> verifiedStatus,
                        std::optional<DisplayFailure> failure)
      : std::runtime_error(message), verifiedStatus_(std::move(verifiedStatus)), failure_(failure) {}

  std::string message() const { return what(); }
  // A status verified before the failure, while the virtual display still runs in a known state; the
  // display controller keeps it as its current status.
  const std::optional<MirrorStatus>& verifiedStatus() const { return verifiedStatus_; }
  const std::optional<DisplayFailure>& failure() const { return failure_; }

 private:
  std::optional<MirrorStatus> verifiedStatus_;
  std::optional<DisplayFailure> failure_;
};

}  // namespace korvanite
