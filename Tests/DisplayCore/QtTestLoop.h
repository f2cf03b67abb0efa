// Running coroutines of the display control on a real Qt main loop in tests.
//
// QCoro::waitFor is not used: in QCoro 0.8 it never returns when the awaited task throws (the error is
// lost inside its helper coroutine and its event loop is never quit), and it needs a default-constructible
// result. runOnLoop passes the task's error on and works for any result type.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace korvanite::testing {

// Makes the process's QCoreApplication on first use; it stays for the life of the process.
inline void ensureCoreApplication() {
  if (QCoreApplication::instance() == nullptr) {
    static int argc = 1;
    static char name[] = "krv_tests";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
  }
}

// Gives every test of a suite the process's QCoreApplication.
class QtLoop : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (QCoreApplication::instance() == nullptr) {
      static int argc = 1;
      static char name[] = "krv_tests";
      static char* argv[] = {name, nullptr};
      application_ = new QCoreApplication(argc, argv);
    }
  }
  static void TearDownTestSuite() {
    delete application_;
    application_ = nullptr;
  }

 private:
  static inline QCoreApplication* application_ = nullptr;
};

namespace detail {

template <class T>
struct Outcome {
  std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
  std::exception_ptr error;
  bool done = false;
};

template <class T>
QCoro::Task<void> settle(QCoro::Task<T> task, Outcome<T>& outcome, QEventLoop& loop) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await task;
    } else {
      outcome.value.emplace(co_await task);
    }
  } catch (...) {
    outcome.error = std::current_exception();
  }
  outcome.done = true;
  loop.quit();
}

}  // namespace detail

// Lets the loop go quiet: twenty rounds of whatever events are posted, the ones posted meanwhile
// included.
inline void settle() {
  for (int round = 0; round < 20; ++round) {
    QCoreApplication::processEvents();
  }
}

// Runs the event loop until the steady clock has reached end: every timer due before then has fired.
inline void runLoopUntil(std::chrono::steady_clock::time_point end) {
  for (auto left = std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
       left.count() > 0;
       left = std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now())) {
    QEventLoop loop;
    QTimer::singleShot(left, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
  }
  QCoreApplication::processEvents();
}

// Runs the event loop until the task has finished; returns its result or throws its error.
template <class T>
T runOnLoop(QCoro::Task<T> task) {
  QEventLoop loop;
  detail::Outcome<T> outcome;
  QCoro::Task<void> settling = detail::settle(std::move(task), outcome, loop);
  if (!outcome.done) {
    loop.exec();
  }
  if (outcome.error) {
    std::rethrow_exception(outcome.error);
  }
  if constexpr (!std::is_void_v<T>) {
    return std::move(*outcome.value);
  }
}

}  // namespace korvanite::testing
