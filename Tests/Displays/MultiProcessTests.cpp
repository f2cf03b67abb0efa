// Several processes on one world: what ends with a process, what outlives it, and many writers at once.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

#include <thread>

#include "Platform/Displays/FileDisplayServices.h"
#include "Platform/Displays/WorldStore.h"
#include "Platform/Process/ChildProcess.h"
#include "Tests/Displays/WorldDisplays.h"
#include "Tests/Support/ScopedFileSystem.h"

namespace korvanite::platform::displays {
namespace {

using namespace std::chrono_literals;
using korvanite::testing::readFile;
using korvanite::testing::TemporaryDirectory;

// One world client with a pipe on its standard output.
class Client {
 public:
  // The world path goes first, so the client sees the WORLD STEP... argument order. Of the two
  // streams set up at launch, one is discarded and one is a pipe that this class reads.
  Client(const std::filesystem::path& world, std::vector<std::string> steps) {
    steps.insert(steps.begin(), world.string());
    process_ = ChildProcess::launch({KRV_WORLD_CLIENT, steps, StreamMode::null, StreamMode::pipe});
    // Keeps the read end of the pipe so line() can poll it; the ChildProcess stays owned
    // separately for signals and waiting.
    output_ = process_->takeStandardOutput();
  }

  // The next line the client prints, or "" when none arrives within the timeout.
  std::string line(std::chrono::milliseconds timeout = 5s) {
    // The deadline is fixed once, so the timeout bounds the whole call even when a line arrives
    // over several reads.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
      // A buffered line is served before reading again: one read can bring several lines, and the
      // rest wait in buffer_ for later calls.
      if (const auto end = buffer_.find('\n'); end != std::string::npos) {
        std::string text = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return text;
      }
      const auto remaining =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd entry{output_.get(), POLLIN, 0};
      // Checking remaining first keeps poll from getting a negative timeout, which would wait
      // without end. A poll result of 0 is a timeout and -1 an error; both return "".
      if (remaining.count() <= 0 || ::poll(&entry, 1, static_cast<int>(remaining.count())) <= 0) {
        return "";
      }
      char chunk[256];
      const ssize_t count = ::read(output_.get(), chunk, sizeof chunk);
      // A read of 0 means the client closed its output. A trailing partial line without '\n' is
      // never returned.
      if (count <= 0) {
        return "";
      }
      buffer_.append(chunk, static_cast<std::size_t>(count));
    }
  }

  // Gives tests the child for signals, its pid, isRunning and waitFor.
  ChildProcess& process() { return *process_; }

