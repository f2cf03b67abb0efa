// Shared pieces of the application-service tests that run on the Qt loop: a small catalog, recording
// when launched coroutines return, and the steps of a test over a scripted display backend.
#pragma once

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <memory>
#include <string>
#include <vector>

#include "Product/ProductCatalog.h"
#include "Tests/DisplayCore/QtTestLoop.h"
#include "Tests/DisplayCore/ScriptedBackend.h"
#include "Tests/Support/TestCatalog.h"

namespace korvanite::testing {

// "pro" (2752 x 2064) and "air" (2360 x 1640).
inline ProductCatalog serviceCatalog() {
  using testsupport::catalogGeometry;
  using testsupport::catalogModel;
  return testsupport::testCatalog(
      {catalogGeometry("g-pro", 2752, 2064), catalogGeometry("g-air", 2360, 1640)},
      {catalogModel("pro", "g-pro", {{"en", "pro"}}), catalogModel("air", "g-air", {{"en", "air"}})});
}

// What the launched coroutines returned, in the order they returned.
class Returns {
 public:
  void launch(std::string name, QCoro::Task<void> task) { track(std::move(name), std::move(task)); }
  void launch(std::string name, QCoro::Task<bool> task) { track(std::move(name), std::move(task)); }
  std::vector<std::string> take() { return std::exchange(returned_, {}); }
  int open() const { return launched_ - finished_; }

 private:
  QCoro::Task<void> track(std::string name, QCoro::Task<void> task) {
    ++launched_;
    try {
      co_await task;
      returned_.push_back(name + " → done");
    } catch (const std::exception& error) {
      returned_.push_back(name + " → threw " + error.what());
    }
    ++finished_;
  }
  QCoro::Task<void> track(std::string name, QCoro::Task<bool> task) {
    ++launched_;
    const bool result = co_await task;
    returned_.push_back(name + (result ? " → true" : " → false"));
    ++finished_;
  }

  std::vector<std::string> returned_;
  int launched_ = 0;
  int finished_ = 0;
};

// The scripted backend and what launched coroutines returned, with the two steps a test takes: launch
// an action, answer a backend call; after each the loop goes quiet.
struct ScriptedSteps {
  void launch(std::string name, QCoro::Task<void> task) {
    returns.launch(std::move(name), std::move(task));
    settle();
  }
  void launch(std::string name, QCoro::Task<bool> task) {
    returns.launch(std::move(name), std::move(task));
    settle();
  }
  void answer(const std::string& call) {
    backend->succeed(call);
    settle();
  }

  std::shared_ptr<ScriptedBackend> backend;
  Returns returns;
};

}  // namespace korvanite::testing
