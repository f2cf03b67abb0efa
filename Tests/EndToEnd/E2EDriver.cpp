// krv-e2e-driver: the application's display control in a process of its own, for the end-to-end and
// crash tests. It runs the real DisplayController over the real NativeDisplayBackend, which starts the
// real Tandrel, against the display world named by KRV_DISPLAY_WORLD.
//
//   krv-e2e-driver --world DIR --recovery DIR [--model ID --size SIZE] STEP...
//
// The catalog is the shipped product bundle's; the selection starts as --model/--size (default
// ipad-pro-13-m4, roomy). Every step writes one JSON line to standard output with the controller's
// state afterwards; events, the backend's steps and its log lines are written as they happen. Steps:
//   initialize | toggle | stop | recover | terminate | remove    the controller's operations
//   select=MODEL/SIZE                                            choose another model or size
//   screenChanged                                                a screen change, awaited to its end
//   startToggle                                                  toggle, not awaited (the next step
//                                                                runs while it does)
//   world=ARGS                                                   krv-displays ARGS (space-separated;
//                                                                {virtual} is the number of the world's
//                                                                first virtual display)
//   worldAt=STEP:ARGS                                            krv-displays ARGS at a backend step
//   killHelper                                                   SIGKILL the journal's owner process and
//                                                                wait until the controller noticed
//   killAt=STEP                                                  SIGKILL this program at a backend step
//   crash                                                        SIGKILL this program now
//   hold                                                         wait for a line on standard input
//   sleep=MS
// The program ends with status 0 after the last step, and 2 on a bad command line.
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Bundle/Bundle.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Displays/Tool/DisplaysTool.h"
#include "Platform/Json/StrictJson.h"
#include "Platform/Log/Logger.h"
#include "Product/ProductCatalog.h"
#include "Sources/DisplayCore/Control/DisplayController.h"
#include "Sources/DisplayCore/Control/DisplayPreferences.h"
#include "Sources/DisplayCore/Control/NativeDisplayBackend.h"
#include "Sources/DisplayCore/Journal/FileRecoveryJournalStore.h"

namespace {

using namespace korvanite;
using Json = platform::json::Json;

void writeLine(const Json& line) {
  std::cout << line.dump() << std::endl;
}

// The backend's log, as lines of the driver's output.
class BackendLogLines final : public platform::LogSink {
 public:
  void write(const platform::LogEntry& entry) const override { writeLine(Json{{"log", entry.message}}); }
};

Json failureJson(const std::optional<DisplayFailure>& failure) {
  if (!failure) {
    return nullptr;
  }
  return Json{{"reason", std::string(rawValue(failure->reason))},
              {"disposition", std::string(rawValue(failure->disposition))}};
}

Json eventJson(const DisplayEvent& event) {
  return std::visit(
      [](const auto& value) -> Json {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, DisplayEvent::SelectionSaved>) {
          return Json{{"kind", "selectionSaved"}, {"selection", value.selection.toJson()}};
        } else if constexpr (std::is_same_v<T, DisplayEvent::SelectionFailed>) {
          return Json{{"kind", "selectionFailed"}, {"failure", failureJson(value.failure)}};
        } else if constexpr (std::is_same_v<T, DisplayEvent::ActivationFinished>) {
          return Json{{"kind", "activationFinished"},
                      {"succeeded", value.succeeded},
                      {"failure", failureJson(value.failure)}};
        } else {
          return Json{{"kind", "restorationFinished"},
                      {"succeeded", value.succeeded},
                      {"source", std::string(rawValue(value.source))},
                      {"failure", failureJson(value.failure)}};
        }
      },
      event.value);
}

Json stateJson(const DisplayController& controller) {
  return Json{{"phase", std::string(rawValue(controller.phase()))},
              {"status", controller.status() ? controller.status()->toJson() : Json(nullptr)},
              {"failure", failureJson(controller.failure())},
              {"errorMessage", controller.errorMessage() ? Json(*controller.errorMessage()) : Json(nullptr)},
              {"busy", controller.isBusy()},
              {"canRemoveOwnedDisplay", controller.canRemoveOwnedDisplay()}};
}

