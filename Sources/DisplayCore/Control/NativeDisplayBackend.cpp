// The backend object on the main thread: each operation is one job on the backend's queue, awaited by
// the caller and resumed on the main loop. The failure mapping and the end of the backend's life.
#include "Sources/DisplayCore/Control/NativeDisplayBackend.h"

#include <array>
#include <string>
#include <utility>

#include "Platform/Bundle/ApplicationIdentity.h"
#include "Sources/DisplayCore/Control/DisplayBackendFailure.h"
#include "Sources/DisplayCore/Control/NativeBackendCore.h"
#include "Sources/DisplayCore/Control/QueueJob.h"
#include "Sources/DisplayCore/Journal/RecoveryError.h"
#include "Sources/DisplayCore/Transport/HostTransport.h"

namespace korvanite {

namespace {

constexpr std::array<std::pair<BackendStep, std::string_view>, 11> stepNames{{
    {BackendStep::firstCensus, "firstCensus"},
    {BackendStep::prepareReply, "prepareReply"},
    {BackendStep::journalSaved, "journalSaved"},
    {BackendStep::secondCensus, "secondCensus"},
    {BackendStep::commitReply, "commitReply"},
    {BackendStep::helperStopped, "helperStopped"},
    {BackendStep::displayRemoved, "displayRemoved"},
    {BackendStep::restoreRecorded, "restoreRecorded"},
    {BackendStep::restoreFinished, "restoreFinished"},
    {BackendStep::verifyRecorded, "verifyRecorded"},
    {BackendStep::verifyFinished, "verifyFinished"},
}};

}  // namespace

std::string_view backendStepName(BackendStep step) {
  for (const auto& [value, name] : stepNames) {
    if (value == step) {
      return name;
    }
  }
  return {};
}

std::optional<BackendStep> backendStepNamed(std::string_view name) {
  for (const auto& [value, text] : stepNames) {
    if (text == name) {
      return value;
    }
  }
  return std::nullopt;
}

NativeDisplayBackend::NativeDisplayBackend(std::optional<std::filesystem::path> helperURL,
                                           bool testFixturesOnly, std::filesystem::path recoveryDirectory)
    : NativeDisplayBackend(std::move(helperURL), testFixturesOnly, std::move(recoveryDirectory), Hooks{}) {}

NativeDisplayBackend::NativeDisplayBackend(std::optional<std::filesystem::path> helperURL,
                                           bool testFixturesOnly, std::filesystem::path recoveryDirectory,
                                           Hooks hooks)
    : core_(std::make_shared<NativeBackendCore>(
          helperURL ? std::move(*helperURL) : HostTransport::defaultHelperURL(), testFixturesOnly,
          std::move(recoveryDirectory), std::move(hooks))) {}

NativeDisplayBackend::~NativeDisplayBackend() {
  // Events already sent still reach the reader; then the stream ends.
  core_->events().finish();
  // After every job already given to the queue: the helper reads end of input, takes its display down
  // and ends; only then is the lock let go. The transport, the lock and, when this job is its last
  // owner, the queue itself are released on the queue's own thread, which is never joined from there.
  std::shared_ptr<platform::SerialQueue> queue = core_->queue();
  queue->async([core = std::move(core_)]() mutable {
    core->shutDown();
    core.reset();
  });
}

EventChannel<BackendEvent>& NativeDisplayBackend::events() {
  return core_->events();
}

// Each awaited job is a named local: g++ 12 destroys temporaries of a co_await expression twice when
// they own memory, so nothing that owns memory is made inside the expression itself.

QCoro::Task<DisplayFailure> NativeDisplayBackend::failure(std::exception_ptr error) {
  std::shared_ptr<NativeBackendCore> core = core_;
  auto job = onQueue(core->queue(), [core] { return core->hasRestorationObligation(); });
  const bool obligation = co_await std::move(job);
  co_return failure(error, obligation);
}

QCoro::Task<void> NativeDisplayBackend::initialize() {
  std::shared_ptr<NativeBackendCore> core = core_;
  auto job = onQueue(core->queue(), [core] { core->perform([&] { core->initializeOnQueue(); }); });
  co_await std::move(job);
}

QCoro::Task<MirrorStatus> NativeDisplayBackend::activate(DisplayConfiguration configuration) {
  std::shared_ptr<NativeBackendCore> core = core_;
  auto job = onQueue(core->queue(), [core, configuration = std::move(configuration)] {
    return core->perform([&] { return core->activateJob(configuration); });
  });
  MirrorStatus status = co_await std::move(job);
  co_return status;
}

QCoro::Task<MirrorStatus> NativeDisplayBackend::select(DisplayMode mode) {
  std::shared_ptr<NativeBackendCore> core = core_;
  auto job =
      onQueue(core->queue(), [core, mode] { return core->perform([&] { return core->selectJob(mode); }); });
  MirrorStatus status = co_await std::move(job);
  co_return status;
}

QCoro::Task<std::optional<MirrorStatus>> NativeDisplayBackend::reconcile() {
  std::shared_ptr<NativeBackendCore> core = core_;
  auto job = onQueue(core->queue(), [core] { return core->perform([&] { return core->reconcileJob(); }); });
  std::optional<MirrorStatus> status = co_await std::move(job);
  co_return status;
}

QCoro::Task<void> NativeDisplayBackend::stop() {
  std::shared_ptr<NativeBackendCore> core = core_;
  auto job = onQueue(core->queue(), [core] { core->perform([&] { core->stopOnQueue(); }); });
  co_await std::move(job);
}

QCoro::Task<void> NativeDisplayBackend::recover() {
  std::shared_ptr<NativeBackendCore> core = core_;
  auto job = onQueue(core->queue(), [core] { core->perform([&] { core->stopOnQueue(); }); });
  co_await std::move(job);
}

QCoro::Task<void> NativeDisplayBackend::removeOwnedDisplay() {
  std::shared_ptr<NativeBackendCore> core = core_;
  auto job = onQueue(core->queue(), [core] { core->perform([&] { core->removeOwnedDisplayJob(); }); });
  co_await std::move(job);
}

QCoro::Task<void> NativeDisplayBackend::prepareToTerminate() {
  std::shared_ptr<NativeBackendCore> core = core_;
  auto job = onQueue(core->queue(), [core] { core->perform([&] { core->prepareToTerminateJob(); }); });
  co_await std::move(job);
}

QCoro::Task<DisplayCensus> NativeDisplayBackend::probeDisplays(std::optional<std::filesystem::path> helperURL,
                                                               BackendClock::Duration timeout,
                                                               bool includePhysicalSize) {
  // A queue of its own per census, so a census never waits behind another one.
  auto queue =
      std::make_shared<platform::SerialQueue>(std::string(platform::applicationIdentifier()) + ".probe");
  auto job = onQueue(queue, [helperURL = std::move(helperURL), timeout, includePhysicalSize] {
    return HostTransport::probeDisplays(helperURL, timeout, includePhysicalSize);
  });
  DisplayCensus census = co_await std::move(job);
  co_return census;
}

DisplayFailure NativeDisplayBackend::failure(const std::exception_ptr& error, bool hasRestorationObligation) {
  const DisplayFailureDisposition disposition = hasRestorationObligation
                                                    ? DisplayFailureDisposition::restorationRequired
                                                    : DisplayFailureDisposition::retryAllowed;
  if (!error) {
    return DisplayFailure{DisplayFailureReason::operationFailed, disposition};
  }
  try {
    std::rethrow_exception(error);
  } catch (const RecoveryError& recoveryError) {
    const bool otherSession = recoveryError.errorCase() == RecoveryError::Case::liveOwner ||
                              recoveryError.errorCase() == RecoveryError::Case::locked;
    if (otherSession && !hasRestorationObligation) {
      return DisplayFailure{DisplayFailureReason::otherSession, DisplayFailureDisposition::observerMayQuit};
    }
    return DisplayFailure{DisplayFailureReason::operationFailed, disposition};
  } catch (const DisplayBackendFailure& backendFailure) {
    const DisplayFailureReason reason =
        backendFailure.failure() ? backendFailure.failure()->reason : DisplayFailureReason::operationFailed;
    return DisplayFailure{reason, disposition};
  } catch (...) {
    return DisplayFailure{DisplayFailureReason::operationFailed, disposition};
  }
}

}  // namespace korvanite
