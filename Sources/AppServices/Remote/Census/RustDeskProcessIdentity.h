// The kernel's word on one running process: number, effective user, birth time and executable. Every
// vendor source matches it against the census before it trusts the process, and reads it again after
// it has read its evidence: a change means the process it asked is not the one it verified.
#pragma once

#include <cstdint>
#include <string>

#include "Sources/AppServices/Remote/Model/RemoteDate.h"

namespace korvanite {

struct RustDeskProcessIdentity {
  std::int32_t processID = 0;
  std::uint32_t userID = 0;
  std::int64_t birthSeconds = 0;
  std::int32_t birthMicroseconds = 0;
  std::string executable;

  RemoteDate birthDate() const {
    return RemoteDate(std::chrono::seconds(birthSeconds) + std::chrono::microseconds(birthMicroseconds));
  }

  friend bool operator==(const RustDeskProcessIdentity&, const RustDeskProcessIdentity&) = default;
};

}  // namespace korvanite
