/*
 * Runs the update cycle: start checks its parts and schedules the first check, check fetches the
 * feed, picks an offer and its signing key and asks the delegate, and the window's choice leads to
 * install, which downloads, verifies and unpacks through prepare before exchanging now or at quit.
 * state_ decides which entry points act, and attempt_ holds the one update under way from offer to
 * install or discard. Every coroutine keeps a weak pointer to alive_ and does nothing more once
 * the engine is gone. finishCycle returns to idle and schedules the next check, except when an
 * update is postponed or installed.
 */
#include "Platform/Updates/Engine/StandardUpdater.h"

#include <QCoreApplication>
#include <algorithm>

#include "Platform/Foundation/SafeFileError.h"
#include "Platform/Updates/Feed/BuildVersion.h"
#include "Platform/Updates/Feed/UpdateOffer.h"

namespace korvanite::platform {

namespace {

// userInitiated logs as "user"; every other kind logs as "scheduled".
std::string describe(UpdateCheckKind kind) {
  return kind == UpdateCheckKind::userInitiated ? "user" : "scheduled";
}

}  // namespace

// transport_ and logger_ read services_ and setup_ after those have been moved in, which holds
// only while the class declares them in that order.
StandardUpdater::StandardUpdater(UpdaterDelegate& delegate, UpdaterSetup setup, UpdaterServices services)
    : delegate_(delegate),
      setup_(std::move(setup)),
      services_(std::move(services)),
      transport_(services_.transport),
      logger_(setup_.applicationIdentifier.empty() ? std::string("korvanite") : setup_.applicationIdentifier,
              "SoftwareUpdate", *services_.log) {
  // Without an application instance nothing is connected, and the quit path runs only when
  // applicationWillQuit is called directly.
  if (QCoreApplication* application = QCoreApplication::instance()) {
    connect(application, &QCoreApplication::aboutToQuit, this, &StandardUpdater::applicationWillQuit);
  }
}

StandardUpdater::~StandardUpdater() {
  // The coroutines that the cancellation below resumes find the engine gone and leave it alone.
  alive_.reset();
  // The clock is checked only by start, so an engine that was never started may have none.
  if (services_.clock) {
    services_.clock->cancel();
  }
  // The state is read before the transport's cancellation resumes any transfer that is still
  // waiting.
  const bool downloading = state_ == State::downloading;
  transport_.cancel();
  // A download cut off leaves nothing beside the application. A staged update waiting for the quit
  // stays, as does the previous application after an exchange: the next start removes them.
  if (downloading) {
    discardAttempt();
  }
}

void StandardUpdater::start() {
  // Every check below throws before started_ is set, so a start that failed can be tried again.
  if (started_) {
    throw UpdaterError("the updater has already been started");
  }
  // The later steps use each of these without checking it again.
  if (services_.defaults == nullptr || !services_.clock || !services_.windows || !services_.quitApplication ||
      !services_.relaunchAfterExit || !services_.archiveTools) {
    throw UpdaterError("the updater is missing a part of the running system");
  }
  if (!BuildVersion::parse(setup_.runningBuild)) {
    throw UpdaterError("the running build number \"" + setup_.runningBuild + "\" cannot be compared");
  }
  if (!setup_.applicationFolder.is_absolute() || setup_.applicationIdentifier.empty() ||
      setup_.executableName.empty()) {
    throw UpdaterError("the application folder of the running program is not known");
  }
  // Whatever an earlier run left beside the application: the previous application after a relaunch,
  // or a download that was cut off.
  if (const std::size_t removed = UpdateStaging::removeLeftovers(setup_.applicationFolder); removed > 0) {
    logger_.info("removedStagingFolders count=" + std::to_string(removed));
  }
  started_ = true;
  scheduleNextCheck();
}

void StandardUpdater::clearStoredFeedAddress() {
  // A missing suite or an absent key leaves nothing to do.
  if (services_.defaults != nullptr && services_.defaults->contains(feedAddressKey)) {
    services_.defaults->remove(feedAddressKey);
  }
}

bool StandardUpdater::automaticallyChecksForUpdates() const {
  // A setting that is absent or not a boolean counts as off.
  return services_.defaults != nullptr && services_.defaults->boolean(automaticChecksKey).value_or(false);
}

void StandardUpdater::setAutomaticallyChecksForUpdates(bool enabled) {
  // An unchanged value neither reschedules nor notifies the observer.
  if (services_.defaults == nullptr || automaticallyChecksForUpdates() == enabled) {
    return;
  }
  try {
    services_.defaults->set(automaticChecksKey, enabled);
  } catch (const DefaultsError& error) {
    logger_.error(std::string("automaticChecksNotSaved reason=") + error.what());
    // When the value could not be saved, the schedule stays as it was and the observer is not
    // told.
    return;
  }
  if (started_) {
    scheduleNextCheck();
  }
  if (automaticChecksObserver_) {
    automaticChecksObserver_();
  }
}

void StandardUpdater::setAutomaticChecksObserver(std::function<void()> observer) {
  automaticChecksObserver_ = std::move(observer);
}

void StandardUpdater::resetUpdateCycleAfterShortDelay() {
  // A cycle that is under way schedules its successor itself in finishCycle.
  if (!started_ || state_ != State::idle) {
    return;
  }
  if (!automaticallyChecksForUpdates()) {
    services_.clock->cancel();
    return;
  }
  services_.clock->schedule(std::chrono::duration_cast<std::chrono::milliseconds>(shortDelay),
                            [this] { check(UpdateCheckKind::scheduled); });
}

void StandardUpdater::checkForUpdates() {
  if (!started_) {
    return;
  }
  // The open window already holds the attempt, so a new check would replace it.
  if (state_ == State::offered || state_ == State::readyToInstall) {
    offer();  // brings the open window forward
    return;
  }
  if (state_ != State::idle) {
    return;
  }
  check(UpdateCheckKind::userInitiated);
}

void StandardUpdater::scheduleNextCheck() {
  // With checks off, any timer that is still pending is dropped.
  if (!automaticallyChecksForUpdates()) {
    services_.clock->cancel();
    return;
  }
  using namespace std::chrono;
  milliseconds delay(0);
  if (const std::optional<std::int64_t> last = services_.defaults->integer(lastCheckKey)) {
    const system_clock::time_point due =
        system_clock::time_point(std::chrono::seconds(*last)) + checkInterval;
    // With the last check at 10:00 and now 16:00 the same day, due is 10:00 the next day and the
    // delay is 18 h; a due time already past gives a negative value that is clamped to 0, so the
    // check runs at once. With no stored time the delay stays 0.
    const auto remaining = duration_cast<milliseconds>(due - services_.clock->now());
    // A last check in the future (the clock was set back) waits one interval, never longer.
    delay = std::clamp(remaining, milliseconds(0), duration_cast<milliseconds>(checkInterval));
  }
  services_.clock->schedule(delay, [this] { check(UpdateCheckKind::scheduled); });
}

std::string StandardUpdater::signingKeyFor(const std::string& feed) const {
  // When several channels share the feed, the first in the map's channel order wins.
  const auto channel = std::find_if(setup_.channelFeeds.begin(), setup_.channelFeeds.end(),
                                    [&feed](const auto& entry) { return entry.second == feed; });
  std::optional<std::string> key;
  std::optional<std::string> name;
  if (channel != setup_.channelFeeds.end()) {
    name = channel->first;
    const auto found = setup_.channelKeys.find(channel->first);
    if (found != setup_.channelKeys.end()) {
      key = found->second;
    }
  } else if (feed == setup_.infoFeedAddress) {
    name = setup_.builtInChannel;
    key = setup_.infoPublicKey;
  }
  if (!key) {
    throw UpdaterError("no signing key is known for the feed " + feed);
  }
  // The built-in channel's key is in two places; an update is trusted only while they agree.
  if (name && name == setup_.builtInChannel) {
    const auto published = setup_.channelKeys.find(*name);
    // The Info.plist key, the chosen key and the channel map's entry must all be equal, and a
    // built-in channel with no entry in channelKeys is refused.
    if (setup_.infoPublicKey != key || published == setup_.channelKeys.end() || published->second != *key) {
      throw UpdaterError("the signing keys of the channel " + *name + " disagree");
    }
  }
  return *key;
}

QCoro::Task<void> StandardUpdater::check(UpdateCheckKind kind) {
  if (state_ != State::idle) {
    co_return;
  }
  const std::weak_ptr<bool> alive = alive_;
  state_ = State::checking;
  try {
    // The time is stored before the fetch, so a failed check still counts for the schedule; a
    // failed save is only logged.
    services_.defaults->set(lastCheckKey,
                            static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                                          services_.clock->now().time_since_epoch())
                                                          .count()));
  } catch (const DefaultsError& error) {
    logger_.error(std::string("lastCheckNotSaved reason=") + error.what());
  }
  // Order of preference: the delegate's address, then the Info.plist's, then empty, which is
  // refused below.
  const std::string feed = delegate_.feedAddress().value_or(setup_.infoFeedAddress.value_or(std::string()));
  const std::set<std::string> allowed = delegate_.allowedChannels();
  std::optional<AppcastRelease> found;
  std::string key;
  try {
    if (feed.empty()) {
      throw UpdaterError("no feed address is configured");
    }
    std::string document;
    // The transport error is held rather than handled at once: the engine may have been destroyed
    // while the fetch was suspended, and alive is checked before anything of the engine is
    // touched.
    std::optional<UpdaterError> failure;
    try {
      document = co_await transport_.fetch(feed, AppcastFeed::maximumFeedSize);
    } catch (const TransportError& error) {
      failure.emplace(error.what());
    }
    if (alive.expired()) {
      co_return;
    }
    if (failure) {
      throw *failure;
    }
    try {
      // Parse and selection errors become UpdaterError so that the one handler below logs them and
      // ends the cycle.
      found = selectUpdateOffer(
          AppcastFeed::parse(document),
          {setup_.runningBuild, allowed, services_.defaults->string(skippedVersionKey), kind});
    } catch (const AppcastError& error) {
      throw UpdaterError(std::string("the update feed is refused: ") + error.what());
    }
    if (found) {
      // The key is resolved only for a found item, so a missing or disagreeing key fails the check
      // before the delegate is asked.
      key = signingKeyFor(feed);
    }
  } catch (const UpdaterError& error) {
    logger_.error("checkFailed kind=" + describe(kind) + " reason=" + error.what());
    finishCycle(kind, error);
    co_return;
  }
  if (!found) {
    logger_.info("checkFinished kind=" + describe(kind) + " update=none");
    finishCycle(kind, std::nullopt);
    co_return;
  }
  if (const std::optional<UpdaterError> refusal = delegate_.mayProceed(found->item, kind)) {
    logger_.notice("updateNotOffered build=" + found->item.versionText + " reason=" + refusal->what());
    finishCycle(kind, refusal);
    co_return;
  }
  logger_.info("updateFound kind=" + describe(kind) + " build=" + found->item.versionText);
  // Staging, archive and staged stay empty until install downloads the update.
  attempt_ = Attempt{kind, std::move(*found), std::move(key), std::nullopt, UniqueFd(), false};
  state_ = State::offered;
  offer();
}

