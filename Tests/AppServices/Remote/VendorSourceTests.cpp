// The vendor connection reader and the AnyDesk source on injected platforms: the console gate, the
// census candidates, the verification of each process, the evidence handed to the parsers and the
// checks after reading. Also the TeamViewer entries read from a log store.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include "Platform/Log/MemoryLogStore.h"
#include "RemoteTestSupport.h"
#include "Sources/AppServices/Remote/Census/VendorCodePin.h"
#include "Sources/AppServices/Remote/Parsers/AnyDeskConnectionParser.h"
#include "Sources/AppServices/Remote/Parsers/TeamViewerConnectionParser.h"
#include "Sources/AppServices/Remote/Readers/AnyDeskConnectionReader.h"
#include "Sources/AppServices/Remote/Readers/TeamViewerLogSource.h"
#include "Sources/AppServices/Remote/Readers/VendorConnectionReader.h"
#include "Tests/AppServices/Remote/RemoteInspectionFixture.h"
#include "Tests/Support/Fixtures.h"
#include "Tests/Support/TemporaryFolder.h"

namespace korvanite {
namespace {

using testsupport::utc;

// The user whose console session the fixtures build and for whom every reader is asked; user + 1
// stands for any other user in the cases below.
constexpr std::uint32_t user = 501;

using testsupport::soon;

// Roles are found by exact string match: the same path with a trailing slash or with a lowercase
// first letter has no role. The raw vendor names are case-sensitive too, so "realVNC" parses while
// "TeamViewer" does not.
TEST(VendorProcessRoles, OnlyExactPathsHaveARole) {
  EXPECT_EQ(VendorProcessRoles::role("/Library/RealVNC/rvncserver"), VendorProcessRole::realVNCServer);
  EXPECT_FALSE(VendorProcessRoles::role("/Library/RealVNC/rvncserver/"));
  EXPECT_FALSE(VendorProcessRoles::role("/library/RealVNC/rvncserver"));
  EXPECT_FALSE(RemoteVendors::fromRawValue("TeamViewer"));
  EXPECT_EQ(RemoteVendors::fromRawValue("realVNC"), RemoteVendor::realVNC);
}

// In this build no role has a pinned code requirement, and then validRunningCode refuses even the
// test's own running process for every role.
TEST(VendorCodePin, UnpinnedBuildsPassNoProcess) {
  for (const auto role : VendorProcessRoles::all) {
    EXPECT_FALSE(VendorCodePin::requirement(role));
    EXPECT_FALSE(VendorCodePin::validRunningCode(static_cast<std::int32_t>(::getpid()), role));
  }
}

// The fixture log store answers as the system's does: in time order, entries of one time in the order
// they were logged, and nothing above the limit unless the first entries are asked for.
TEST(MemoryLogStore, AnswersInTimeOrderUpToTheLimit) {
  platform::MemoryLogStore store;
  const RemoteDate base = utc(2026, 12, 14, 12);
  const auto add = [&](int second, std::string message) {
    store.add({.date = base + std::chrono::seconds(second),
               .processID = 7,
               .threadID = 1,
               .subsystem = "test",
               .message = std::move(message)},
              "/bin/test");
  };
  // Entries go in out of time order, with two pairs sharing a second, so "abcde" shows ordering by
  // date and, within one date, by insertion (a before b, c before d).
  add(2, "c");
  add(1, "a");
  add(2, "d");
  add(1, "b");
  add(3, "e");
  // Yields nullopt when the store gives no answer, otherwise the messages joined in the order
  // returned.
  const auto messages = [&](std::size_t limit, platform::LogStoreOverflow overflow) {
    const auto found = store.entries({.processID = 7,
                                      .executable = std::nullopt,
                                      .since = base,
                                      .messageContains = {},
                                      .limit = limit,
                                      .deadline = soon(),
                                      .overflow = overflow});
    std::optional<std::string> text;
    if (found) {
      text.emplace();
      for (const auto& entry : *found) {
        *text += entry.message;
      }
    }
    return text;
  };
  using platform::LogStoreOverflow;
  // Five entries fit a limit of five exactly.
  EXPECT_EQ(messages(5, LogStoreOverflow::nothing), "abcde");
  // One entry over the limit with overflow nothing drops the whole answer rather than truncating
  // it.
  EXPECT_EQ(messages(4, LogStoreOverflow::nothing), std::nullopt);
  // With firstEntries the same overflow keeps the earliest four instead.
  EXPECT_EQ(messages(4, LogStoreOverflow::firstEntries), "abcd");
  // A limit above the count returns all five unchanged.
  EXPECT_EQ(messages(9, LogStoreOverflow::firstEntries), "abcde");
}

// A world with verified vendor processes and their evidence.
class VendorReader : public ::testing::Test {
 protected:
  // Registers one consistent process: the world's identity, with its birth floored to whole
  // seconds, is marked signed, and the returned census row carries the same owner, start and
  // executable. Tests then change one side to make the two disagree.
  RemoteProcess process(std::int64_t id, VendorProcessRole role, std::uint32_t owner, RemoteDate started) {
    const std::string executable(VendorProcessRoles::executable(role));
    // Flooring to seconds means shifting the row's start by one second, as one case below does, no
    // longer matches the identity's birthSeconds.
    world_->processes[static_cast<std::int32_t>(id)] = RustDeskProcessIdentity{
        .processID = static_cast<std::int32_t>(id),
        .userID = owner,
        .birthSeconds = std::chrono::floor<std::chrono::seconds>(started).time_since_epoch().count(),
        .birthMicroseconds = 0,
        .executable = executable};
    world_->signed_.insert(static_cast<std::int32_t>(id));
    return RemoteProcess{.id = id, .userID = owner, .startedAt = started, .executable = executable};
  }

