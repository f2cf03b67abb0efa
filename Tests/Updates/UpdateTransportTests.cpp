// The engine's transport over a loopback HTTPS server: redirects it follows and those it refuses,
// bodies cut off, and servers too slow to be waited for.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <chrono>
#include <string>

#include "Platform/Foundation/UniqueFd.h"
#include "Platform/Updates/Engine/UpdateTransport.h"
#include "Tests/DisplayCore/QtTestLoop.h"
#include "Tests/Updates/LoopbackHttpsServer.h"

namespace korvanite::platform {
namespace {

using namespace std::chrono_literals;
using testsupport::HttpAnswer;

// 20000 bytes whose values change from byte to byte, so that a copy truncated, shifted or stored
// twice does not compare equal to the original.
const std::string archive = [] {
  std::string bytes(20000, '\0');
  for (std::size_t index = 0; index < bytes.size(); ++index) {
    bytes[index] = static_cast<char>(index * 7 + index / 251);
  }
  return bytes;
}();

// What a download brought: the bytes stored, or the error.
struct Outcome {
  // Whatever reached the file, kept even when the download failed, so tests can check that nothing
  // was stored.
  std::string stored;
  std::string error;
};

// How a transfer awaited by a caller of its own ended.
struct Ending {
  bool ended = false;
  std::string error;
};

// Awaits a transfer as its own caller: a TransportError's text goes into ending.error, and ended
// is set after either outcome, so a test can see whether the caller has resumed yet.
template <class T>
QCoro::Task<void> awaitEnd(QCoro::Task<T> transfer, Ending& ending) {
  try {
    co_await std::move(transfer);
  } catch (const TransportError& error) {
    ending.error = error.what();
  }
  ending.ended = true;
}

// Public, so that the refusal cases can arrange the fixture from their table.
class UpdateTransportTest : public ::testing::Test {
 public:
  // The transport's work runs on the Qt event loop, which needs the core application to exist.
  static void SetUpTestSuite() { testing::ensureCoreApplication(); }

  // Every test starts with /Korvanite-200.tar.xz answering status 200 with the whole archive.
  UpdateTransportTest() { server_.answer("/Korvanite-200.tar.xz", {200, archive, "", {}}); }

  // The expected length defaults to the archive's real size.
  Outcome download(const std::string& path, std::uint64_t length = archive.size()) {
    return download(path, length, server_.trustingSettings());
  }

  Outcome download(const std::string& path, std::uint64_t length, TransportSettings settings) {
    // An anonymous in-memory file receives the download; after the transfer, failed or not, its
    // contents are read back from offset 0.
    const UniqueFd file(::memfd_create("download", MFD_CLOEXEC));
    UpdateTransport transport(std::move(settings));
    Outcome outcome;
    try {
      testing::runOnLoop(transport.download(server_.address(path), length, file.get()));
    } catch (const TransportError& error) {
      outcome.error = error.what();
    }
    const off_t size = ::lseek(file.get(), 0, SEEK_END);
    outcome.stored.resize(static_cast<std::size_t>(size));
    EXPECT_EQ(::pread(file.get(), outcome.stored.data(), outcome.stored.size(), 0), size);
    return outcome;
  }

  // Answers /hop1 ... /hop<count> each with a redirect to the next, the last to the archive.
  void redirectChain(int count, bool relative = false) {
    // The five redirect statuses are used in turn, so hop 6 uses 301 again.
    const int statuses[] = {301, 302, 303, 307, 308};
    for (int hop = 1; hop <= count; ++hop) {
      const std::string next = hop == count ? "/Korvanite-200.tar.xz" : "/hop" + std::to_string(hop + 1);
      server_.answer(
          "/hop" + std::to_string(hop),
          {statuses[(hop - 1) % 5], "moved", relative && hop % 2 == 0 ? next : server_.address(next), {}});
    }
  }

