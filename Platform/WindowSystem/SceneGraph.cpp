#include "Platform/WindowSystem/SceneGraph.h"

#include <string_view>

namespace korvanite::platform {

bool drawsWithSoftwareSceneGraph(const EnvironmentLookup& environment) {
  const auto value = [&](const char* name) {
    const char* text = environment(name);
    return std::string_view(text ? text : "");
  };
  const std::string_view backend = value("QT_QUICK_BACKEND");
  if (!value("QSG_RHI_BACKEND").empty()) {
    // Qt draws through the graphics interface it names, unless its adaptation is the software one.
    return backend == "software";
  }
  return backend.empty() || backend == "software";
}

}  // namespace korvanite::platform
