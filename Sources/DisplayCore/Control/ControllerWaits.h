// The suspensions of a controller's own coroutines, kept so that the controller can end them. Every
// wait of the controller (for a backend call, for the event stream, for a debounce, for the running
// operation to finish) is one of these; closing ends them all, calling off ends one.
//
// Closing is the controller's end: every suspended wait resumes at once with ControllerGone, which
// unwinds its coroutine without touching the controller, and endedByClosing turns it into the "nothing
// done" result where the controller hands out its public operations. A task that was awaited keeps
// running on its own, with what it needs kept alive, and its result is dropped.
#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace korvanite {

// Thrown into the suspended coroutines of a controller that is closing its waits. Not an
// std::exception, and passed on by attempt(), so no error path ever mistakes it for a failure.
struct ControllerGone {};

// Thrown into a wait that was called off.
struct WaitCancelled {};

class ControllerWaits {
 public:
  class Wait;
  template <class T>
  class TaskWait;
  class IdleWait;

  // The error of an attempt, or none; a task cannot carry a bare exception_ptr as its value.
  struct Attempt {
    std::exception_ptr error;
  };

  // context: the controller; released idle waiters resume from its events on the loop.
  explicit ControllerWaits(QObject& context) : context_(&context) {}
  ControllerWaits(const ControllerWaits&) = delete;
  ControllerWaits& operator=(const ControllerWaits&) = delete;
  ~ControllerWaits() { close(); }

  // Resumes every suspended wait with ControllerGone, also those that the unwinding itself begins;
  // from now on throwIfClosed() throws it.
  void close();
  bool isClosed() const { return closed_; }
  // A coroutine that turns back to a closing controller gets nothing done.
  void throwIfClosed() const;

  // Awaits task in a way that closing or calling off can interrupt; keepAlive lives until the task
  // has ended, even when the wait was interrupted long before.
  template <class T>
  TaskWait<T> awaitTask(QCoro::Task<T> task, std::shared_ptr<const void> keepAlive);

  // Waits until releaseIdle() is called; the waiters resume from the event loop, one after another in
  // the order they began to wait.
  IdleWait untilIdle();
  void releaseIdle();

  // Runs operation (started inside, so one that throws before handing out its task is reported the
  // same way) and returns its error, or none. ControllerGone passes through.
  static QCoro::Task<Attempt> attempt(std::function<QCoro::Task<void>()> operation);

  // The controller's public operations run their body through one of these: a closing ends the body,
  // and the caller gets fallback.
  template <class T>
  static QCoro::Task<T> endedByClosing(QCoro::Task<T> body, T fallback);
  static QCoro::Task<void> endedByClosing(QCoro::Task<void> body);

 private:
  template <class T>
  struct Outcome;
  template <class T>
  static QCoro::Task<void> relay(std::shared_ptr<const void> keepAlive, QCoro::Task<T> task,
                                 std::shared_ptr<Outcome<T>> outcome);
  void resumeReleasedIdleWaiters();

  QObject* context_;
  std::vector<Wait*> waits_;
  std::vector<IdleWait*> idleWaiters_;  // in the order they began to wait
  bool closed_ = false;
};

// One suspension. Registered with its ControllerWaits while suspended, so that closing or calling off
// can resume it with an interruption instead of its result.
class ControllerWaits::Wait {
 public:
  explicit Wait(ControllerWaits& owner) : owner_(&owner) {}
  // The compiler may move an awaiter into the coroutine frame before it suspends; a wait is never
  // moved once it is registered.
  Wait(Wait&& other) noexcept;
  Wait& operator=(Wait&&) = delete;
  virtual ~Wait() { unregister(); }

  // While the wait is suspended, slot names it (for calling off one particular wait).
  void exposeTo(Wait** slot) { exposure_ = slot; }
  // Resumes the suspended wait with WaitCancelled; nothing when it is not suspended.
  void cancel() { resumeWith(Interruption::cancelled); }