 private:
  std::unique_ptr<ChildProcess> process_;
  UniqueFd output_;
  std::string buffer_;
};

// Waits until the killed process is a zombie (ended, not yet reaped).
bool becomesZombie(pid_t pid) {
  // Checks /proc/PID/stat up to 400 times at 5 ms, about 2 s in all. The state letter is two
  // characters after the last ')', because the command name in parentheses may itself contain ')'.
  for (int attempt = 0; attempt < 400; ++attempt) {
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z') {
      return true;
    }
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

class MultiProcessTest : public ::testing::Test {
 protected:
  // Both objects open the same world directory. temporary is declared first, so it exists before
  // store and services are built from its path.
  MultiProcessTest() : store(world()), services(world()) {}
  std::filesystem::path world() const { return temporary.path() / "world"; }

  TemporaryDirectory temporary;
  WorldStore store;
  FileDisplayServices services;
};

TEST_F(MultiProcessTest, AKilledOwnersMirroringGoesAtOnceAndItsVirtualDisplayAfterTheDelay) {
  // The second timing value, 0.3 s, is the delay that the virtual display's removal is measured
  // against below.
  store.access([](WorldCore& core) { core.setTiming({Seconds(0.05), Seconds(0.3)}); });
  // The client creates virtual display 11, makes the panel (1) and monitor (2) mirror it app-only,
  // prints "ready" and then blocks in pause until it is killed.
  Client client(world(), {"virtual", "11", "mirror-app", "1", "V", "mirror-app", "2", "V", "ready", "pause"});
  const std::string created = client.line();
  ASSERT_TRUE(created.starts_with("virtual ")) << created;
  // substr(8) skips the eight characters of "virtual " to parse the display number.
  const auto id = static_cast<DisplayID>(std::stoul(created.substr(8)));
  ASSERT_EQ(client.line(), "ok");
  ASSERT_EQ(client.line(), "ok");
  ASSERT_EQ(client.line(), "ready");

  EXPECT_EQ(services.mirrorsDisplay(kPanel), id);
  EXPECT_EQ(services.mirrorsDisplay(kMonitor), id);
  // A mirror takes its master's origin, so the monitor's origin matches the virtual display's.
  EXPECT_EQ(services.bounds(kMonitor).origin, services.bounds(id).origin);
  const auto generation = services.generation();

  // SIGKILL gives the client no chance to undo anything. Only the world's own check on whether the
  // owner still lives can clean up.
  ASSERT_EQ(client.process().sendSignal(SIGKILL), SignalDelivery::delivered);
  const auto killed = std::chrono::steady_clock::now();
  // Not reaped: a zombie counts as gone, too.
  ASSERT_TRUE(becomesZombie(client.process().pid()));
  // The app-only mirrors go with the process on the next read. The monitor returns to its preset
  // origin of -2560 and the panel is main again.
  EXPECT_EQ(services.mirrorsDisplay(kPanel), 0u);
  EXPECT_EQ(services.mirrorsDisplay(kMonitor), 0u);
  EXPECT_EQ(services.bounds(kMonitor).origin, (Point{-2560, 0}));
  EXPECT_EQ(services.mainDisplay(), kPanel);
  EXPECT_TRUE(services.isOnline(id)) << "the virtual display waits for its removal delay";
  EXPECT_GT(services.generation(), generation);

  const auto start = std::chrono::steady_clock::now();
  // The loop waits on generation changes for at most about 3 s. The virtual display must go, but
  // only after the delay.
  while (services.isOnline(id) && std::chrono::steady_clock::now() - start < 3s) {
    services.waitForChange(services.generation(), 1s);
  }
  EXPECT_FALSE(services.isOnline(id));
  // Removal must come no earlier than the 0.3 s removal delay, counted from the kill.
  EXPECT_GE(std::chrono::steady_clock::now() - killed, 300ms);
  // Reaps the zombie that the test deliberately left unreaped.
  client.process().waitFor(1s);
}

TEST_F(MultiProcessTest, ASessionCommitOutlivesItsProcess) {
  // Display 2 is the one checked as kMonitor. The session commit is written to the world itself,
  // so it stays after the client exits.
  Client client(world(), {"origin-session", "2", "-1920", "-1080"});
  EXPECT_EQ(client.line(), "ok");
  const auto status = client.process().waitFor(5s);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->success());
  EXPECT_EQ(services.bounds(kMonitor).origin, (Point{-1920, -1080}));
}

TEST_F(MultiProcessTest, AVirtualDisplayGoesWhenItsOwnerEndsNormally) {
  // Both delays are 10 ms, so the display's removal after release fits in the one-second polling
  // loop below.
  store.access([](WorldCore& core) { core.setTiming({Seconds(0.01), Seconds(0.01)}); });
  // There is no pause step: the client releases its virtual display and exits on its own.
  Client client(world(), {"virtual", "12", "mirror-app", "2", "V"});
  const std::string created = client.line();
  ASSERT_TRUE(created.starts_with("virtual ")) << created;
  const auto id = static_cast<DisplayID>(std::stoul(created.substr(8)));
  ASSERT_TRUE(client.process().waitFor(5s));
  // Polls for up to 100 × 10 ms, about 1 s, for the removal.
  for (int attempt = 0; attempt < 100 && services.isOnline(id); ++attempt) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_FALSE(services.isOnline(id));
  // The app-only mirror of the virtual display went with the process.
  EXPECT_EQ(services.mirrorsDisplay(kMonitor), 0u);
}

TEST_F(MultiProcessTest, ManyWritersLoseNoUpdateAndNeverLeaveHalfAWorld) {
  // Six writers, each committing 40 times.
  constexpr int kWriters = 6;
  constexpr int kCommits = 40;
  std::vector<DisplayID> displays;
  // Each writer gets its own newly plugged 800×600 display with a distinct serial, so the writers
  // never touch the same display and each final origin can be checked.
  store.access([&](WorldCore& core) {
    for (int index = 0; index < kWriters; ++index) {
      PlugRequest request;
      request.vendor = 1;
      request.serial = static_cast<std::uint32_t>(index);
      request.modes = panelModes(800, 600, 1, 60);
      displays.push_back(core.plug(request));
    }
  });
  // Taken after the plugs, so only the writers' commits are counted below.
  const auto generation = services.generation();

  std::vector<std::unique_ptr<Client>> clients;
  for (const DisplayID display : displays) {
    // Each client makes 40 session commits moving its display to x = 1..40, y = 5000.
    clients.push_back(std::make_unique<Client>(
        world(), std::vector<std::string>{"origins", std::to_string(display), std::to_string(kCommits)}));
  }
  // Meanwhile, read world.json without the lock: every version is a whole world.
  int readings = 0;
  bool running = true;
  // The world file is read once more after every writer has exited. Each reading must decode as a
  // whole world, so a partly written file would fail here.
  while (running) {
    running = false;
    for (auto& client : clients) {
      // Once running is true, isRunning is not asked of the remaining clients in that pass.
      running = running || client->process().isRunning();
    }
    const std::string text = readFile(world() / "world.json");
    ASSERT_NO_THROW(json::decodeText<World>(text)) << text;
    ++readings;
  }
  for (auto& client : clients) {
    // The "ok" line is still in the pipe after the process ends, so it can be read afterwards.
    EXPECT_EQ(client->line(), "ok");
    const auto status = client->process().waitFor(5s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->success());
  }
  // At least two readings show that the unlocked reads overlapped the writing.
  EXPECT_GT(readings, 1);
  // 6 × 40 = 240: each commit raises the generation by exactly one, and no update is lost between
  // processes.
  EXPECT_EQ(services.generation(), generation + kWriters * kCommits);
  for (const DisplayID display : displays) {
    // The last commit of each writer leaves its display at (40, 5000).
    EXPECT_EQ(services.bounds(display).origin, (Point{kCommits, 5000})) << display;
  }
}

}  // namespace
}  // namespace korvanite::platform::displays
