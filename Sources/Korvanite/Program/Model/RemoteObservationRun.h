// One run of remote observation: its generation, the connection monitor that serves only this run, the
// worker queue its polls run on, and the stop that ends it. The model ends a run exactly when it moves
// on to the next generation (stop, restart, sleep, quit) and before it goes away, so a polling loop that
// finds its run ended drops what it holds and touches nothing of the model again. A poll still running
// on the worker sees the same stop at its next check.
#pragma once

#include <cstdint>
#include <memory>
#include <stop_token>
#include <utility>

#include "Platform/Dispatch/SerialQueue.h"
#include "Sources/AppServices/Remote/Monitor/RemoteConnectionMonitor.h"

namespace korvanite {

class RemoteObservationRun {
 public:
  RemoteObservationRun(std::int64_t generation, std::shared_ptr<RemoteConnectionMonitor> monitor,
                       std::shared_ptr<platform::SerialQueue> queue)
      : generation_(generation), monitor_(std::move(monitor)), queue_(std::move(queue)) {}
  RemoteObservationRun(const RemoteObservationRun&) = delete;
  RemoteObservationRun& operator=(const RemoteObservationRun&) = delete;

  std::int64_t generation() const { return generation_; }
  // Shared with the poll on the worker, which may outlive the loop.
  const std::shared_ptr<RemoteConnectionMonitor>& monitor() const { return monitor_; }
  const std::shared_ptr<platform::SerialQueue>& queue() const { return queue_; }

  // Main thread.
  void end() { stop_.request_stop(); }
  bool ended() const { return stop_.stop_requested(); }
  // For the poll and the wait between polls.
  std::stop_token stopToken() const { return stop_.get_token(); }

 private:
  std::int64_t generation_;
  std::shared_ptr<RemoteConnectionMonitor> monitor_;
  std::shared_ptr<platform::SerialQueue> queue_;
  std::stop_source stop_;
};

}  // namespace korvanite
