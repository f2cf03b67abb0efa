// An unbounded, ordered channel from any thread to the Qt main loop. Producers never block and nothing
// they send is dropped while the channel is open; the one consumer awaits the next value in a coroutine
// on the main thread and receives the values in the order they were sent. After finish() the consumer
// receives what is still buffered, then nothing.
#pragma once

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QThread>
#include <coroutine>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>

#include "Sources/DisplayCore/Control/MainLoopHandOff.h"

namespace korvanite {

template <class T>
class EventChannel {
 public:
  EventChannel() = default;
  EventChannel(const EventChannel&) = delete;
  EventChannel& operator=(const EventChannel&) = delete;
  // A consumer still waiting is woken and receives nothing.
  ~EventChannel() { finish(); }

  // Any thread. Returns false, and drops the value, once the channel is finished.
  bool send(T value) {
    bool mustWake = false;
    {
      std::lock_guard lock(state_->mutex);
      if (state_->finished) {
        return false;
      }
      state_->buffer.push_back(std::move(value));
      mustWake = state_->claimWake();
    }
    if (mustWake) {
      postWake(state_);
    }
    return true;
  }

  // Any thread. Ends the stream after the values already sent.
  void finish() {
    bool mustWake = false;
    {
      std::lock_guard lock(state_->mutex);
      if (state_->finished) {
        return;
      }
      state_->finished = true;
      mustWake = state_->claimWake();
    }
    if (mustWake) {
      postWake(state_);
    }
  }

  // Main thread, one consumer at a time: the next value, or nothing once the channel is finished and
  // empty. Completes at once when a value is buffered; otherwise it resumes from the Qt event loop.
  QCoro::Task<std::optional<T>> receive() {
    const std::shared_ptr<State> state = state_;
    co_return co_await Next{state};
  }

 private:
  struct State {
    std::mutex mutex;
    std::deque<T> buffer;
    bool finished = false;
    std::coroutine_handle<> waiter;
    bool wakePosted = false;

    // Under the mutex: whether the caller must post a wake-up for the waiting consumer.
    bool claimWake() {
      if (!waiter || wakePosted) {
        return false;
      }
      wakePosted = true;
      return true;
    }

    // On the main loop. The consumer is looked up only now, so a consumer that went away in between
    // is never resumed.
    void wake() {
      std::coroutine_handle<> handle;
      {
        std::lock_guard lock(mutex);
        wakePosted = false;
        handle = std::exchange(waiter, nullptr);
      }
      if (handle) {
        handle.resume();
      }
    }
  };

  // Resumes the consumer from the main loop, never from the producer's stack: the producer may be
  // another thread, and even on the main thread the consumer must not run inside send().
  static void postWake(const std::shared_ptr<State>& state) {
    MainLoopHandOff::post([state] { state->wake(); });
  }

  struct Next {
    std::shared_ptr<State> state;
    std::coroutine_handle<> suspended;

    Next(std::shared_ptr<State> channelState) : state(std::move(channelState)) {}
    Next(Next&& other) noexcept
        : state(std::move(other.state)), suspended(std::exchange(other.suspended, nullptr)) {}
    Next& operator=(Next&&) = delete;
    ~Next() {
      // A consumer destroyed while waiting must not be resumed later.
      if (state && suspended) {
        std::lock_guard lock(state->mutex);
        if (state->waiter == suspended) {
          state->waiter = nullptr;
        }
      }
    }

    bool await_ready() {
      std::lock_guard lock(state->mutex);
      return !state->buffer.empty() || state->finished;
    }

    bool await_suspend(std::coroutine_handle<> handle) {
      QCoreApplication* application = QCoreApplication::instance();
      if (application == nullptr || QThread::currentThread() != application->thread()) {
        throw std::logic_error("an event channel is read on the main thread of a running Qt application");
      }
      MainLoopHandOff::attach();
      std::lock_guard lock(state->mutex);
      if (!state->buffer.empty() || state->finished) {
        return false;  // a value arrived since await_ready
      }
      if (state->waiter) {
        throw std::logic_error("an event channel has one consumer at a time");
      }
      state->waiter = handle;
      suspended = handle;
      return true;
    }

    std::optional<T> await_resume() {
      std::lock_guard lock(state->mutex);
      suspended = nullptr;
      if (state->buffer.empty()) {
        return std::nullopt;
      }
      std::optional<T> value(std::move(state->buffer.front()));
      state->buffer.pop_front();
      return value;
    }
  };

  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace korvanite
