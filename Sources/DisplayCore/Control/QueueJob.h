// Lets a coroutine on the Qt main thread await one job on a serial queue: `co_await onQueue(queue, body)`
// submits body as one job, suspends the caller while the job runs on the queue's thread and resumes it
// from the main loop with the job's result, or rethrows the job's exception there.
//
// The caller is always resumed once its job has run, whatever became of the object that submitted the
// job: a job keeps alive what it needs, so no awaiting coroutine is left suspended for ever. A coroutine
// frame destroyed while it waits is never resumed afterwards.
#pragma once

#include <QCoreApplication>
#include <QThread>
#include <coroutine>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "Platform/Dispatch/SerialQueue.h"
#include "Sources/DisplayCore/Control/MainLoopHandOff.h"

namespace korvanite {

template <class Body>
class QueueJob {
 public:
  using Result = std::invoke_result_t<Body&>;

  QueueJob(std::shared_ptr<platform::SerialQueue> queue, Body body)
      : queue_(std::move(queue)), body_(std::move(body)), state_(std::make_shared<State>()) {}
  QueueJob(QueueJob&& other) noexcept
      : queue_(std::move(other.queue_)),
        body_(std::move(other.body_)),
        state_(std::move(other.state_)),
        suspended_(std::exchange(other.suspended_, nullptr)) {}
  QueueJob& operator=(QueueJob&&) = delete;
  QueueJob(const QueueJob&) = delete;
  QueueJob& operator=(const QueueJob&) = delete;

  ~QueueJob() {
    // A frame that goes away while its job runs must not be resumed by the job's completion.
    if (state_ && suspended_) {
      std::lock_guard lock(state_->mutex);
      if (state_->waiter == suspended_) {
        state_->waiter = nullptr;
      }
    }
  }

  bool await_ready() const noexcept { return false; }

  void await_suspend(std::coroutine_handle<> handle) {
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr || QThread::currentThread() != application->thread()) {
      throw std::logic_error("a queue job is awaited on the main thread of a running Qt application");
    }
    if (!body_) {
      throw std::logic_error("a queue job is awaited once");
    }
    MainLoopHandOff::attach();
    {
      std::lock_guard lock(state_->mutex);
      state_->waiter = handle;
    }
    suspended_ = handle;
    queue_->async([state = state_, body = std::move(*body_)]() mutable {
      run(*state, body);
      // The caller resumes from the main loop, never on the queue's thread.
      MainLoopHandOff::post([state = std::move(state)] { state->resume(); });
    });
    body_.reset();
  }

  Result await_resume() {
    suspended_ = nullptr;
    // The outcome is taken out of the shared state, so nothing of it is released on the queue's thread
    // (which may hold the last reference to the state).
    std::exception_ptr error;
    std::optional<Stored> value;
    {
      std::lock_guard lock(state_->mutex);
      error = std::exchange(state_->error, nullptr);
      value.swap(state_->value);
    }
    if (error) {
      std::rethrow_exception(error);
    }
    if constexpr (!std::is_void_v<Result>) {
      return std::move(*value);
    }
  }

 private:
  using Stored = std::conditional_t<std::is_void_v<Result>, bool, Result>;

  struct State {
    std::mutex mutex;
    std::coroutine_handle<> waiter;
    std::optional<Stored> value;
    std::exception_ptr error;

    void resume() {
      std::coroutine_handle<> handle;
      {
        std::lock_guard lock(mutex);
        handle = std::exchange(waiter, nullptr);
      }
      if (handle) {
        handle.resume();
      }
    }
  };

  static void run(State& state, Body& body) {
    try {
      if constexpr (std::is_void_v<Result>) {
        body();
        std::lock_guard lock(state.mutex);
        state.value.emplace(true);
      } else {
        Result result = body();
        std::lock_guard lock(state.mutex);
        state.value.emplace(std::move(result));
      }
    } catch (...) {
      std::lock_guard lock(state.mutex);
      state.error = std::current_exception();
    }
  }

  std::shared_ptr<platform::SerialQueue> queue_;
  std::optional<Body> body_;
  std::shared_ptr<State> state_;
  std::coroutine_handle<> suspended_;
};

// Awaitable: runs body as one job on queue and resumes the awaiting coroutine on the main loop.
template <class Body>
QueueJob<std::decay_t<Body>> onQueue(std::shared_ptr<platform::SerialQueue> queue, Body&& body) {
  return QueueJob<std::decay_t<Body>>(std::move(queue), std::forward<Body>(body));
}

}  // namespace korvanite
