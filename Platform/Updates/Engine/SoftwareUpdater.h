// The software-update engine as the application sees it: an updater that checks a signed feed, shows its
// own update windows, downloads, verifies and installs a new application folder and relaunches, and the
// delegate through which the application answers the engine's questions. The application's update
// service drives an updater through this interface only; tests hand in a scripted one.
//
// Everything here runs on the main thread: the engine calls its delegate on the main thread, and the
// delegate outlives the updater it was created with.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

#include "Platform/Updates/Feed/AppcastItem.h"
#include "Platform/Updates/Feed/UpdateCheckKind.h"

namespace korvanite::platform {

// What the user chose in the engine's "update available" window.
enum class UpdateChoice { install, skip, dismiss };

// How far the engine got with the item when the user chose.
enum class UpdateStage { notDownloaded, downloaded, installing };

// An error of the engine: a failed start, a failed or refused cycle, an aborted attempt.
class UpdaterError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The application's side of the engine. The engine asks in this order during a cycle: the feed address
// and the allowed channels, then whether it may go on with an item it found, then the user's choice,
// then (for an install) whether and when it may install and relaunch.
class UpdaterDelegate {
 public:
  virtual ~UpdaterDelegate() = default;

  // 1. The feed to check; nothing for the feed address in the application's Info.plist.
  virtual std::optional<std::string> feedAddress() = 0;
  // 2. The channels whose items may be offered besides the items without a channel.
  virtual std::set<std::string> allowedChannels() = 0;
  // 3. Whether the engine may go on with an item a check found; an error refuses it.
  virtual std::optional<UpdaterError> mayProceed(const AppcastItem& item, UpdateCheckKind kind) = 0;
  // 4. The user chose in the engine's window.
  virtual void userMadeChoice(UpdateChoice choice, const AppcastItem& item, UpdateStage stage) = 0;
  // 5. Whether the engine may quit and relaunch the application now.
  virtual bool mayRelaunch() = 0;
  // 6. True postpones the relaunch; resume relaunches later when called.
  virtual bool postponeRelaunch(const AppcastItem& item, std::function<void()> resume) = 0;
  // 7. The engine will install the item when the application quits. True means the delegate takes over
  // and calls installNow itself; false leaves the engine in control.
  virtual bool willInstallOnQuit(const AppcastItem& item, std::function<void()> installNow) = 0;
  // 8. The engine is about to install the item.
  virtual void willInstall(const AppcastItem& item) = 0;
  // 9. The attempt ended with an error.
  virtual void attemptAborted(const UpdaterError& error) = 0;
  // 10. A check cycle ended, with its error if it failed.
  virtual void cycleFinished(UpdateCheckKind kind, const std::optional<UpdaterError>& error) = 0;
};

// The engine's updater with its standard controller: created without starting, then started once.
class SoftwareUpdater {
 public:
  virtual ~SoftwareUpdater() = default;

  // Starts the engine (its schedule and windows). Throws UpdaterError when it cannot run.
  virtual void start() = 0;
  // Forgets a feed address the engine kept in its own settings.
  virtual void clearStoredFeedAddress() = 0;
  // The automatic-check setting, kept by the engine in its own settings.
  virtual bool automaticallyChecksForUpdates() const = 0;
  virtual void setAutomaticallyChecksForUpdates(bool enabled) = 0;
  // Called on the main thread after every change of the automatic-check setting, whoever made it. One
  // observer; an empty function removes it.
  virtual void setAutomaticChecksObserver(std::function<void()> observer) = 0;
  // Starts the schedule over after a short delay (a changed channel is checked at once).
  virtual void resetUpdateCycleAfterShortDelay() = 0;
  // The user-initiated check of the controller, with the engine's own windows.
  virtual void checkForUpdates() = 0;
};

// Creates the standard updater, not started, calling back delegate.
using SoftwareUpdaterFactory = std::function<std::unique_ptr<SoftwareUpdater>(UpdaterDelegate& delegate)>;

}  // namespace korvanite::platform