  // Rebuilt on each call, so each closure sees the fixture's current world_, fileLog_ and store_
  // pointers.
  VendorReaderDependencies dependencies() {
    VendorReaderDependencies dependencies;
    dependencies.inspection = testsupport::inspectionOf(world_);
    // Reads signed_ under the world's mutex; erasing an id there is how a case makes the signature
    // check fail.
    dependencies.signatureIsValid = [world = world_](std::int32_t processID, VendorProcessRole) {
      const std::lock_guard lock(world->mutex);
      return world->signed_.contains(processID);
    };
    // Counts calls so tests can prove the vendor's log file was never opened, and returns
    // fileLog_, where nullopt plays an unreadable log.
    dependencies.fileLog = [this](RemoteVendor, VendorReaderDependencies::Deadline) {
      ++fileReads_;
      return fileLog_;
    };
    // Captures the store_ pointer held at the time of the call; a test that replaces store_ gets
    // the new store on its next read().
    dependencies.systemLog = [store = store_](const std::vector<RemoteProcess>& processes, RemoteDate start,
                                              VendorReaderDependencies::Deadline deadline) {
      return TeamViewerLogSource::read(*store, processes, start, deadline);
    };
    return dependencies;
  }

  // A one-second budget at the fixed now_, in UTC.
  RemoteSourceState read(RemoteVendor vendor, const std::vector<RemoteProcess>& processes) {
    return VendorConnectionReader::state(vendor, processes, user, dependencies(), std::chrono::seconds(1),
                                         now_, RemoteTimeZone::utc(), std::nullopt);
  }

