// The scale at which the device illustrations draw the miniature desktop for a display size: the
// native width 1376 divided by the size's logical desktop width.
#pragma once

#include "Sources/DisplayCore/Model/DisplaySize.h"

namespace korvanite {

constexpr double previewScale(DisplaySize size) {
  switch (size) {
    case DisplaySize::native:
      return 1.0;
    case DisplaySize::roomy:
      return 0.86;
    case DisplaySize::dense:
      return 0.7166666666666667;
    case DisplaySize::maximum:
      return 0.671875;
  }
  return 1.0;
}

}  // namespace korvanite