void StandardUpdater::offer() {
  const AppcastRelease& release = attempt_->release;
  // The callback drops a choice that arrives after the engine has been destroyed.
  services_.windows->showUpdateAvailable(
      {release.item.displayVersionText, setup_.runningVersion, release.releaseNotes},
      [this, alive = std::weak_ptr<bool>(alive_)](UpdateChoice choice) {
        if (!alive.expired()) {
          choose(choice);
        }
      });
}

UpdateStage StandardUpdater::stage() const {
  if (state_ == State::installing || state_ == State::installed) {
    return UpdateStage::installing;
  }
  // An attempt counts as downloaded only once prepare has finished and install has set staged.
  return attempt_ && attempt_->staged ? UpdateStage::downloaded : UpdateStage::notDownloaded;
}

void StandardUpdater::choose(UpdateChoice choice) {
  if (!attempt_ || (state_ != State::offered && state_ != State::readyToInstall)) {
    return;
  }
  // These are copied because discardAttempt clears attempt_ before finishCycle needs the kind.
  const AppcastItem item = attempt_->release.item;
  const UpdateCheckKind kind = attempt_->kind;
  delegate_.userMadeChoice(choice, item, stage());
  if (choice == UpdateChoice::install) {
    install();
    return;
  }
  if (choice == UpdateChoice::skip) {
    try {
      services_.defaults->set(skippedVersionKey, item.versionText);
    } catch (const DefaultsError& error) {
      logger_.error(std::string("skippedVersionNotSaved reason=") + error.what());
    }
  }
  logger_.info(std::string("updateDeclined build=") + item.versionText +
               (choice == UpdateChoice::skip ? " choice=skip" : " choice=later"));
  services_.windows->close();
  discardAttempt();
  finishCycle(kind, std::nullopt);
}

