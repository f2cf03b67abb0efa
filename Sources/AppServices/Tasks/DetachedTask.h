// Runs a task to its end without anyone awaiting it: the actions that a click starts and whose outcome
// reaches the interface through the model's state, not through the caller.
#pragma once

#include <QCoro/QCoroTask>
#include <utility>

namespace korvanite {

inline QCoro::Task<void> runDetached(QCoro::Task<void> task) {
  co_await std::move(task);
}

}  // namespace korvanite
