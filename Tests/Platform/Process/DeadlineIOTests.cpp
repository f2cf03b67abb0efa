// Reads and writes on a pipe that never wait past their deadline: what each outcome means, that a
// deadline already passed reads and writes nothing, and that a time limit is never given up early.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "Platform/Foundation/UniqueFd.h"
#include "Platform/Process/DeadlineIO.h"
#include "Tests/Platform/Process/TestPipe.h"

namespace korvanite::platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using testing::makePipe;
using testing::Pipe;

// What is waiting in the pipe right now, without blocking.
std::string drainWaiting(const UniqueFd& readEnd) {
  std::string bytes;
  char buffer[4096];
  pollfd readable{readEnd.get(), POLLIN, 0};
  while (::poll(&readable, 1, 0) == 1 && (readable.revents & POLLIN) != 0) {
    const ssize_t count = ::read(readEnd.get(), buffer, sizeof buffer);
    if (count <= 0) {
      break;
    }
    bytes.append(buffer, static_cast<std::size_t>(count));
  }
  return bytes;
}

TEST(DeadlineRead, TellsDataEndOfInputTimeLimitAndFailureApart) {
  using Outcome = DeadlineRead::Outcome;
  struct Case {
    const char* name;
    std::function<void(Pipe&)> prepare;
    Clock::duration limit;  // the deadline, from just before the read
    Outcome outcome;
    std::string data;
  };
  const auto write = [](const char* text) {
    return [text](Pipe& pipe) {
      ASSERT_EQ(::write(pipe.writeEnd.get(), text, std::char_traits<char>::length(text)),
                static_cast<ssize_t>(std::char_traits<char>::length(text)));
    };
  };
  const auto writeAndHangUp = [write](const char* text) {
    return [write, text](Pipe& pipe) {
      write(text)(pipe);
      pipe.writeEnd.reset();
    };
  };
  const Case cases[] = {
      {"waiting data", write("abc"), 5s, Outcome::data, "abc"},
      {"data before the writer's hang-up comes first", writeAndHangUp("z"), 5s, Outcome::data, "z"},
      {"hang-up with nothing left is the end", writeAndHangUp(""), 5s, Outcome::endOfInput, ""},
      {"a passed deadline reads nothing, even with data waiting", write("late"), -1ms, Outcome::timedOut, ""},
      {"silence until the deadline", [](Pipe&) {}, 30ms, Outcome::timedOut, ""},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    Pipe pipe = makePipe();
    testCase.prepare(pipe);
    char buffer[16];
    const Clock::time_point start = Clock::now();
    const DeadlineRead read = readBefore(pipe.readEnd.get(), buffer, sizeof buffer, start + testCase.limit);
    EXPECT_EQ(read.outcome, testCase.outcome);
    EXPECT_EQ(std::string(buffer, read.count), testCase.data);
    if (testCase.outcome == Outcome::timedOut) {
      EXPECT_GE(Clock::now() - start, testCase.limit) << "the limit is never given up early";
      EXPECT_EQ(read.count, 0u);
    }
  }
}

TEST(DeadlineRead, ReadsAtMostTheBufferAndReportsAFailedRead) {
  Pipe pipe = makePipe();
  ASSERT_EQ(::write(pipe.writeEnd.get(), "abcdef", 6), 6);
  char buffer[4];
  const DeadlineRead first = readBefore(pipe.readEnd.get(), buffer, sizeof buffer, Clock::now() + 5s);
  ASSERT_EQ(first.outcome, DeadlineRead::Outcome::data);
  EXPECT_EQ(std::string(buffer, first.count), "abcd");
  EXPECT_EQ(drainWaiting(pipe.readEnd), "ef");

  // A descriptor that the wait reports but that cannot be read is a failed read, never silence.
  const int closed = pipe.readEnd.release();
  ::close(closed);
  const DeadlineRead failed = readBefore(closed, buffer, sizeof buffer, Clock::now() + 5s);
  EXPECT_EQ(failed.outcome, DeadlineRead::Outcome::readFailed);
  EXPECT_EQ(failed.error, EBADF);
}

