#include "Platform/Dispatch/SerialQueue.h"

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <mutex>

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

constexpr std::size_t threadNameLimit = 15;

// The last 15 bytes of the label, starting on a whole character.
std::string threadName(const std::string& label) {
  if (label.size() <= threadNameLimit) {
    return label;
  }
  std::size_t start = label.size() - threadNameLimit;
  while (start < label.size() && (static_cast<unsigned char>(label[start]) & 0xC0) == 0x80) {
    ++start;
  }
  return label.substr(start);
}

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
  ::pthread_setname_np(::pthread_self(), threadName(state->label).c_str());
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
