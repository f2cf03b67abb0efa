// What the user chose: an iPad model of the catalog and a size.
#pragma once

#include <string>

#include "Platform/Json/StrictJson.h"
#include "Sources/DisplayCore/Model/DisplaySize.h"

namespace korvanite {

struct DisplaySelection {
  std::string modelID{};
  DisplaySize size = DisplaySize::native;

  static DisplaySelection fromJson(const platform::json::Json& value, const std::string& path);
  platform::json::Json toJson() const;
  friend bool operator==(const DisplaySelection&, const DisplaySelection&) = default;
};

}  // namespace korvanite
