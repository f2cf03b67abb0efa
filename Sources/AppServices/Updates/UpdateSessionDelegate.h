// The application's answers to the update engine. It names the feed and the channels of the chosen
// update channel, and above all makes sure that the iPad display is off and the arrangement restored
// before an update is installed and the application relaunched: the display work is the update
// coordinator's, the delegate tracks which update the engine deals with and which one the user chose to
// install, and publishes an interface text key that describes the attempt. Main thread only; the
// signals fire only on a real change.
//
// Lifetime: the coordinator and the channel policy outlive the delegate. A restore still running when
// the delegate goes is left to finish without it.
#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "Platform/Updates/Engine/SoftwareUpdater.h"
#include "Sources/AppServices/Updates/TaskCancellation.h"
#include "Sources/AppServices/Updates/UpdateCandidate.h"
#include "Sources/AppServices/Updates/UpdateChannelPolicy.h"
#include "Sources/AppServices/Updates/UpdateCoordinator.h"

namespace korvanite {

class UpdateSessionDelegate : public QObject, public platform::UpdaterDelegate {
  Q_OBJECT

 public:
  // The engine could not be started.
  static constexpr std::string_view unavailableKey = "update.unavailable";
  // The user chose to install and the display is being restored first.
  static constexpr std::string_view restoringKey = "update.restoring";
  // The display has been restored; the installation goes ahead when the user tries again.
  static constexpr std::string_view readyRetryKey = "update.readyRetry";
  // The display could not be restored, so the update may not relaunch the application.
  static constexpr std::string_view restoreFailedKey = "update.restoreFailed";
  // A relaunch was refused or postponed, or the attempt ended with an error.
  static constexpr std::string_view retryKey = "update.retry";
  // A check the user started found no newer version.
  static constexpr std::string_view upToDateKey = "update.upToDate";
  // A check the user started failed before it found anything.
  static constexpr std::string_view checkFailedKey = "update.checkFailed";

  // channelPolicy may be absent: the engine then uses its own feed entry and offers no channel.
  UpdateSessionDelegate(UpdateCoordinator& coordinator, UpdateChannelPolicy* channelPolicy,
                        QObject* parent = nullptr);
  ~UpdateSessionDelegate() override;

  // The update the engine is dealing with.
  const std::optional<UpdateCandidate>& candidate() const { return candidate_; }
  // The engine announced the installation of the update the user chose, while relaunching was allowed.
  bool installationCommitted() const { return installationCommitted_; }
  // The update the user chose to install.
  const std::optional<UpdateCandidate>& deliberateCandidate() const { return deliberateCandidate_; }
  // A display restore for the chosen update is running.
  bool isPreparing() const { return preparation_.has_value(); }
  const std::optional<std::string>& messageKey() const { return messageKey_; }
  void setMessageKey(std::optional<std::string> key);

  // The engine's callbacks, in the order the engine asks them.
  std::optional<std::string> feedAddress() override;
  std::set<std::string> allowedChannels() override;
  std::optional<platform::UpdaterError> mayProceed(const platform::AppcastItem& item,
                                                   platform::UpdateCheckKind kind) override;
  void userMadeChoice(platform::UpdateChoice choice, const platform::AppcastItem& item,
                      platform::UpdateStage stage) override;
  bool mayRelaunch() override;
  bool postponeRelaunch(const platform::AppcastItem& item, std::function<void()> resume) override;
  bool willInstallOnQuit(const platform::AppcastItem& item, std::function<void()> installNow) override;
  void willInstall(const platform::AppcastItem& item) override;
  void attemptAborted(const platform::UpdaterError& error) override;
  void cycleFinished(platform::UpdateCheckKind kind,
                     const std::optional<platform::UpdaterError>& error) override;

  // The steps behind the callbacks.
  // The engine deals with candidate; a different update than before ends the earlier attempt.
  void proceed(const UpdateCandidate& candidate);
  void choose(platform::UpdateChoice choice, const UpdateCandidate& candidate);
  bool shouldRelaunch();
  // True postpones the relaunch. The resume block is not kept: the user starts the install again.
  bool postpone(const UpdateCandidate& candidate);
  void willInstall();
  // Cancels the restore, forgets the updates and has the coordinator abandon the install.
  void endAttempt();

 signals:
  void candidateChanged();
  void installationCommittedChanged();
  void deliberateCandidateChanged();
  void messageKeyChanged();

 private:
  static QCoro::Task<void> prepare(QPointer<UpdateSessionDelegate> delegate, UpdateCoordinator& coordinator,
                                   TaskCancellation cancellation, UpdateCandidate candidate);
  void setCandidate(std::optional<UpdateCandidate> value);
  void setInstallationCommitted(bool value);
  void setDeliberateCandidate(std::optional<UpdateCandidate> value);

  UpdateCoordinator& coordinator_;
  UpdateChannelPolicy* channelPolicy_;
  std::optional<UpdateCandidate> candidate_;
  bool installationCommitted_ = false;
  std::optional<UpdateCandidate> deliberateCandidate_;
  std::optional<TaskCancellation> preparation_;
  std::optional<std::string> messageKey_;
  // A relaunch the delegate postponed holds the lease until the next cycle begins at the latest.
  bool relaunchPostponed_ = false;
  // The running cycle found an update; a check the user started answers only when it did not.
  bool updateFoundInCycle_ = false;
};

}  // namespace korvanite