  // Starts with the console belonging to user.
  std::shared_ptr<testsupport::InspectionWorld> world_ = testsupport::consoleWorld(user);
  std::shared_ptr<platform::MemoryLogStore> store_ = std::make_shared<platform::MemoryLogStore>();
  // An empty string is a readable, empty log; reset() makes it unreadable.
  std::optional<std::string> fileLog_ = std::string();
  int fileReads_ = 0;
  RemoteDate now_ = utc(2026, 12, 14, 12);
};

// The console gate comes first: with another user at the console the result is unknown, and no
// identity question is asked and no log file read.
TEST_F(VendorReader, ForeignConsoleIsUnknownWithoutTouchingAnything) {
  const auto processes =
      std::vector{process(10, VendorProcessRole::realVNCServer, 0, utc(2026, 12, 14, 9)),
                  process(11, VendorProcessRole::realVNCAgent, user, utc(2026, 12, 14, 9))};
  world_->consoleUser = user + 1;
  EXPECT_EQ(read(RemoteVendor::realVNC, processes), RemoteSourceState::unknown());
  EXPECT_EQ(world_->identityQuestions, 0);
  EXPECT_EQ(fileReads_, 0);
}

// No processes at all gives inactive rather than unknown.
TEST_F(VendorReader, AbsentOrIncompleteVendorIsInactive) {
  EXPECT_EQ(read(RemoteVendor::splashtop, {}), RemoteSourceState::inactive());
  // RealVNC's server without the user's agent shows no desktop of this user.
  const auto serverOnly = std::vector{process(10, VendorProcessRole::realVNCServer, 0, utc(2026, 12, 14, 9))};
  // Inactive is decided before any log is read, so fileReads_ stays zero.
  EXPECT_EQ(read(RemoteVendor::realVNC, serverOnly), RemoteSourceState::inactive());
  EXPECT_EQ(fileReads_, 0);
}

// Each case starts from a fully verified pair, a root server and the user's agent started at the
// same second, and breaks exactly one check; every broken check must give unknown, never inactive.
TEST_F(VendorReader, UnverifiableProcessesAreUnknown) {
  const RemoteDate started = utc(2026, 12, 14, 9);
  struct Case {
    const char* name;
    std::function<void(std::vector<RemoteProcess>&)> change;
  };
  const Case cases[] = {
      {"signature fails", [&](auto&) { world_->signed_.erase(11); }},
      {"start second differs", [&](auto& rows) { rows[1].startedAt += std::chrono::seconds(1); }},
      {"agent of another user", [&](auto&) { world_->processes[11].userID = user + 1; }},
      {"server not root", [&](auto&) { world_->processes[10].userID = user; }},
      {"process gone", [&](auto&) { world_->processes.erase(11); }},
      {"log unreadable", [&](auto&) { fileLog_.reset(); }},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    // process() re-registers both identities and their signatures on every pass, undoing the
    // previous case's change to the world.
    std::vector rows{process(10, VendorProcessRole::realVNCServer, 0, started),
                     process(11, VendorProcessRole::realVNCAgent, user, started)};
    // Restores a readable log for each case, since the last case resets it.
    fileLog_ = std::string();
    testCase.change(rows);
    EXPECT_EQ(read(RemoteVendor::realVNC, rows), RemoteSourceState::unknown());
  }
}

// Ids 100 to 115 make sixteen TeamViewer desktop rows, all verified.
TEST_F(VendorReader, CandidateLimitIsSixteen) {
  std::vector<RemoteProcess> rows;
  for (std::int64_t id = 100; id < 116; ++id) {
    rows.push_back(process(id, VendorProcessRole::teamViewerDesktop, user, now_ - std::chrono::hours(1)));
  }
  // Sixteen are verified and their log is asked for; a seventeenth ends the read before that.
  int logReads = 0;
  auto counting = dependencies();
  // A log source that answers nothing, so every probe that gets this far ends as unknown; only the
  // call count tells how far it got.
  counting.systemLog = [&logReads](const auto&, RemoteDate, auto) {
    ++logReads;
    return std::optional<std::vector<VendorLogEvent>>();
  };
  const auto probe = [&] {
    return VendorConnectionReader::probe(RemoteVendor::teamViewer, rows, user, counting, now_,
                                         RemoteTimeZone::utc(), std::nullopt, soon());
  };
  // Sixteen rows pass the candidate check and the log is asked once; the unknown comes from the
  // failed log.
  EXPECT_EQ(probe(), RemoteSourceState::unknown());
  EXPECT_EQ(logReads, 1);
  // A seventeenth row makes the probe give up before the log: the count stays at one.
  rows.push_back(process(116, VendorProcessRole::teamViewerDesktop, user, now_ - std::chrono::hours(1)));
  EXPECT_EQ(probe(), RemoteSourceState::unknown());
  EXPECT_EQ(logReads, 1);
}

TEST_F(VendorReader, VerifiedTeamViewerIsTheParsersStateOfTheLogStore) {
  const auto desktop = process(812, VendorProcessRole::teamViewerDesktop, user, now_ - std::chrono::hours(1));
  const std::string path(VendorProcessRoles::executable(VendorProcessRole::teamViewerDesktop));
  const auto at = [&](int seconds) { return desktop.startedAt + std::chrono::seconds(seconds); };
  const auto entry = [&](int seconds, std::uint64_t thread, std::string message) {
    store_->add({.date = at(seconds),
                 .processID = 812,
                 .threadID = thread,
                 .subsystem = "com.teamviewer.Desktop",
                 .message = std::move(message)},
                path);
  };
  // Thread 1's start line comes before the session lines logged on thread 7.
  entry(1, 1, "service started");
  entry(60, 7,
        "AuthenticationPasswordLogin_Passive::RunAuthenticationMethod: authentication using dynamic password "
        "was "
        "successful");
  entry(61, 7, "CLoginServer::runServer: ConnectionMode == 1");
  entry(
      62, 7,
      "SessionManagerDesktop::ChangeToServermode: creating session with tvsessionprotocol::TVSessionID = 5");
  entry(63, 7,
        "SessionManagerDesktop::InitiateDesktopSession: creating session with tvsessionprotocol::TVSessionID "
        "= 5");
  // Five entries in the store give four events.
  const auto events = TeamViewerLogSource::read(*store_, {desktop}, desktop.startedAt, soon());
  ASSERT_TRUE(events);
  EXPECT_EQ(events->size(), 4U);
  // The parser's own verdict on these events, with no deadline, is what the reader must reproduce.
  const auto expected = TeamViewerConnectionParser::state(*events, {desktop}, user, now_, true, std::nullopt,
                                                          RemoteDeadline::never());
  EXPECT_EQ(expected, RemoteSourceState::active(1));
  EXPECT_EQ(read(RemoteVendor::teamViewer, {desktop}), expected);

  // A console change while the evidence was read hides the connection.
  int questions = 0;
  auto changing = dependencies();
  // The first question sees the user and every later one another user, so the console check after
  // reading finds a change and the result is unknown.
  changing.inspection.consoleUserID = [&questions]() -> std::optional<std::uint32_t> {
    return ++questions == 1 ? user : user + 1;
  };
  EXPECT_EQ(VendorConnectionReader::probe(RemoteVendor::teamViewer, {desktop}, user, changing, now_,
                                          RemoteTimeZone::utc(), std::nullopt, soon()),
            RemoteSourceState::unknown());
}

// The process's first entry is three seconds after its start, so the store cannot show its history
// back to the start: the read fails and the state is unknown.
TEST_F(VendorReader, TeamViewerHistoryMustReachTheProcessStart) {
  const auto desktop = process(812, VendorProcessRole::teamViewerDesktop, user, now_ - std::chrono::hours(1));
  store_->add({.date = desktop.startedAt + std::chrono::seconds(3),
               .processID = 812,
               .threadID = 1,
               .subsystem = "com.teamviewer.Desktop",
               .message = "late first entry"},
              desktop.executable);
  EXPECT_FALSE(TeamViewerLogSource::read(*store_, {desktop}, desktop.startedAt, soon()));
  EXPECT_EQ(read(RemoteVendor::teamViewer, {desktop}), RemoteSourceState::unknown());
  // An unreadable store fails the read as well.
  store_->setUnreadable(true);
  EXPECT_FALSE(TeamViewerLogSource::read(*store_, {desktop}, desktop.startedAt, soon()));
}

// The first pass needs each process's first entry only: it ends there, whatever the service logged
// since, and counts no further than its limit before that.
TEST_F(VendorReader, TeamViewerFirstPassEndsAtTheLastFirstEntry) {
  using std::chrono::milliseconds;
  // With L = firstPassLimit, the older process's first entry is entry 1, its heartbeats follow,
  // and the younger one's first entry lands at position linesBeforeSecondStart + 2.
  struct Case {
    const char* name;
    int linesBeforeSecondStart;  // logged by the older service after its first entry
    int linesAfter;              // logged by both after the younger one's first entry
    bool read;
  };
  // Case one: many lines after both first entries do not matter. Case two: L - 2 heartbeats put
  // the younger first entry at position L, still counted. Case three: L - 1 puts it at L + 1, past
  // the limit, and the read fails.
  const Case cases[] = {
      {"6,000 lines after the first entries", 0, 6'000, true},
      {"the younger first entry is the 5,000th", TeamViewerLogSource::firstPassLimit - 2, 6'000, true},
      {"the younger first entry is the 5,001st", TeamViewerLogSource::firstPassLimit - 1, 0, false},
  };
  const std::string path(VendorProcessRoles::executable(VendorProcessRole::teamViewerDesktop));
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    // A fresh store per case; read() below builds new dependencies and so uses it.
    store_ = std::make_shared<platform::MemoryLogStore>();
    // The older process started two hours ago, the younger one hour ago.
    const auto older = process(812, VendorProcessRole::teamViewerDesktop, user, now_ - std::chrono::hours(2));
    const auto younger =
        process(813, VendorProcessRole::teamViewerDesktop, user, now_ - std::chrono::hours(1));
    const auto entry = [&](const RemoteProcess& desktop, RemoteDate date, std::uint64_t thread,
                           std::string message) {
      store_->add({.date = date,
                   .processID = desktop.id,
                   .threadID = thread,
                   .subsystem = "com.teamviewer.Desktop",
                   .message = std::move(message)},
                  path);
    };
    entry(older, older.startedAt + milliseconds(500), 1, "service started");
    for (int line = 0; line < testCase.linesBeforeSecondStart; ++line) {
      // Heartbeats one millisecond apart on thread 2, all between the older first entry and the
      // younger start.
      entry(older, older.startedAt + std::chrono::seconds(1) + milliseconds(line), 2, "heartbeat");
    }
    entry(younger, younger.startedAt + milliseconds(500), 1, "service started");
    for (int line = 0; line < testCase.linesAfter; ++line) {
      // Alternates the two processes, so both keep logging after the last first entry.
      const auto& desktop = line % 2 == 0 ? older : younger;
      entry(desktop, younger.startedAt + std::chrono::seconds(1) + milliseconds(line), 2, "heartbeat");
    }
    // The session belongs to the younger process, ten minutes before now, on its own thread.
    const RemoteDate session = now_ - std::chrono::minutes(10);
    entry(younger, session, 7,
          "AuthenticationPasswordLogin_Passive::RunAuthenticationMethod: authentication using dynamic "
          "password was successful");
    entry(younger, session + std::chrono::seconds(1), 7, "CLoginServer::runServer: ConnectionMode == 1");
    entry(younger, session + std::chrono::seconds(2), 7,
          "SessionManagerDesktop::ChangeToServermode: creating session with tvsessionprotocol::TVSessionID = "
          "5");
    entry(younger, session + std::chrono::seconds(3), 7,
          "SessionManagerDesktop::InitiateDesktopSession: creating session with "
          "tvsessionprotocol::TVSessionID = 5");

    // Reading from the older start covers both processes.
    const auto events = TeamViewerLogSource::read(*store_, {older, younger}, older.startedAt, soon());
    if (!testCase.read) {
      EXPECT_FALSE(events);
      EXPECT_EQ(read(RemoteVendor::teamViewer, {older, younger}), RemoteSourceState::unknown());
      continue;
    }
    ASSERT_TRUE(events);
    ASSERT_EQ(events->size(), 4U);
    // The first event is the session's first line, so no start or heartbeat line became an event.
    EXPECT_EQ(events->front().date, session);
    EXPECT_EQ(events->back().message,
              "SessionManagerDesktop::InitiateDesktopSession: creating session with "
              "tvsessionprotocol::TVSessionID = 5");
    EXPECT_EQ(read(RemoteVendor::teamViewer, {older, younger}), RemoteSourceState::active(1));
  }
}

// 86,401 seconds is one second over a day; the process is unknown even though its first entry sits
// exactly at its start.
TEST_F(VendorReader, TeamViewerOlderThanADayIsUnknown) {
  const auto desktop =
      process(812, VendorProcessRole::teamViewerDesktop, user, now_ - std::chrono::seconds(86'401));
  store_->add({.date = desktop.startedAt,
               .processID = 812,
               .threadID = 1,
               .subsystem = "com.teamviewer.Desktop",
               .message = "started"},
              desktop.executable);
  EXPECT_EQ(read(RemoteVendor::teamViewer, {desktop}), RemoteSourceState::unknown());
}

// AnyDesk's trace in a home folder of the user, with the session service (root) and the backend.
class AnyDeskReader : public ::testing::Test {
 protected:
  // Lays out the safe case: the home owned by the user with mode 0755, .anydesk at 0700, the trace
  // owned by the user, and both AnyDesk rows registered and signed.
  AnyDeskReader() {
    home_ = folder_ / "home";
    std::filesystem::create_directories(home_ / ".anydesk");
    EXPECT_EQ(::chown(home_.c_str(), user, user), 0);
    EXPECT_EQ(::chmod(home_.c_str(), 0755), 0);
    EXPECT_EQ(::chown((home_ / ".anydesk").c_str(), user, user), 0);
    EXPECT_EQ(::chmod((home_ / ".anydesk").c_str(), 0700), 0);
    writeTrace(trace());
    for (const auto& row : rows_) {
      world_->processes[static_cast<std::int32_t>(row.id)] = RustDeskProcessIdentity{
          .processID = static_cast<std::int32_t>(row.id),
          .userID = row.userID,
          .birthSeconds = std::chrono::floor<std::chrono::seconds>(row.startedAt).time_since_epoch().count(),
          .birthMicroseconds = 0,
          .executable = row.executable};
      world_->signed_.insert(static_cast<std::int32_t>(row.id));
    }
  }

  // One desktop session of the user, as the parser's own tests read it.
  static std::string trace() { return testsupport::fixtureText("logs/anydesk-session.trace"); }
  void writeTrace(const std::string& text) {
    const auto file = folder_.write("home/.anydesk/anydesk.trace", text);
    EXPECT_EQ(::chown(file.c_str(), user, user), 0);
  }
  RemoteSourceState read(const std::vector<RemoteProcess>& rows) {
    return AnyDeskConnectionReader::state(rows, user, home_, testsupport::inspectionOf(world_),
                                          std::chrono::seconds(1), now_);
  }

  testsupport::TemporaryFolder folder_;
  std::filesystem::path home_;
  std::shared_ptr<testsupport::InspectionWorld> world_ = testsupport::consoleWorld(user);
  std::string anyDesk_ = "/Applications/AnyDesk.app/Contents/MacOS/AnyDesk";
  // A root AnyDesk and the user's AnyDesk, both started at 9:59, with now at 10:10.
  std::vector<RemoteProcess> rows_ = {{1000, 0, utc(2024, 3, 5, 9, 59), anyDesk_},
                                      {2000, user, utc(2024, 3, 5, 9, 59), anyDesk_}};
  RemoteDate now_ = utc(2024, 3, 5, 10, 10);
};

// The reader must give the same state the parser gives on the same trace and rows, which here is
// one active connection.
TEST_F(AnyDeskReader, VerifiedProcessesGiveTheParsersState) {
  const auto expected = AnyDeskConnectionParser::state(trace(), rows_, user, now_, RemoteDeadline::never());
  EXPECT_EQ(expected, RemoteSourceState::active(1));
  EXPECT_EQ(read(rows_), expected);
}

// With no processes and no trace, AnyDesk is absent and inactive.
TEST_F(AnyDeskReader, AbsentAnyDeskIsInactiveAndUnverifiedUnknown) {
  std::filesystem::remove(home_ / ".anydesk/anydesk.trace");
  EXPECT_EQ(read({}), RemoteSourceState::inactive());
  writeTrace(trace());
  // The trace is back, but the user's process fails its signature, so the result is unknown.
  world_->signed_.erase(2000);
  EXPECT_EQ(read(rows_), RemoteSourceState::unknown());
}

// Each case starts from the safe layout and breaks one condition on the path to the trace, its
// owner or content, or the process owner.
TEST_F(AnyDeskReader, UnsafeTraceIsUnknown) {
  struct Case {
    const char* name;
    std::function<void()> change;
  };
  const Case cases[] = {
      {"home writable by its group", [&] { ::chmod(home_.c_str(), 0775); }},
      {"trace folder a link",
       [&] {
         // The real folder moves aside and a link takes its name, so the path still leads to a
         // valid trace.
         std::filesystem::rename(home_ / ".anydesk", home_ / "elsewhere");
         std::filesystem::create_directory_symlink(home_ / "elsewhere", home_ / ".anydesk");
       }},
      {"trace of another user",
       [&] { ::chown((home_ / ".anydesk/anydesk.trace").c_str(), user + 1, user + 1); }},
      {"trace not UTF-8", [&] { writeTrace("\xff\xfe\n"); }},
      {"trace missing", [&] { std::filesystem::remove(home_ / ".anydesk/anydesk.trace"); }},
      {"another user's AnyDesk",
       [&] {
         // The world and the row change together so they still agree; only the owner differs from
         // the asked-for user.
         world_->processes[2000].userID = user + 1;
         rows_[1].userID = user + 1;
       }},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    testCase.change();
    EXPECT_EQ(read(rows_), RemoteSourceState::unknown());
    // Back to the safe layout for the next case.
    std::filesystem::remove_all(home_);
    // The folders are recreated with the owner and modes the constructor set.
    std::filesystem::create_directories(home_ / ".anydesk");
    ::chown(home_.c_str(), user, user);
    ::chmod(home_.c_str(), 0755);
    ::chown((home_ / ".anydesk").c_str(), user, user);
    ::chmod((home_ / ".anydesk").c_str(), 0700);
    writeTrace(trace());
    // Undoes the last case's owner change in both places.
    world_->processes[2000].userID = user;
    rows_[1].userID = user;
  }
}

// Sixty-five candidate rows give unknown before any identity question is asked.
TEST_F(AnyDeskReader, SixtyFiveCandidatesAreUnknown) {
  std::vector<RemoteProcess> rows;
  for (std::int64_t id = 1; id <= 65; ++id) {
    rows.push_back({id, user, utc(2024, 3, 5, 9, 59), anyDesk_});
  }
  EXPECT_EQ(read(rows), RemoteSourceState::unknown());
  EXPECT_EQ(world_->identityQuestions, 0);
}

}  // namespace
}  // namespace korvanite
