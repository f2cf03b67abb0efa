// A serial queue: one worker thread that runs the jobs given to it one at a time, in the order they
// were given. Work that must never overlap (a helper's pipes, the native backend's state) lives on one.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

namespace korvanite::platform {

class SerialQueue {
 public:
  // One unit of work. Move-only callables are welcome, so a job can own what it finishes with.
  class Job {
   public:
    Job() = default;
    template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, Job> && std::is_invocable_r_v<void, F&>)
        Job(F&& function)
        : callable_(std::make_unique<Holder<std::decay_t<F>>>(std::forward<F>(function))) {}

    explicit operator bool() const { return callable_ != nullptr; }
    void operator()() { callable_->call(); }

   private:
    struct Callable {
      virtual ~Callable() = default;
      virtual void call() = 0;
    };
    template <class F>
    struct Holder final : Callable {
      explicit Holder(F function) : function(std::move(function)) {}
      void call() override { function(); }
      F function;
    };
    std::unique_ptr<Callable> callable_;
  };

  // Starts the worker thread. The label is kept whole; the thread's name in the system, which is
  // limited to 15 bytes, is the label's end, where a queue's role (".backend", ".input") is named.
  explicit SerialQueue(std::string label);
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  // Every job already given still runs; then the worker ends. Called from another thread, it waits for
  // that. Called from one of this queue's own jobs (its last owner let go there), it cannot wait for
  // itself: the worker finishes the remaining jobs after the current one and ends on its own.
  ~SerialQueue();

  const std::string& label() const;

  // Appends a job and returns at once. A job must not throw: an escaping exception ends the program,
  // as nobody is there to receive it.
  void async(Job job);

  // Runs a job on the queue and waits for it: its result, or its exception rethrown here. Calling it
  // from a job of the same queue would wait for itself forever, so that stops the program.
  template <class F>
  std::invoke_result_t<F&> sync(F&& function) {
    using Result = std::invoke_result_t<F&>;
    if (isCurrent()) {
      std::fputs("SerialQueue::sync called from a job of the same queue\n", stderr);
      std::abort();
    }
    std::promise<Result> promise;
    std::future<Result> future = promise.get_future();
    async([&function, promise = std::move(promise)]() mutable {
      try {
        if constexpr (std::is_void_v<Result>) {
          function();
          promise.set_value();
        } else {
          promise.set_value(function());
        }
      } catch (...) {
        promise.set_exception(std::current_exception());
      }
    });
    return future.get();
  }

  // True when called from a job of this queue.
  bool isCurrent() const;

 private:
  struct State;
  static void run(std::shared_ptr<State> state);

  std::shared_ptr<State> state_;
  std::thread worker_;
};

}  // namespace korvanite::platform