  testsupport::LoopbackHttpsServer server_;
};

TEST_F(UpdateTransportTest, FollowsOneToFiveHttpsRedirects) {
  for (const bool relative : {false, true}) {
    for (int hops = 1; hops <= 5; ++hops) {
      SCOPED_TRACE(std::to_string(hops) + (relative ? " hops, some relative" : " hops"));
      redirectChain(hops, relative);
      // The server keeps counting across runs, so only the rise over this number is this
      // download's request for the archive.
      const int before = server_.requests("/Korvanite-200.tar.xz");
      const Outcome outcome = download("/hop1");
      EXPECT_EQ(outcome.error, "");
      EXPECT_TRUE(outcome.stored == archive) << outcome.stored.size() << " bytes stored";
      EXPECT_EQ(server_.requests("/Korvanite-200.tar.xz"), before + 1);
      for (int hop = 1; hop <= hops; ++hop) {
        EXPECT_GE(server_.requests("/hop" + std::to_string(hop)), 1);
      }
    }
  }
}

// Each case arranges the server through the fixture and must end in a refusal holding its
// fragment, with nothing stored.
TEST_F(UpdateTransportTest, RefusesTooManyRedirectsLoopsAndHopsToHttp) {
  const struct {
    const char* name;
    std::function<void(UpdateTransportTest&)> arrange;
    const char* error;
  } cases[] = {
      {"six hops", [](UpdateTransportTest& t) { t.redirectChain(6); }, "too many redirects"},
      {"a loop",
       [](UpdateTransportTest& t) {
         t.server_.answer("/hop1", {302, "", t.server_.address("/hop2"), {}});
         t.server_.answer("/hop2", {302, "", t.server_.address("/hop1"), {}});
       },
       "too many redirects"},
      {"a loop onto itself",
       [](UpdateTransportTest& t) {
         t.server_.answer("/hop1", {307, "", "/hop1", {}});
       },
       "too many redirects"},
      {"a hop to http",
       [](UpdateTransportTest& t) {
         t.server_.answer("/hop1", {302, "", t.server_.address("/hop2"), {}});
         t.server_.answer("/hop2", {301, "", "http://127.0.0.1:1/Korvanite-200.tar.xz", {}});
       },
       "only https"},
      {"a redirect without a target",
       [](UpdateTransportTest& t) {
         t.server_.answer("/hop1", {302, "", "", {}});
       },
       "without a Location"},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    testCase.arrange(*this);
    // Counters carry over from earlier cases; the difference counts only this case's hop requests.
    const int before = server_.requests("/hop1") + server_.requests("/hop2");
    const Outcome outcome = download("/hop1");
    EXPECT_NE(outcome.error.find(testCase.error), std::string::npos) << outcome.error;
    EXPECT_EQ(outcome.stored, "");
    EXPECT_LE(server_.requests("/hop1") + server_.requests("/hop2") - before, 6)
        << "the first request and five hops";
  }
  // No case may ever reach the archive itself.
  EXPECT_EQ(server_.requests("/Korvanite-200.tar.xz"), 0);
}

TEST_F(UpdateTransportTest, RefusesABodyCutOffOrSpoiled) {
  const struct {
    const char* name;
    HttpAnswer answer;
    const char* error;
  } cases[] = {
      {"closed mid-body", {200, archive.substr(0, 5000), "", archive.size()}, "failed"},
      {"closed mid-body after redirects", {200, archive.substr(0, 5000), "", archive.size()}, "failed"},
      {"another answer", {404, "not here", "", {}}, "with status 404"},
      {"shorter than announced", {200, archive.substr(0, 5000), "", {}}, "5000 bytes instead of 20000"},
      {"compressed beyond repair",
       {200, "this is no gzip stream at all", "", {}, {"Content-Encoding: gzip"}},
       "cannot be decompressed"},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    // Each case replaces the answer of /cut.tar.xz; both hops redirect by bare path.
    server_.answer("/cut.tar.xz", testCase.answer);
    server_.answer("/hop1", {302, "", "/hop2", {}});
    server_.answer("/hop2", {302, "", "/cut.tar.xz", {}});
    const Outcome outcome =
        download(std::string(testCase.name).ends_with("redirects") ? "/hop1" : "/cut.tar.xz");
    EXPECT_NE(outcome.error.find(testCase.error), std::string::npos) << outcome.error;
  }
}

TEST_F(UpdateTransportTest, ASilentServerTimesOut) {
  // The answer sends the first 100 of an announced 20000 bytes and then nothing more.
  server_.answer("/silent.tar.xz", {200, archive.substr(0, 100), "", archive.size(), {}, 0ms, true});
  TransportSettings settings = server_.trustingSettings();
  // With 200 ms allowed between data, the error reports the wait as 0.2 s.
  settings.idleTimeout = 200ms;
  const auto started = std::chrono::steady_clock::now();
  const Outcome outcome = download("/silent.tar.xz", archive.size(), settings);
  EXPECT_GE(std::chrono::steady_clock::now() - started, 200ms);
  EXPECT_NE(outcome.error.find("timed out after 0.2 s without data"), std::string::npos) << outcome.error;
}

// A byte every 20 ms keeps the idle timeout away for ever; the bound from the announced length ends it.
TEST_F(UpdateTransportTest, ASlowTrickleEndsAtTheBoundOfItsLength) {
  // 1000 bytes at one per 20 ms would take 20 s, while each byte comes soon enough to keep any
  // idle timeout away.
  server_.answer("/slow.tar.xz", {200, archive.substr(0, 1000), "", 1000, {}, 20ms});
  server_.answer("/hop1", {302, "", "/slow.tar.xz", {}});
  TransportSettings settings = server_.trustingSettings();
  settings.overallAllowance = 200ms;
  settings.minimumBytesPerSecond = 10000;  // 1000 bytes: 100 ms more
  const auto started = std::chrono::steady_clock::now();
  const Outcome outcome = download("/hop1", 1000, settings);
  // The bound is the 200 ms allowance plus 1000 bytes at 10000 bytes per second, 300 ms in all.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);
  EXPECT_NE(outcome.error.find("timed out after 0.3 s"), std::string::npos) << outcome.error;
}

// A transport that goes while transfers run ends them before it is gone: each caller resumes at once with
// the cancellation, and nothing of the transfers fires or stores anything later, though their timeouts
// pass with the loop running.
TEST_F(UpdateTransportTest, ATransportThatGoesCancelsItsTransfersAtOnce) {
  // Both answers trickle at 10 ms per byte, and the minimum rate of 2^30 bytes per second adds
  // next to nothing to the bound, so neither transfer can end on its own before 1500 ms.
  server_.answer("/slow.tar.xz", {200, archive.substr(0, 1000), "", 1000, {}, 10ms, true});
  server_.answer("/slow.xml", {200, std::string(1000, 'x'), "", {}, {}, 10ms, true});
  TransportSettings settings = server_.trustingSettings();
  settings.idleTimeout = 500ms;
  settings.overallAllowance = 1500ms;
  settings.minimumBytesPerSecond = 1 << 30;
  auto transport = std::make_unique<UpdateTransport>(settings);
  const UniqueFd file(::memfd_create("download", MFD_CLOEXEC));
  Ending download;
  Ending fetch;
  const QCoro::Task<void> downloading =
      awaitEnd(transport->download(server_.address("/slow.tar.xz"), 1000, file.get()), download);
  const QCoro::Task<void> fetching = awaitEnd(transport->fetch(server_.address("/slow.xml"), 1000), fetch);
  // Turns the loop until each server has trickled at least 2 bytes, so both transfers are mid-body
  // when the transport goes, giving up after 60 s.
  for (const QDeadlineTimer deadline(60s);
       (server_.trickled("/slow.tar.xz") < 2 || server_.trickled("/slow.xml") < 2) &&
       !deadline.hasExpired();) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  const auto midTransfer = std::chrono::steady_clock::now();
  ASSERT_FALSE(download.ended) << download.error;
  ASSERT_FALSE(fetch.ended) << fetch.error;

  // Destroying the transport must resume both callers right here: the checks after it run without
  // turning the loop again.
  transport.reset();
  for (const Ending* ending : {&download, &fetch}) {
    EXPECT_TRUE(ending->ended);
    EXPECT_NE(ending->error.find("was cancelled"), std::string::npos) << ending->error;
  }
  // The download's error names the address that was being fetched.
  EXPECT_NE(download.error.find(server_.address("/slow.tar.xz")), std::string::npos) << download.error;
  const off_t stored = ::lseek(file.get(), 0, SEEK_END);
  // Both transfers began before their first byte came: their timeouts are due before this.
  testing::runLoopUntil(midTransfer + settings.overallAllowance + settings.idleTimeout);
  // Nothing was written to the file after the cancellation.
  EXPECT_EQ(::lseek(file.get(), 0, SEEK_END), stored);
}

}  // namespace
}  // namespace korvanite::platform