QCoro::Task<void> StandardUpdater::install() {
  const std::weak_ptr<bool> alive = alive_;
  // An attempt already staged, after a refused relaunch, goes straight to the relaunch question
  // without a second download.
  if (!attempt_->staged) {
    state_ = State::downloading;
    services_.windows->showInstalling(attempt_->release.item.displayVersionText);
    try {
      co_await prepare();
    } catch (const std::exception& error) {
      if (!alive.expired()) {
        abortAttempt(error.what());
      }
      co_return;
    }
    if (alive.expired()) {
      co_return;
    }
    attempt_->staged = true;
  }
  const AppcastItem item = attempt_->release.item;
  if (!delegate_.mayRelaunch()) {
    // The application is not ready (its display is being put back): the update stays ready and the
    // user tries again from the window.
    logger_.notice("relaunchRefused build=" + item.versionText);
    state_ = State::readyToInstall;
    offer();
    co_return;
  }
  // resume acts only while the update is still postponed, so after an install at quit or a discard
  // it does nothing.
  const bool postpone = delegate_.postponeRelaunch(item, [this, alive] {
    if (!alive.expired() && state_ == State::postponed) {
      installNow();
    }
  });
  if (postpone) {
    logger_.notice("relaunchPostponed build=" + item.versionText);
    state_ = State::postponed;
    services_.windows->close();
    const bool delegateInstalls = delegate_.willInstallOnQuit(item, [this, alive] {
      if (!alive.expired() && state_ == State::postponed) {
        installNow();
      }
    });
    // True from the delegate means it calls installNow itself, so the quit path must not install
    // as well.
    installOnQuit_ = !delegateInstalls;
    // finishCycle leaves a postponed state in place, so no further check is scheduled while the
    // update waits.
    finishCycle(attempt_->kind, std::nullopt);
    co_return;
  }
  installNow();
}

