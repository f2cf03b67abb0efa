// One row of the process census: who runs which program since when.
#pragma once

#include <cstdint>
#include <string>

#include "Sources/AppServices/Remote/Model/RemoteDate.h"

namespace korvanite {

struct RemoteProcess {
  std::int64_t id = 0;
  std::uint32_t userID = 0;
  // Whole seconds as the census reports them, or the kernel's birth time when a source rebuilds a row.
  RemoteDate startedAt;
  std::string executable;

  friend bool operator==(const RemoteProcess&, const RemoteProcess&) = default;
};

}  // namespace korvanite