// Runs the event loop until done() holds or the time is up; whether it holds.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    QEventLoop loop;
    QTimer::singleShot(10, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

template <class T>
struct Finished {
  bool done = false;
  std::optional<T> value;
};

template <class T>
QCoro::Task<void> settle(QCoro::Task<T> task, std::shared_ptr<Finished<T>> finished) {
  finished->value.emplace(co_await task);
  finished->done = true;
}

QCoro::Task<void> settleVoid(QCoro::Task<void> task, std::shared_ptr<Finished<bool>> finished) {
  co_await task;
  finished->value = true;
  finished->done = true;
}

std::shared_ptr<Finished<bool>> start(QCoro::Task<bool> task) {
  auto finished = std::make_shared<Finished<bool>>();
  settle(std::move(task), finished);
  return finished;
}

std::shared_ptr<Finished<bool>> startVoid(QCoro::Task<void> task) {
  auto finished = std::make_shared<Finished<bool>>();
  settleVoid(std::move(task), finished);
  return finished;
}

// Operations of the controller never take longer than the backend's own limits allow.
bool await(const std::shared_ptr<Finished<bool>>& finished) {
  return waitUntil([&] { return finished->done; }, std::chrono::minutes(3));
}

std::vector<std::string> words(const std::string& text) {
  std::istringstream stream(text);
  std::vector<std::string> result;
  for (std::string word; stream >> word;) {
    result.push_back(word);
  }
  return result;
}

// krv-displays with the given words; its exit status and output.
std::pair<int, std::string> runWorldTool(const std::filesystem::path& world, const std::string& text) {
  const auto run = [&](std::vector<std::string> words) {
    std::vector<std::string> arguments{"--world", world.string()};
    arguments.insert(arguments.end(), words.begin(), words.end());
    std::ostringstream out;
    std::ostringstream err;
    const int status = platform::displays::runDisplaysTool(arguments, out, err);
    return std::pair(status, out.str() + err.str());
  };
  std::vector<std::string> arguments = words(text);
  for (auto& word : arguments) {
    if (word != "{virtual}") {
      continue;
    }
    const Json shown = platform::json::parse(run({"show", "--json"}).second);
    for (const auto& display : shown["displays"]) {
      if (display["kind"] == "virtual") {
        word = std::to_string(display["id"].get<std::uint32_t>());
        break;
      }
    }
  }
  return run(arguments);
}

int usage() {
  std::cerr << "usage: krv-e2e-driver --world DIR --recovery DIR [--model ID --size SIZE] STEP...\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  std::filesystem::path world;
  std::filesystem::path recovery;
  DisplaySelection selection{"ipad-pro-13-m4", DisplaySize::roomy};
  std::vector<std::string> steps;
  for (int index = 1; index < argc; ++index) {
    const std::string argument = argv[index];
    const bool hasValue = index + 1 < argc;
    if (argument == "--world" && hasValue) {
      world = argv[++index];
    } else if (argument == "--recovery" && hasValue) {
      recovery = argv[++index];
    } else if (argument == "--model" && hasValue) {
      selection.modelID = argv[++index];
    } else if (argument == "--size" && hasValue) {
      const auto size = fromRawValue<DisplaySize>(argv[++index]);
      if (!size) {
        return usage();
      }
      selection.size = *size;
    } else {
      steps.push_back(argument);
    }
  }
  if (world.empty() || recovery.empty()) {
    return usage();
  }
  ::setenv("KRV_DISPLAY_WORLD", world.c_str(), 1);

  const auto bundle = platform::Bundle::open(std::filesystem::path(KRV_APP_DIR) / "Contents" / "Resources" /
                                             "Korvanite_ProductCore.bundle");
  if (!bundle) {
    std::cerr << "krv-e2e-driver: the product bundle is missing\n";
    return 1;
  }
  const ProductCatalog catalog = ProductCatalog::load(*bundle);
  auto defaults = platform::UserDefaults::inMemory();
  auto preferences = std::make_shared<DisplayPreferences>(*defaults, catalog);
  preferences->saveConfirmed(selection);

  // Read on the backend's queue; set only while no backend job runs.
  std::optional<BackendStep> killAt;
  std::map<BackendStep, std::string> worldAt;
  NativeDisplayBackend::Hooks hooks;
  hooks.log = std::make_shared<BackendLogLines>();
  hooks.stepObserver = [&killAt, &worldAt, &world](BackendStep step) {
    writeLine(Json{{"backendStep", std::string(backendStepName(step))}});
    if (killAt == step) {
      ::kill(::getpid(), SIGKILL);
    }
    if (const auto change = worldAt.find(step); change != worldAt.end()) {
      writeLine(Json{{"worldAt", change->second}, {"exit", runWorldTool(world, change->second).first}});
    }
  };
  auto backend = std::make_shared<NativeDisplayBackend>(
      std::filesystem::path(KRV_APP_DIR) / "Contents" / "Helpers" / "Tandrel", false, recovery, hooks);
  auto owned = std::make_unique<DisplayController>(backend, *defaults, preferences, catalog,
                                                   DisplayController::defaultDebounce(),
                                                   [](const DisplayEvent& event) {
                                                     writeLine(Json{{"event", eventJson(event)}});
                                                   });
  DisplayController& controller = *owned;

  std::shared_ptr<Finished<bool>> background;
  for (const std::string& step : steps) {
    Json line{{"step", step}};
    const auto name = step.substr(0, step.find('='));
    const auto value = step.find('=') == std::string::npos ? std::string() : step.substr(step.find('=') + 1);
    std::shared_ptr<Finished<bool>> operation;
    if (name == "initialize") {
      operation = startVoid(controller.initialize());
    } else if (name == "toggle") {
      operation = startVoid(controller.toggle());
    } else if (name == "startToggle") {
      background = startVoid(controller.toggle());
    } else if (name == "select") {
      const auto slash = value.find('/');
      const auto size = fromRawValue<DisplaySize>(value.substr(slash + 1));
      if (slash == std::string::npos || !size) {
        return usage();
      }
      operation = startVoid(controller.select(DisplaySelection{value.substr(0, slash), *size}));
    } else if (name == "stop") {
      operation = start(controller.stop());
    } else if (name == "recover") {
      operation = start(controller.recover());
    } else if (name == "terminate") {
      operation = start(controller.prepareToTerminate());
    } else if (name == "remove") {
      operation = start(controller.removeOwnedDisplay());
    } else if (name == "screenChanged") {
      const std::int64_t generation = controller.operationGeneration();
      controller.screenParametersChanged();
      line["reconciled"] =
          waitUntil([&] { return controller.operationGeneration() > generation && !controller.isBusy(); },
                    std::chrono::seconds(60));
    } else if (name == "world") {
      const auto [status, output] = runWorldTool(world, value);
      line["exit"] = status;
      line["output"] = output;
    } else if (name == "worldAt") {
      const auto colon = value.find(':');
      const auto step = backendStepNamed(value.substr(0, colon));
      if (colon == std::string::npos || !step) {
        return usage();
      }
      worldAt[*step] = value.substr(colon + 1);
    } else if (name == "killHelper") {
      const auto journal = FileRecoveryJournalStore(recovery).load();
      if (!journal || !journal->ownerProcess) {
        line["killed"] = false;
      } else {
        line["killed"] = ::kill(journal->ownerProcess->pid, SIGKILL) == 0;
        line["noticed"] = waitUntil([&] { return controller.phase() == DisplayPhase::recoveryRequired; },
                                    std::chrono::seconds(10));
      }
    } else if (name == "killAt") {
      killAt = backendStepNamed(value);
      if (!killAt) {
        return usage();
      }
    } else if (name == "crash") {
      ::kill(::getpid(), SIGKILL);
    } else if (name == "hold") {
      writeLine(Json{{"held", true}});
      auto released = std::make_shared<std::atomic<bool>>(false);
      std::thread([released] {
        std::string ignored;
        std::getline(std::cin, ignored);
        *released = true;
      }).detach();
      waitUntil([&] { return released->load(); }, std::chrono::minutes(3));
    } else if (name == "sleep") {
      const int milliseconds = std::stoi(value);
      waitUntil([] { return false; }, std::chrono::milliseconds(milliseconds));
    } else {
      return usage();
    }
    if (operation) {
      line["finished"] = await(operation);
      if (operation->value) {
        line["result"] = *operation->value;
      }
    }
    line.update(stateJson(controller));
    writeLine(line);
  }
  if (background) {
    await(background);
  }
  // The application's order at its end: the controller goes, then the backend, whose event stream ends;
  // the loop then runs once more so that the stream's reader learns it and no coroutine stays waiting.
  owned.reset();
  backend.reset();
  waitUntil([] { return false; }, std::chrono::milliseconds(20));
  return 0;
}
