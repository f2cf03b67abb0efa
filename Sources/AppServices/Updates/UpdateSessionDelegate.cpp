/*
 * Turns the engine's callbacks into the steps of one install attempt. A cycle begins with
 * feedAddress. mayProceed and willInstallOnQuit name the candidate, and userMadeChoice with
 * install makes it deliberate and may start a restore through the coordinator. mayRelaunch and
 * postponeRelaunch decide the relaunch, willInstall commits it, and cycleFinished ends the attempt
 * unless it was committed without error. endAttempt is the one path that resets everything: it
 * cancels any running preparation, clears the candidates and flags, and abandons the coordinator's
 * attempt. The message key is set along the way to say what the user should know.
 */
#include "Sources/AppServices/Updates/UpdateSessionDelegate.h"

#include <utility>

namespace korvanite {

UpdateSessionDelegate::UpdateSessionDelegate(UpdateCoordinator& coordinator,
                                             UpdateChannelPolicy* channelPolicy, QObject* parent)
    : QObject(parent), coordinator_(coordinator), channelPolicy_(channelPolicy) {}

UpdateSessionDelegate::~UpdateSessionDelegate() {
  // The attempt is not abandoned here: a committed install keeps its lease and suppression while the
  // application quits to be replaced.
  if (preparation_) {
    // prepare() checks this cancellation after its await, so a preparation still running writes no
    // message after the delegate is gone.
    preparation_->cancel();
  }
}

void UpdateSessionDelegate::setMessageKey(std::optional<std::string> key) {
  if (key != messageKey_) {
    messageKey_ = std::move(key);
    emit messageKeyChanged();
  }
}

// --- The engine's callbacks ----------------------------------------------------------------------------

std::optional<std::string> UpdateSessionDelegate::feedAddress() {
  // A new cycle begins: a relaunch postponed in an earlier one no longer holds the display.
  if (relaunchPostponed_) {
    // Ending the attempt also releases the coordinator's lease and clears the postponement flag.
    endAttempt();
  }
  // Reset at the start of each cycle. mayProceed sets it, and cycleFinished reads and clears it.
  updateFoundInCycle_ = false;
  if (channelPolicy_ == nullptr) {
    // Without a policy, no feed address is supplied from here.
    return std::nullopt;
  }
  return channelPolicy_->feedURL().text();
}

std::set<std::string> UpdateSessionDelegate::allowedChannels() {
  if (channelPolicy_ == nullptr) {
    return {};
  }
  // For example, beta selected gives {"beta"}, and stable gives an empty set.
  return UpdateChannelPolicy::allowedChannels(channelPolicy_->selectedChannel());
}

std::optional<platform::UpdaterError> UpdateSessionDelegate::mayProceed(const platform::AppcastItem& item,
                                                                        platform::UpdateCheckKind) {
  // Recorded so that a user-initiated cycle that found something is not answered with up-to-date.
  // No item is ever refused here.
  updateFoundInCycle_ = true;
  proceed(UpdateCandidate::from(item));
  return std::nullopt;
}

void UpdateSessionDelegate::userMadeChoice(platform::UpdateChoice choice, const platform::AppcastItem& item,
                                           platform::UpdateStage) {
  choose(choice, UpdateCandidate::from(item));
}

bool UpdateSessionDelegate::mayRelaunch() {
  return shouldRelaunch();
}

bool UpdateSessionDelegate::postponeRelaunch(const platform::AppcastItem& item, std::function<void()>) {
  return postpone(UpdateCandidate::from(item));
}

bool UpdateSessionDelegate::willInstallOnQuit(const platform::AppcastItem& item, std::function<void()>) {
  // The item becomes the candidate just as in mayProceed.
  proceed(UpdateCandidate::from(item));
  return false;  // the engine stays in control of the installation
}

void UpdateSessionDelegate::willInstall(const platform::AppcastItem&) {
  willInstall();
}

void UpdateSessionDelegate::attemptAborted(const platform::UpdaterError&) {
  endAttempt();
  // An aborted attempt shows retry only when no message is already shown. endAttempt has already
  // cleared restoring or ready-retry, so these are replaced with retry.
  if (!messageKey_) {
    setMessageKey(std::string(retryKey));
  }
}

void UpdateSessionDelegate::cycleFinished(platform::UpdateCheckKind kind,
                                          const std::optional<platform::UpdaterError>& error) {
  // The flag is read and reset in one step, ready for the next cycle.
  const bool foundUpdate = std::exchange(updateFoundInCycle_, false);
  // A committed install that finished without error keeps its lease, suppression and candidates.
  if (!error && installationCommitted_) {
    return;  // the application is about to be replaced
  }
  // Captured before endAttempt clears the deliberate candidate.
  const bool installWasChosen = deliberateCandidate_.has_value();
  endAttempt();
  if (error && installWasChosen && !messageKey_) {
    setMessageKey(std::string(retryKey));
  }
  // Whoever asked gets an answer; the engine's own window answers when it found an update.
  if (kind == platform::UpdateCheckKind::userInitiated && !foundUpdate) {
    // A user-initiated check that found nothing gets check-failed or up-to-date, and this replaces
    // any retry message set just above.
    setMessageKey(std::string(error ? checkFailedKey : upToDateKey));
  }
}

// --- The steps -----------------------------------------------------------------------------------------

void UpdateSessionDelegate::proceed(const UpdateCandidate& candidate) {
  // A repeated callback for the same candidate leaves the attempt, its lease and its preparation
  // as they are.
  if (candidate_ == candidate) {
    return;
  }
  // A different candidate ends the previous attempt and clears its message before being recorded.
  endAttempt();
  setMessageKey(std::nullopt);
  setCandidate(candidate);
}

void UpdateSessionDelegate::choose(platform::UpdateChoice choice, const UpdateCandidate& candidate) {
  // Skipping, dismissing or any choice other than install ends the attempt.
  if (choice != platform::UpdateChoice::install) {
    endAttempt();
    setMessageKey(std::nullopt);
    return;
  }
  // proceed() runs first, because it may end an attempt for another candidate, which would also
  // clear the deliberate mark.
  proceed(candidate);
  setDeliberateCandidate(candidate);
  coordinator_.beginDeliberateInstall();
  // This is true right after beginDeliberateInstall only when the lifecycle had started and the
  // display was already idle and off.
  const bool mayRelaunchNow = coordinator_.mayRelaunch();
  setMessageKey(mayRelaunchNow ? std::nullopt : std::optional<std::string>(restoringKey));
  if (preparation_ || mayRelaunchNow) {
    return;  // a restore already runs, or there is nothing to restore
  }
  // Copies share one flag. The copy kept in preparation_ lets endAttempt and the destructor cancel
  // the task.
  const TaskCancellation cancellation;
  preparation_ = cancellation;
  // The task is not awaited here. Its result comes back through the message key.
  prepare(QPointer(this), coordinator_, cancellation, candidate);
}

QCoro::Task<void> UpdateSessionDelegate::prepare(QPointer<UpdateSessionDelegate> delegate,
                                                 UpdateCoordinator& coordinator,
                                                 TaskCancellation cancellation, UpdateCandidate candidate) {
  if (!delegate) {
    co_return;
  }
  const bool ready = co_await coordinator.prepareForInstall(cancellation);
  // Any of these means the result belongs to an attempt that no longer stands: the delegate is
  // gone, the attempt was cancelled, or a different deliberate candidate was chosen.
  if (!delegate || cancellation.isCancelled() || delegate->deliberateCandidate_ != candidate) {
    co_return;
  }
  delegate->setMessageKey(std::string(ready ? readyRetryKey : restoreFailedKey));
  // Clearing preparation_ lets a later install choice start a new restore.
  delegate->preparation_.reset();
}

bool UpdateSessionDelegate::shouldRelaunch() {
  // A relaunch is allowed only for the current candidate, only when that candidate was chosen
  // deliberately, and only when the coordinator permits it.
  if (candidate_ && deliberateCandidate_ == candidate_ && coordinator_.mayRelaunch()) {
    return true;
  }
  // When the relaunch is refused, the message says why: restore failed, or try again.
  setMessageKey(std::string(coordinator_.restoreFailed() ? restoreFailedKey : retryKey));
  return false;
}

bool UpdateSessionDelegate::postpone(const UpdateCandidate& candidate) {
  if (deliberateCandidate_ == candidate && coordinator_.mayRelaunch()) {
    // Returning false means the relaunch is not postponed.
    return false;  // the engine relaunches now
  }
  setMessageKey(std::string(retryKey));
  // The next feedAddress sees this flag and ends the attempt, freeing the display.
  relaunchPostponed_ = true;
  return true;
}

void UpdateSessionDelegate::willInstall() {
  // The install is committed only for the deliberately chosen candidate while relaunch is allowed,
  // and only then is the suppression marked.
  setInstallationCommitted(coordinator_.mayRelaunch() && deliberateCandidate_ == candidate_);
  if (installationCommitted_) {
    coordinator_.markRelaunchForAutomaticActivationSuppression();
  }
}

void UpdateSessionDelegate::endAttempt() {
  if (preparation_) {
    // Cancelled first, so a preparation that finishes later cannot write its message.
    preparation_->cancel();
    preparation_.reset();
  }
  relaunchPostponed_ = false;
  setInstallationCommitted(false);
  setDeliberateCandidate(std::nullopt);
  setCandidate(std::nullopt);
  coordinator_.cancelInstall();
  // What these said about the attempt is no longer true once it has ended.
  if (messageKey_ == restoringKey || messageKey_ == readyRetryKey) {
    setMessageKey(std::nullopt);
  }
}

// Each setter compares first and emits its signal only when the value actually changes.
void UpdateSessionDelegate::setCandidate(std::optional<UpdateCandidate> value) {
  if (value != candidate_) {
    candidate_ = std::move(value);
    emit candidateChanged();
  }
}

void UpdateSessionDelegate::setInstallationCommitted(bool value) {
  if (value != installationCommitted_) {
    installationCommitted_ = value;
    emit installationCommittedChanged();
  }
}

void UpdateSessionDelegate::setDeliberateCandidate(std::optional<UpdateCandidate> value) {
  if (value != deliberateCandidate_) {
    deliberateCandidate_ = std::move(value);
    emit deliberateCandidateChanged();
  }
}

}  // namespace korvanite