 protected:
  enum class Interruption { none, cancelled, closed };

  void resumeWith(Interruption why);
  void suspended(std::coroutine_handle<> handle);
  // At the start of await_resume: throws the interruption, if any.
  void resuming();

  // Detaches whatever would otherwise resume this wait later.
  virtual void abandon() {}
  virtual void leaveQueues() {}

  ControllerWaits* owner_;

 private:
  friend class ControllerWaits;
  void unregister();

  std::coroutine_handle<> handle_;
  Interruption interruption_ = Interruption::none;
  bool registered_ = false;
  Wait** exposure_ = nullptr;
};

// The result of an awaited task, handed from its relay to the wait.
template <class T>
struct ControllerWaits::Outcome {
  using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
  std::optional<Value> value;
  std::exception_ptr error;
  bool done = false;
  // The suspended wait; cleared when that wait was interrupted.
  std::coroutine_handle<> waiter;
};

// Waits for a task through a relay.
template <class T>
class ControllerWaits::TaskWait : public Wait {
 public:
  TaskWait(ControllerWaits& owner, std::shared_ptr<Outcome<T>> outcome)
      : Wait(owner), outcome_(std::move(outcome)) {}
  TaskWait(TaskWait&&) noexcept = default;

  bool await_ready() const noexcept { return outcome_->done; }
  void await_suspend(std::coroutine_handle<> handle) {
    outcome_->waiter = handle;
    suspended(handle);
  }
  T await_resume() {
    resuming();
    if (outcome_->error) {
      std::rethrow_exception(outcome_->error);
    }
    if constexpr (!std::is_void_v<T>) {
      return std::move(*outcome_->value);
    }
  }

 private:
  void abandon() override { outcome_->waiter = nullptr; }

  std::shared_ptr<Outcome<T>> outcome_;
};

// Waits until the owner releases its idle waiters.
class ControllerWaits::IdleWait : public Wait {
 public:
  using Wait::Wait;
  IdleWait(IdleWait&&) noexcept = default;
  ~IdleWait() override { leaveQueues(); }

  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle) {
    suspended(handle);
    owner_->idleWaiters_.push_back(this);
  }
  void await_resume() { resuming(); }

 private:
  friend class ControllerWaits;
  void leaveQueues() override;

  // Set by releaseIdle(); the wait is resumed from the event loop.
  bool released_ = false;
};

// Awaits the task on its own, keeping alive what the task needs until it has ended, and hands the
// result to the waiting coroutine unless that one was interrupted meanwhile. Runs detached: its frame
// ends itself when the task ends.
template <class T>
QCoro::Task<void> ControllerWaits::relay(std::shared_ptr<const void> keepAlive, QCoro::Task<T> task,
                                         std::shared_ptr<Outcome<T>> outcome) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await task;
      outcome->value.emplace();
    } else {
      outcome->value.emplace(co_await task);
    }
  } catch (...) {
    outcome->error = std::current_exception();
  }
  outcome->done = true;
  if (const std::coroutine_handle<> waiter = std::exchange(outcome->waiter, nullptr)) {
    waiter.resume();
  }
  keepAlive.reset();
}

template <class T>
ControllerWaits::TaskWait<T> ControllerWaits::awaitTask(QCoro::Task<T> task,
                                                        std::shared_ptr<const void> keepAlive) {
  auto outcome = std::make_shared<Outcome<T>>();
  relay<T>(std::move(keepAlive), std::move(task), outcome);
  return TaskWait<T>(*this, std::move(outcome));
}

template <class T>
QCoro::Task<T> ControllerWaits::endedByClosing(QCoro::Task<T> body, T fallback) {
  std::optional<T> result;
  try {
    result.emplace(co_await body);
  } catch (const ControllerGone&) {
  }
  co_return result ? std::move(*result) : std::move(fallback);
}

}  // namespace korvanite
