// Virtual time for the waits of the display control: sleeps end only when the test advances the clock,
// in the order of their deadlines, so a test states exactly when each wait is over.
#pragma once

#include <QCoro/QCoroTask>
#include <algorithm>
#include <chrono>
#include <coroutine>
#include <memory>
#include <stdexcept>
#include <vector>

namespace korvanite::testing {

class VirtualClock {
 public:
  using Duration = std::chrono::milliseconds;

  VirtualClock() = default;
  VirtualClock(const VirtualClock&) = delete;
  VirtualClock& operator=(const VirtualClock&) = delete;
  ~VirtualClock() { cancelAll(); }

  QCoro::Task<void> sleep(Duration duration) {
    ++started_;
    auto sleeper = std::make_shared<Sleeper>();
    sleeper->deadline = now_ + duration;
    sleepers_.push_back(sleeper);
    co_await Await(sleeper);
  }

  // Moves time forward, ending every sleep whose deadline is reached, earliest first.
  void advance(Duration by) {
    const Duration target = now_ + by;
    while (true) {
      auto next = std::min_element(sleepers_.begin(), sleepers_.end(),
                                   [](const auto& a, const auto& b) { return a->deadline < b->deadline; });
      if (next == sleepers_.end() || (*next)->deadline > target) {
        break;
      }
      const auto sleeper = *next;
      sleepers_.erase(next);
      now_ = sleeper->deadline;
      wake(*sleeper, false);
    }
    now_ = target;
  }

  // Ends every sleep with an error, as a cancelled sleep ends.
  void cancelAll() {
    while (!sleepers_.empty()) {
      const auto sleeper = sleepers_.front();
      sleepers_.erase(sleepers_.begin());
      wake(*sleeper, true);
    }
  }

  Duration now() const { return now_; }
  int sleepsStarted() const { return started_; }
  std::size_t sleeping() const { return sleepers_.size(); }

 private:
  struct Sleeper {
    Duration deadline{};
    bool done = false;
    bool cancelled = false;
    std::coroutine_handle<> waiter;
  };

  // Not an aggregate on purpose: g++ 12 destroys a brace-initialised awaiter temporary twice.
  struct Await {
    explicit Await(std::shared_ptr<Sleeper> waiting) : sleeper(std::move(waiting)) {}
    std::shared_ptr<Sleeper> sleeper;
    bool await_ready() const noexcept { return sleeper->done; }
    void await_suspend(std::coroutine_handle<> handle) { sleeper->waiter = handle; }
    void await_resume() const {
      if (sleeper->cancelled) {
        throw std::runtime_error("sleep cancelled");
      }
    }
  };

  static void wake(Sleeper& sleeper, bool cancelled) {
    sleeper.done = true;
    sleeper.cancelled = cancelled;
    if (const auto waiter = std::exchange(sleeper.waiter, nullptr)) {
      waiter.resume();
    }
  }

  Duration now_{0};
  int started_ = 0;
  std::vector<std::shared_ptr<Sleeper>> sleepers_;
};

}  // namespace korvanite::testing
