// The software-update engine behind SoftwareUpdater: checks the feed on a 24-hour schedule (when the
// automatic-check setting is on) and when the user asks, offers the newest allowed build in its
// window, downloads it over HTTPS into a folder beside the application, verifies its Ed25519 signature
// with the key of the channel whose feed offered it, unpacks and checks it, exchanges it with the
// application folder and relaunches through the application's normal quit path. Each refusal is one
// log line and an UpdaterError for the delegate; the application folder stays untouched by every
// refusal.
#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Foundation/UniqueFd.h"
#include "Platform/Log/Logger.h"
#include "Platform/Updates/Archive/ApplicationArchive.h"
#include "Platform/Updates/Archive/UpdateArchiveTools.h"
#include "Platform/Updates/Engine/SoftwareUpdater.h"
#include "Platform/Updates/Engine/UpdateClock.h"
#include "Platform/Updates/Engine/UpdateTransport.h"
#include "Platform/Updates/Engine/UpdateWindows.h"
#include "Platform/Updates/Feed/AppcastFeed.h"
#include "Platform/Updates/Install/UpdateStaging.h"

namespace korvanite::platform {

// What the engine needs of the running application.
struct UpdaterSetup {
  std::filesystem::path applicationFolder;  // absolute, "…/Korvanite.app"
  std::string applicationIdentifier;        // CFBundleIdentifier of the running application
  std::string runningBuild;                 // its CFBundleVersion
  std::string runningVersion;               // its CFBundleShortVersionString, for the window
  std::string executableName;               // CFBundleExecutable, relaunched from Contents/MacOS
  // The Info.plist's feed address and signing key (updaterinfo keys), and its built-in channel.
  std::optional<std::string> infoFeedAddress;
  std::optional<std::string> infoPublicKey;
  std::optional<std::string> builtInChannel;
  // Every channel's feed address and signing key from the product data, by channel text.
  std::map<std::string, std::string> channelFeeds;
  std::map<std::string, std::string> channelKeys;
  // The arguments the application was started with (without the program), given again on relaunch.
  std::vector<std::string> arguments;
  ArchiveLimits archiveLimits;
};

// The parts of the running system the engine calls on; all replaceable by tests.
struct UpdaterServices {
  UserDefaults* defaults = nullptr;
  std::unique_ptr<UpdateClock> clock;
  std::unique_ptr<UpdateWindows> windows;
  TransportSettings transport;
  // The application's normal quit path (the display is put back first); the engine asks it to quit.
  std::function<void()> quitApplication;
  // Starts program with arguments once this process has ended.
  std::function<void(const std::filesystem::path& program, const std::vector<std::string>& arguments)>
      relaunchAfterExit;
  // The signature check and the unpacking of a downloaded update.
  std::shared_ptr<const UpdateArchiveTools> archiveTools;
  // Where the engine logs; it must outlive the engine.
  const LogSink* log = &systemLogSink();
};

class StandardUpdater final : public QObject, public SoftwareUpdater {
  Q_OBJECT

 public:
  // The engine's keys in its defaults suite.
  static constexpr const char* automaticChecksKey = "automaticallyChecksForUpdates";
  static constexpr const char* skippedVersionKey = "skippedVersion";
  static constexpr const char* lastCheckKey = "lastUpdateCheckTime";  // seconds since 1970
  static constexpr const char* feedAddressKey = "feedAddress";
  static constexpr std::chrono::hours checkInterval{24};
  static constexpr std::chrono::seconds shortDelay{1};

  StandardUpdater(UpdaterDelegate& delegate, UpdaterSetup setup, UpdaterServices services);
  ~StandardUpdater() override;

  void start() override;
  void clearStoredFeedAddress() override;
  bool automaticallyChecksForUpdates() const override;
  void setAutomaticallyChecksForUpdates(bool enabled) override;
  void setAutomaticChecksObserver(std::function<void()> observer) override;
  void resetUpdateCycleAfterShortDelay() override;
  void checkForUpdates() override;

  // Called when the application is about to quit: installs a postponed update, or relaunches the
  // installed one. Connected to the application's aboutToQuit; tests call it themselves.
  void applicationWillQuit();

  enum class State { idle, checking, offered, downloading, readyToInstall, postponed, installing, installed };
  State state() const { return state_; }

 private:
  struct Attempt {
    UpdateCheckKind kind;
    AppcastRelease release;
    std::string publicKey;
    std::optional<UpdateStaging> staging;
    UniqueFd archive;
    bool staged = false;
  };

  void scheduleNextCheck();
  QCoro::Task<void> check(UpdateCheckKind kind);
  std::string signingKeyFor(const std::string& feed) const;
  void offer();
  void choose(UpdateChoice choice);
  QCoro::Task<void> install();
  QCoro::Task<void> prepare();
  void installNow();
  void finishCycle(UpdateCheckKind kind, const std::optional<UpdaterError>& error);
  void abortAttempt(const std::string& reason);
  void discardAttempt();
  UpdateStage stage() const;

  UpdaterDelegate& delegate_;
  UpdaterSetup setup_;
  UpdaterServices services_;
  UpdateTransport transport_;
  Logger logger_;
  std::function<void()> automaticChecksObserver_;
  bool started_ = false;
  State state_ = State::idle;
  std::optional<Attempt> attempt_;
  // Set once the update is in place: the quit relaunches the new application.
  bool relaunchOnQuit_ = false;
  // Set when the delegate postponed: the quit installs without relaunching.
  bool installOnQuit_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace korvanite::platform
