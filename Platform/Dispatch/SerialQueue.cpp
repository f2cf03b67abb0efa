#include "Platform/Dispatch/SerialQueue.h"

#include <condition_variable>
#include <deque>
#include <mutex>

#include "Platform/Dispatch/ThreadName.h"

namespace korvanite::platform {

struct SerialQueue::State {
  explicit State(std::string text) : label(std::move(text)) {}

  const std::string label;
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Job> jobs;
  bool closing = false;
};

namespace {

// The queue whose worker is the calling thread; null on every other thread.
thread_local const void* currentQueueState = nullptr;

}  // namespace

SerialQueue::SerialQueue(std::string label) : state_(std::make_shared<State>(std::move(label))) {
  worker_ = std::thread(&SerialQueue::run, state_);
}

SerialQueue::~SerialQueue() {
  {
    const std::lock_guard lock(state_->mutex);
    state_->closing = true;
  }
  state_->wake.notify_all();
  if (isCurrent()) {
    // The worker holds the state itself and ends when its jobs are done.
    worker_.detach();
  } else {
    worker_.join();
  }
}

const std::string& SerialQueue::label() const {
  return state_->label;
}

void SerialQueue::async(Job job) {
  {
    const std::lock_guard lock(state_->mutex);
    state_->jobs.push_back(std::move(job));
  }
  state_->wake.notify_one();
}

bool SerialQueue::isCurrent() const {
  return currentQueueState == state_.get();
}

void SerialQueue::run(std::shared_ptr<State> state) {
  currentQueueState = state.get();
  nameCallingThread(state->label);
  while (true) {
    Job job;
    {
      std::unique_lock lock(state->mutex);
      state->wake.wait(lock, [&] { return state->closing || !state->jobs.empty(); });
      if (state->jobs.empty()) {
        break;
      }
      job = std::move(state->jobs.front());
      state->jobs.pop_front();
    }
    job();
    // The job, and whatever it owns (possibly this queue's last owner), goes here, outside the lock.
  }
  currentQueueState = nullptr;
}

}  // namespace korvanite::platform
