#include "Sources/DisplayCore/Control/ControllerWaits.h"

#include <QMetaObject>
#include <algorithm>

namespace korvanite {

void ControllerWaits::close() {
  closed_ = true;
  // Each interrupted coroutine unwinds at once; the ones that unwinding resumes may register new waits
  // only to have them interrupted here too.
  while (!waits_.empty()) {
    waits_.front()->resumeWith(Wait::Interruption::closed);
  }
}

void ControllerWaits::throwIfClosed() const {
  if (closed_) {
    throw ControllerGone{};
  }
}

ControllerWaits::IdleWait ControllerWaits::untilIdle() {
  return IdleWait(*this);
}

// The waiters are resumed from the event loop, after the caller (an operation that finished) has
// returned, in the order they began to wait; each decides again whether it may go on.
void ControllerWaits::releaseIdle() {
  if (idleWaiters_.empty()) {
    return;
  }
  for (IdleWait* waiter : idleWaiters_) {
    waiter->released_ = true;
  }
  QMetaObject::invokeMethod(
      context_, [this] { resumeReleasedIdleWaiters(); }, Qt::QueuedConnection);
}

void ControllerWaits::resumeReleasedIdleWaiters() {
  while (true) {
    const auto next = std::find_if(idleWaiters_.begin(), idleWaiters_.end(),
                                   [](const IdleWait* waiter) { return waiter->released_; });
    if (next == idleWaiters_.end()) {
      return;
    }
    (*next)->resumeWith(Wait::Interruption::none);  // leaves the queue before it runs on
  }
}

QCoro::Task<ControllerWaits::Attempt> ControllerWaits::attempt(std::function<QCoro::Task<void>()> operation) {
  try {
    co_await operation();
  } catch (const ControllerGone&) {
    throw;
  } catch (...) {
    co_return Attempt{std::current_exception()};
  }
  co_return Attempt{};
}

QCoro::Task<void> ControllerWaits::endedByClosing(QCoro::Task<void> body) {
  try {
    co_await body;
  } catch (const ControllerGone&) {
  }
}

// --- One wait ------------------------------------------------------------------------------------------

ControllerWaits::Wait::Wait(Wait&& other) noexcept : owner_(other.owner_), exposure_(other.exposure_) {
  Q_ASSERT(!other.registered_);
}

void ControllerWaits::Wait::resumeWith(Interruption why) {
  const std::coroutine_handle<> handle = std::exchange(handle_, nullptr);
  if (!handle) {
    return;
  }
  unregister();
  interruption_ = why;
  abandon();
  handle.resume();
}

void ControllerWaits::Wait::suspended(std::coroutine_handle<> handle) {
  handle_ = handle;
  owner_->waits_.push_back(this);
  registered_ = true;
  if (exposure_ != nullptr) {
    *exposure_ = this;
  }
}

void ControllerWaits::Wait::resuming() {
  handle_ = nullptr;
  unregister();
  if (interruption_ == Interruption::closed) {
    throw ControllerGone{};
  }
  if (interruption_ == Interruption::cancelled) {
    throw WaitCancelled{};
  }
}

void ControllerWaits::Wait::unregister() {
  if (registered_) {
    registered_ = false;
    auto& waits = owner_->waits_;
    waits.erase(std::remove(waits.begin(), waits.end(), this), waits.end());
    leaveQueues();
  }
  if (exposure_ != nullptr && *exposure_ == this) {
    *exposure_ = nullptr;
  }
}

void ControllerWaits::IdleWait::leaveQueues() {
  auto& queue = owner_->idleWaiters_;
  queue.erase(std::remove(queue.begin(), queue.end(), this), queue.end());
}

}  // namespace korvanite
