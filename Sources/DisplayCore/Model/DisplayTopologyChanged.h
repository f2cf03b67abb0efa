// The attached displays differ from what a command was prepared for; the application must prepare
// again. Both programs raise it; the helper marks its reply with the error code "topologyChanged".
#pragma once

#include <stdexcept>

namespace korvanite {

class DisplayTopologyChanged : public std::runtime_error {
 public:
  DisplayTopologyChanged();
};

}  // namespace korvanite