TEST(DeadlineWrite, WritesEverythingOrSaysHowFarItGot) {
  using Outcome = DeadlineWrite::Outcome;

  // Four times a pipe's capacity while a reader drains it.
  {
    Pipe pipe = makePipe();
    ASSERT_TRUE(setNonBlocking(pipe.writeEnd.get()));
    const std::string data(4 * 65536, 'w');
    std::string received;
    std::thread reader([&] {
      char buffer[4096];
      ssize_t count;
      while ((count = ::read(pipe.readEnd.get(), buffer, sizeof buffer)) > 0) {
        received.append(buffer, static_cast<std::size_t>(count));
      }
    });
    const DeadlineWrite write = writeBefore(pipe.writeEnd.get(), data, Clock::now() + 30s);
    pipe.writeEnd.reset();
    reader.join();
    EXPECT_EQ(write.outcome, Outcome::written);
    EXPECT_EQ(write.count, data.size());
    EXPECT_EQ(received, data);
  }

  // Nobody reads: the pipe fills, and the deadline ends the write with the part that went in.
  {
    Pipe pipe = makePipe();
    ASSERT_TRUE(setNonBlocking(pipe.writeEnd.get()));
    const std::string data(4 * 65536, 'f');
    const Clock::time_point start = Clock::now();
    const DeadlineWrite write = writeBefore(pipe.writeEnd.get(), data, start + 40ms);
    EXPECT_GE(Clock::now() - start, 40ms) << "the limit is never given up early";
    EXPECT_EQ(write.outcome, Outcome::timedOut);
    EXPECT_GT(write.count, 0u);
    EXPECT_LT(write.count, data.size());
    EXPECT_EQ(drainWaiting(pipe.readEnd).size(), write.count);
  }

  // A passed deadline writes nothing; nothing to write is written at once.
  {
    Pipe pipe = makePipe();
    ASSERT_TRUE(setNonBlocking(pipe.writeEnd.get()));
    const DeadlineWrite late = writeBefore(pipe.writeEnd.get(), "late", Clock::now() - 1ms);
    EXPECT_EQ(late.outcome, Outcome::timedOut);
    EXPECT_EQ(late.count, 0u);
    EXPECT_EQ(drainWaiting(pipe.readEnd), "");
    EXPECT_EQ(writeBefore(pipe.writeEnd.get(), "", Clock::now() - 1ms).outcome, Outcome::written);
  }
}

TEST(DeadlineWrite, AReaderThatHasGoneIsAnErrorNeverASignal) {
  // The broken-pipe signal keeps its default disposition here: raised, it would end this test.
  Pipe pipe = makePipe();
  ASSERT_TRUE(setNonBlocking(pipe.writeEnd.get()));
  pipe.readEnd.reset();
  const DeadlineWrite write = writeBefore(pipe.writeEnd.get(), "command\n", Clock::now() + 5s);
  EXPECT_EQ(write.outcome, DeadlineWrite::Outcome::failed);
  EXPECT_EQ(write.error, EPIPE);
  EXPECT_EQ(write.count, 0u);
}

TEST(SetNonBlocking, SwitchesOnlyThatFlagOrSaysItCannot) {
  Pipe pipe = makePipe();
  const int before = ::fcntl(pipe.writeEnd.get(), F_GETFL);
  ASSERT_EQ(before & O_NONBLOCK, 0);
  ASSERT_TRUE(setNonBlocking(pipe.writeEnd.get()));
  EXPECT_EQ(::fcntl(pipe.writeEnd.get(), F_GETFL), before | O_NONBLOCK);
  EXPECT_EQ(::fcntl(pipe.readEnd.get(), F_GETFL) & O_NONBLOCK, 0) << "the other end is left alone";

  const int closed = pipe.writeEnd.release();
  ::close(closed);
  EXPECT_FALSE(setNonBlocking(closed));
}

}  // namespace
}  // namespace korvanite::platform
