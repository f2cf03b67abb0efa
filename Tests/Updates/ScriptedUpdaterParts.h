// Scripted stand-ins for what the engine talks to: a delegate that records every callback in order and
// answers as a test tells it, windows that record what they showed and answer with a scripted choice,
// and a clock the test advances by hand.
#pragma once

#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Platform/Updates/Engine/SoftwareUpdater.h"
#include "Platform/Updates/Engine/UpdateClock.h"
#include "Platform/Updates/Engine/UpdateWindows.h"

namespace korvanite::testsupport {

class RecordingDelegate final : public platform::UpdaterDelegate {
 public:
  std::optional<std::string> feed;
  std::set<std::string> channels;
  std::optional<platform::UpdaterError> proceedRefusal;
  bool relaunchAllowed = true;
  bool postpone = false;
  std::function<void()> resume;

  std::vector<std::string> calls;
  std::vector<std::optional<std::string>> cycleErrors;
  std::vector<std::string> abortErrors;

  std::optional<std::string> feedAddress() override {
    calls.push_back("feedAddress");
    return feed;
  }
  std::set<std::string> allowedChannels() override {
    calls.push_back("allowedChannels");
    return channels;
  }
  std::optional<platform::UpdaterError> mayProceed(const platform::AppcastItem& item,
                                                   platform::UpdateCheckKind) override {
    calls.push_back("mayProceed " + item.versionText);
    return proceedRefusal;
  }
  void userMadeChoice(platform::UpdateChoice choice, const platform::AppcastItem&,
                      platform::UpdateStage stage) override {
    static const char* names[] = {"install", "skip", "dismiss"};
    static const char* stages[] = {"notDownloaded", "downloaded", "installing"};
    calls.push_back(std::string("userMadeChoice ") + names[static_cast<int>(choice)] + " " +
                    stages[static_cast<int>(stage)]);
  }
  bool mayRelaunch() override {
    calls.push_back("mayRelaunch");
    return relaunchAllowed;
  }
  bool postponeRelaunch(const platform::AppcastItem&, std::function<void()> resumeLater) override {
    calls.push_back("postponeRelaunch");
    resume = std::move(resumeLater);
    return postpone;
  }
  bool willInstallOnQuit(const platform::AppcastItem&, std::function<void()>) override {
    calls.push_back("willInstallOnQuit");
    return false;
  }
  void willInstall(const platform::AppcastItem& item) override {
    calls.push_back("willInstall " + item.versionText);
  }
  void attemptAborted(const platform::UpdaterError& error) override {
    calls.push_back("attemptAborted");
    abortErrors.emplace_back(error.what());
  }
  void cycleFinished(platform::UpdateCheckKind, const std::optional<platform::UpdaterError>& error) override {
    calls.push_back(error ? "cycleFinished error" : "cycleFinished");
    cycleErrors.push_back(error ? std::optional<std::string>(error->what()) : std::nullopt);
  }
};

class ScriptedWindows final : public platform::UpdateWindows {
 public:
  // The choices to make, one per "update available" window, made from the main loop.
  std::vector<platform::UpdateChoice> choices;
  std::vector<std::string> shown;
  platform::UpdateOfferText lastOffer;
  // The answer of the last "update available" window shown when no choice was left to make.
  std::function<void(platform::UpdateChoice)> unanswered;

  void showUpdateAvailable(const platform::UpdateOfferText& offer,
                           std::function<void(platform::UpdateChoice)> choose) override {
    shown.push_back("available " + offer.displayVersion);
    lastOffer = offer;
    if (!choices.empty()) {
      const platform::UpdateChoice choice = choices.front();
      choices.erase(choices.begin());
      QTimer::singleShot(0, [choose = std::move(choose), choice] { choose(choice); });
    } else {
      unanswered = std::move(choose);
    }
  }
  void showInstalling(const std::string& displayVersion) override {
    shown.push_back("installing " + displayVersion);
  }
  void close() override { shown.push_back("close"); }
};

// Its time is the test's: every clock made over one time point shares it, across restarts of the engine.
class ManualClock final : public platform::UpdateClock {
 public:
  explicit ManualClock(std::chrono::system_clock::time_point& now) : now_(now) {}

  std::chrono::system_clock::time_point now() const override { return now_; }
  void schedule(std::chrono::milliseconds delay, std::function<void()> fire) override {
    due_ = now_ + delay;
    fire_ = std::move(fire);
  }
  void cancel() override { fire_ = nullptr; }

  // Moves time on and fires the timer when it falls due.
  void advance(std::chrono::milliseconds step) {
    now_ += step;
    if (fire_ && now_ >= due_) {
      auto fire = std::move(fire_);
      fire_ = nullptr;
      fire();
    }
  }
  std::optional<std::chrono::system_clock::time_point> due() const {
    return fire_ ? std::optional(due_) : std::nullopt;
  }

 private:
  std::chrono::system_clock::time_point& now_;
  std::chrono::system_clock::time_point due_;
  std::function<void()> fire_;
};

}  // namespace korvanite::testsupport