QCoro::Task<void> StandardUpdater::prepare() {
  Attempt& attempt = *attempt_;
  attempt.staging = UpdateStaging::create(setup_.applicationFolder);
  attempt.archive = attempt.staging->createArchiveFile();
  const std::weak_ptr<bool> alive = alive_;
  try {
    // The download must end with exactly the enclosure's length in bytes, or the transport throws.
    co_await transport_.download(attempt.release.enclosure.url, attempt.release.enclosure.length,
                                 attempt.archive.get());
  } catch (const TransportError& error) {
    throw UpdaterError(error.what());
  }
  if (alive.expired()) {
    // Returning without an error leaves install to notice that the engine is gone.
    co_return;
  }
  // The same open file is verified and then unpacked: what was checked is what is unpacked.
  services_.archiveTools->verifyFile(attempt.archive.get(), attempt.publicKey,
                                     attempt.release.enclosure.edSignature);
  attempt.staging->unpack(*services_.archiveTools, attempt.archive.get(), setup_.applicationIdentifier,
                          attempt.release.item.versionText, setup_.archiveLimits);
  logger_.info("updateReady build=" + attempt.release.item.versionText);
}

void StandardUpdater::installNow() {
  const AppcastItem item = attempt_->release.item;
  const UpdateCheckKind kind = attempt_->kind;
  // A postponed cycle was already finished in install and is not finished a second time.
  const bool fromPostponed = state_ == State::postponed;
  state_ = State::installing;
  services_.windows->showInstalling(item.displayVersionText);
  delegate_.willInstall(item);
  try {
    // A failed exchange goes through abortAttempt, which closes the window, removes the staging
    // folder and tells the delegate.
    attempt_->staging->exchange();
  } catch (const UpdateError& error) {
    abortAttempt(error.what());
    return;
  }
  logger_.notice("updateInstalled build=" + item.versionText);
  state_ = State::installed;
  installOnQuit_ = false;
  // The relaunch itself is arranged in applicationWillQuit, when the requested quit arrives.
  relaunchOnQuit_ = true;
  if (!fromPostponed) {
    finishCycle(kind, std::nullopt);
  }
  services_.quitApplication();
}

