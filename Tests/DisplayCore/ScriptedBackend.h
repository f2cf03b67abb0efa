// A display backend for driving the display controller in tests: every operation is recorded with its
// arguments and then waits until the test answers it (with a status, nothing, or an error), so a test
// decides exactly when each backend call ends and can act while it is in flight.
#pragma once

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Foundation/UUID.h"
#include "Sources/DisplayCore/Control/DisplayBackend.h"
#include "Sources/DisplayCore/Control/DisplayBackendFailure.h"

namespace korvanite::testing {

inline std::string describe(const DisplayMode& mode) {
  return std::to_string(mode.width()) + "x" + std::to_string(mode.height());
}

class ScriptedBackend : public DisplayBackend {
 public:
  static constexpr std::uint32_t kDisplayID = 7;
  static constexpr std::uint32_t kTargetID = 2;

  ~ScriptedBackend() override { abandonOpenCalls(); }

  // Ends every open call with an error: a call nobody answers keeps its coroutine suspended for ever.
  void abandonOpenCalls() {
    while (!open_.empty()) {
      open(std::make_exception_ptr(std::runtime_error("backend call abandoned")), std::nullopt);
    }
  }

  EventChannel<BackendEvent>& events() override { return events_; }

  // Answered at once: the classification is no decision the tests need to time.
  QCoro::Task<DisplayFailure> failure(std::exception_ptr error) override {
    ++failureCalls;
    co_return classify ? classify(error) : defaultFailure(error);
  }

  QCoro::Task<void> initialize() override { co_await call("initialize"); }
  QCoro::Task<MirrorStatus> activate(DisplayConfiguration configuration) override {
    auto gate =
        record("activate " + configuration.geometryID() + " " + describe(configuration.selectedMode()));
    gate->configuration = configuration;
    co_return required(co_await Await(gate));
  }
  QCoro::Task<MirrorStatus> select(DisplayMode mode) override {
    auto gate = record("select " + describe(mode));
    gate->mode = mode;
    co_return required(co_await Await(gate));
  }
  QCoro::Task<std::optional<MirrorStatus>> reconcile() override { co_return co_await call("reconcile"); }
  QCoro::Task<void> stop() override { co_await call("stop"); }
  QCoro::Task<void> recover() override { co_await call("recover"); }
  QCoro::Task<void> removeOwnedDisplay() override { co_await call("removeOwnedDisplay"); }
  QCoro::Task<void> prepareToTerminate() override { co_await call("prepareToTerminate"); }

  // The calls made since the last look, oldest first.
  std::vector<std::string> takeCalls() { return std::exchange(calls_, {}); }
  std::size_t openCalls() const { return open_.size(); }
  // The name (first word) of the oldest open call.
  std::string oldestOpenCall() const {
    return open_.empty() ? std::string()
                         : open_.front()->description.substr(0, open_.front()->description.find(' '));
  }

  // Answer the oldest open call, which must be the one named (its first word).
  void succeed(std::string_view name) { answer(name, std::nullopt); }
  void answer(std::string_view name, std::optional<MirrorStatus> status) {
    if (expectOldest(name)) {
      open(nullptr, std::move(status));
    }
  }
  void fail(std::string_view name, std::exception_ptr error) {
    if (expectOldest(name)) {
      open(std::move(error), std::nullopt);
    }
  }
  // The status that matches the call exactly: an activation of the requested configuration (a new
  // session), a mode change of the running configuration, or the running display unchanged. alter
  // spoils it on purpose.
  void answerVerified(std::string_view name, const std::function<void(MirrorStatus&)>& alter = {}) {
    if (!expectOldest(name)) {
      return;
    }
    const auto& gate = open_.front();
    if (gate->configuration) {
      running_ = gate->configuration;
      session = platform::UUID::random();
      mode_ = running_->selectedMode();
    } else if (gate->mode) {
      mode_ = *gate->mode;
    }
    if (!running_) {
      ADD_FAILURE() << "no display is running to describe";
      open(std::make_exception_ptr(std::runtime_error("no display")), std::nullopt);
      return;
    }
    MirrorStatus status(kDisplayID, running_->geometryID(), *mode_, {kTargetID}, session);
    if (alter) {
      alter(status);
    }
    open(nullptr, status);
  }

  // The session of the last verified activation.
  platform::UUID session;
  // Replaces the interface's default classification when set.
  std::function<DisplayFailure(const std::exception_ptr&)> classify;
  int failureCalls = 0;

 private:
  struct Gate {
    std::string description;
    std::optional<DisplayConfiguration> configuration;
    std::optional<DisplayMode> mode;
    bool opened = false;
    std::exception_ptr error;
    std::optional<MirrorStatus> status;
    std::coroutine_handle<> waiter;
  };

  // Not an aggregate on purpose: g++ 12 destroys a brace-initialised awaiter temporary twice.
  struct Await {
    explicit Await(std::shared_ptr<Gate> opened) : gate(std::move(opened)) {}
    std::shared_ptr<Gate> gate;
    bool await_ready() const noexcept { return gate->opened; }
    void await_suspend(std::coroutine_handle<> handle) { gate->waiter = handle; }
    std::optional<MirrorStatus> await_resume() {
      if (gate->error) {
        std::rethrow_exception(gate->error);
      }
      return gate->status;
    }
  };

  std::shared_ptr<Gate> record(std::string description) {
    calls_.push_back(description);
    auto gate = std::make_shared<Gate>();
    gate->description = std::move(description);
    open_.push_back(gate);
    return gate;
  }
  Await call(std::string description) { return Await(record(std::move(description))); }

  static MirrorStatus required(std::optional<MirrorStatus> status) {
    if (!status) {
      throw std::logic_error("the test answered a display operation without a status");
    }
    return std::move(*status);
  }

  bool expectOldest(std::string_view name) {
    if (open_.empty()) {
      ADD_FAILURE() << "no open backend call to answer, expected " << name;
      return false;
    }
    const std::string& oldest = open_.front()->description;
    if (oldest.substr(0, oldest.find(' ')) != name) {
      ADD_FAILURE() << "the oldest open backend call is \"" << oldest << "\", not " << name;
      return false;
    }
    return true;
  }

  // Opens the oldest gate; its caller runs on at once.
  void open(std::exception_ptr error, std::optional<MirrorStatus> status) {
    const std::shared_ptr<Gate> gate = open_.front();
    open_.pop_front();
    gate->opened = true;
    gate->error = std::move(error);
    gate->status = std::move(status);
    if (const auto waiter = std::exchange(gate->waiter, nullptr)) {
      waiter.resume();
    }
  }

  EventChannel<BackendEvent> events_;
  std::vector<std::string> calls_;
  std::deque<std::shared_ptr<Gate>> open_;
  std::optional<DisplayConfiguration> running_;
  std::optional<DisplayMode> mode_;
};

// An error a backend throws, carrying its classification and, optionally, the status still verified.
inline std::exception_ptr backendFailure(DisplayFailureReason reason, DisplayFailureDisposition disposition,
                                         std::optional<MirrorStatus> verifiedStatus = std::nullopt) {
  return std::make_exception_ptr(DisplayBackendFailure(
      "Der Vorgang ist fehlgeschlagen.", std::move(verifiedStatus), DisplayFailure{reason, disposition}));
}

}  // namespace korvanite::testing
