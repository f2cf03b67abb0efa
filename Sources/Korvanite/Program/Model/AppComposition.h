// Builds the parts of the application model for this run from the process arguments and the
// application folder: the interface preview gets the simulated backend, login item and a settings suite
// of its own; a normal run gets the native backend with its recovery folder, the settings suite of its
// release environment and the real login item where that may be used.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Updates/Engine/UpdateWindows.h"
#include "Sources/Korvanite/Program/Model/AppModel.h"

namespace korvanite {

struct AppComposition {
  // Throws when the product catalog cannot be loaded or a settings suite cannot be opened: the
  // application cannot run without either.
  // runningModel is set to the model once it is built: the update engine quits through it. updateWindows
  // makes the update engine's windows; without it the engine cannot start. terminationPrepared is told on
  // the display backend's thread once the restore before the application's end has succeeded
  // (NativeDisplayBackend::Hooks); the interface preview, which changes no display, never tells it.
  using UpdateWindowsMaker = std::function<std::unique_ptr<platform::UpdateWindows>()>;
  static AppModel::Parts parts(const std::vector<std::string>& arguments,
                               std::shared_ptr<AppModel*> runningModel = nullptr,
                               UpdateWindowsMaker updateWindows = {},
                               std::function<void()> terminationPrepared = {});
};

}  // namespace korvanite
