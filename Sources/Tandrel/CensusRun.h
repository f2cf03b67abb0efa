// The helper's census mode ("--probe"): one JSON document describing every online display, as an
// independent process sees it. The application runs it before and between the steps of every change.
#pragma once

#include <optional>
#include <string>

#include "Platform/Foundation/UniqueFd.h"
#include "Sources/DisplayCore/Model/DisplayCensus.h"
#include "Sources/DisplayNative/KRVDisplayModes.h"

namespace korvanite {

struct CensusOutcome {
  std::optional<DisplayCensus> census;  // absent when the online displays could not be listed
  std::string error;                    // then: the message for standard error
};

// The census of the online displays: "serial", "vendor", "product", "x", "y", "mirror", "main"; with
// physicalSize also "widthMicrometers" and "heightMicrometers"; and, when the current mode can be read,
// "refreshRate", "width", "height", "pixelWidth" and "pixelHeight".
CensusOutcome takeCensus(const KRVDisplaySystem& system, bool physicalSize);

// Writes the census to output without a trailing line feed and returns 0; or writes the message and
// a line feed to error and returns 1. A census that cannot be encoded writes nothing and returns 0.
int runCensus(const KRVDisplaySystem& system, bool physicalSize, const platform::UniqueFd& output,
              const platform::UniqueFd& error);

}  // namespace korvanite