void StandardUpdater::applicationWillQuit() {
  // An install at quit never relaunches and returns whether it succeeds or not.
  if (installOnQuit_ && state_ == State::postponed && attempt_) {
    installOnQuit_ = false;
    const AppcastItem item = attempt_->release.item;
    delegate_.willInstall(item);
    try {
      attempt_->staging->exchange();
      logger_.notice("updateInstalledOnQuit build=" + item.versionText);
      state_ = State::installed;
    } catch (const UpdateError& error) {
      logger_.error(std::string("updateRefused reason=") + error.what());
      discardAttempt();
    }
    // The next start of the application removes the previous one.
    return;
  }
  if (!relaunchOnQuit_) {
    return;
  }
  // Cleared first, so a second quit notice cannot arrange a second relaunch.
  relaunchOnQuit_ = false;
  const std::filesystem::path program =
      setup_.applicationFolder / "Contents" / "MacOS" / setup_.executableName;
  try {
    // A failed relaunch is only logged and the quit goes on.
    services_.relaunchAfterExit(program, setup_.arguments);
    logger_.notice("relaunchArranged program=" + program.string());
  } catch (const std::exception& error) {
    logger_.error(std::string("relaunchFailed reason=") + error.what());
  }
}

void StandardUpdater::abortAttempt(const std::string& reason) {
  const UpdaterError error(reason);
  logger_.error(std::string("updateRefused reason=") + reason);
  // The kind is read before discardAttempt clears the attempt, and falls back to userInitiated
  // when there is none.
  const UpdateCheckKind kind = attempt_ ? attempt_->kind : UpdateCheckKind::userInitiated;
  services_.windows->close();
  discardAttempt();
  delegate_.attemptAborted(error);
  finishCycle(kind, error);
}

void StandardUpdater::discardAttempt() {
  if (attempt_ && attempt_->staging) {
    // The archive's descriptor is closed before its folder is removed.
    attempt_->archive.reset();
    try {
      attempt_->staging->remove();
    } catch (const SafeFileError& error) {
      logger_.error(std::string("stagingNotRemoved reason=") + error.what());
    }
  }
  attempt_.reset();
  installOnQuit_ = false;
}

void StandardUpdater::finishCycle(UpdateCheckKind kind, const std::optional<UpdaterError>& error) {
  // An installed or postponed update keeps its state, so the idle check below schedules nothing
  // while it waits for the quit.
  if (state_ != State::installed && state_ != State::postponed) {
    state_ = State::idle;
  }
  delegate_.cycleFinished(kind, error);
  if (state_ == State::idle) {
    scheduleNextCheck();
  }
}

}  // namespace korvanite::platform
