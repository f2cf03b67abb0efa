// Loads the window module the first time a window is needed: the file KorvaniteWindows.so in the
// application folder's Contents/PlugIns, a Qt plugin that offers WindowModuleFactory. It is loaded at
// most once and never unloaded. A module that cannot be loaded (a missing or unloadable file, or one
// that offers another interface) writes one line at error level with the reason and the file, and
// every later request for a window answers none at once and tells the failure handler again, so the
// application goes on in its status menu. Main thread only.
#pragma once

#include <QPluginLoader>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Log/Logger.h"
#include "Platform/Updates/Engine/UpdateWindows.h"
#include "Sources/Korvanite/Program/Shell/WindowModule.h"

namespace korvanite {

class WindowModuleLoader {
 public:
  // The module's place in the running application's folder; none when that folder is unknown.
  static std::optional<std::filesystem::path> bundledModule();

  // The module file at file (none: its place is unknown, which fails like a missing file).
  explicit WindowModuleLoader(std::optional<std::filesystem::path> file,
                              const platform::LogSink& log = platform::systemLogSink());
  // A module linked into the program, for tests: it counts as loaded at the first request.
  explicit WindowModuleLoader(WindowModuleFactory& linkedIn,
                              const platform::LogSink& log = platform::systemLogSink());
  ~WindowModuleLoader();
  WindowModuleLoader(const WindowModuleLoader&) = delete;
  WindowModuleLoader& operator=(const WindowModuleLoader&) = delete;

  // Called whenever a window was asked for and the module could not give it.
  void setFailureHandler(std::function<void()> handler) { failureHandler_ = std::move(handler); }

  // The module, loaded at the first call; none (and the failure handler called) when it cannot be.
  WindowModuleFactory* factory();
  // The module, loaded at the first call, without telling the failure handler when it cannot be: for
  // getting ready before any window was asked for.
  WindowModuleFactory* factoryQuietly();

  bool isLoaded() const { return factory_ != nullptr; }
  // How often loading was tried: never more than once.
  int loadAttempts() const { return loadAttempts_; }
  // The reason of a failed load, empty otherwise.
  const std::string& failure() const { return failure_; }
  const std::optional<std::filesystem::path>& file() const { return file_; }

 private:
  void load();

  std::optional<std::filesystem::path> file_;
  WindowModuleFactory* linkedIn_ = nullptr;
  platform::Logger logger_;
  std::unique_ptr<QPluginLoader> plugin_;
  WindowModuleFactory* factory_ = nullptr;
  int loadAttempts_ = 0;
  std::string failure_;
  std::function<void()> failureHandler_;
};

// The update engine's windows, made by the window module when the engine first shows one; the engine
// is created at the start, long before. Without the module an offer counts as answered later, on the
// next turn of the main loop, and nothing else shows.
class DeferredUpdateWindows final : public platform::UpdateWindows {
 public:
  // ui: what the windows' views follow; it outlives the engine.
  DeferredUpdateWindows(std::shared_ptr<WindowModuleLoader> loader, platform::EngineUi ui);
  ~DeferredUpdateWindows() override;

  void showUpdateAvailable(const platform::UpdateOfferText& offer,
                           std::function<void(platform::UpdateChoice)> choose) override;
  void showInstalling(const std::string& displayVersion) override;
  void close() override;

 private:
  platform::UpdateWindows* windows();

  std::shared_ptr<WindowModuleLoader> loader_;
  platform::EngineUi ui_;
  std::unique_ptr<platform::UpdateWindows> windows_;
};

}  // namespace korvanite
