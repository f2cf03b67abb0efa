// One asynchronous run whose result any number of callers await. A QCoro task has room for one waiting
// caller only; the services that hand a single run of some work to every caller (the lifecycle's start
// and termination) share it through this. The run starts when the shared task is made and goes on even
// when nobody awaits it any more.
#pragma once

#include <QCoro/QCoroTask>
#include <algorithm>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace korvanite {

template <class T>
class SharedTask {
 public:
  SharedTask() = default;

  // Starts awaiting work at once (until its first suspension) and keeps its result for every caller.
  static SharedTask start(QCoro::Task<T> work) {
    SharedTask shared;
    shared.state_ = std::make_shared<State>();
    run(std::move(work), shared.state_);  // detached: its frame ends when the work has ended
    return shared;
  }

  bool isValid() const { return state_ != nullptr; }
  bool isDone() const { return state_ && state_->done; }
  // Whether both name the same run.
  bool isSameRun(const SharedTask& other) const { return state_ == other.state_; }

  // Awaits the run; the work's result, or its error rethrown, for every caller.
  auto operator co_await() const { return Await(state_); }

 private:
  struct State {
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    std::vector<std::coroutine_handle<>> waiters;
  };

  // Not an aggregate on purpose: g++ 12 destroys a brace-initialised awaiter temporary twice.
  class Await {
   public:
    explicit Await(std::shared_ptr<State> state) : state_(std::move(state)) {}
    Await(Await&& other) noexcept
        : state_(std::move(other.state_)), suspended_(std::exchange(other.suspended_, nullptr)) {}
    Await& operator=(Await&&) = delete;
    // A caller whose frame is destroyed while it waits is never resumed.
    ~Await() {
      if (state_ && suspended_) {
        std::erase(state_->waiters, suspended_);
      }
    }

    bool await_ready() const noexcept { return state_->done; }
    void await_suspend(std::coroutine_handle<> handle) {
      suspended_ = handle;
      state_->waiters.push_back(handle);
    }
    T await_resume() {
      suspended_ = nullptr;
      if (state_->error) {
        std::rethrow_exception(state_->error);
      }
      return *state_->value;
    }

   private:
    std::shared_ptr<State> state_;
    std::coroutine_handle<> suspended_;
  };

  static QCoro::Task<void> run(QCoro::Task<T> work, std::shared_ptr<State> state) {
    try {
      state->value.emplace(co_await work);
    } catch (...) {
      state->error = std::current_exception();
    }
    state->done = true;
    // In the order they began to wait; each one is taken out before it runs, so a waiter that leaves
    // while another one runs is skipped.
    while (!state->waiters.empty()) {
      const std::coroutine_handle<> next = state->waiters.front();
      state->waiters.erase(state->waiters.begin());
      next.resume();
    }
  }

  std::shared_ptr<State> state_;
};

}  // namespace korvanite
