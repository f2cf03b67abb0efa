#include "Sources/DisplayCore/Transport/HostTransport.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "Platform/Bundle/Bundle.h"
#include "Platform/Json/StrictJson.h"
#include "Platform/Process/DeadlineIO.h"
#include "Platform/Process/ProcessIdentity.h"
#include "Sources/DisplayCore/Journal/RecoveryError.h"
#include "Sources/DisplayCore/Protocol/TandrelProtocolError.h"

namespace korvanite {

namespace {

using platform::ChildProcess;
using platform::LaunchOptions;
using platform::StreamMode;
using platform::UniqueFd;

constexpr std::size_t chunkSize = 4096;

using Clock = std::chrono::steady_clock;

// The longest limit taken literally; anything longer waits this long, so that the deadline arithmetic
// cannot overflow.
constexpr HostTransport::Seconds longestLimit = std::chrono::hours(24 * 365 * 100);

// A limit that is not a number, or not above zero, counts as none at all, so that it can never mean
// "wait for ever".
Clock::duration limitDuration(HostTransport::Seconds limit) {
  if (!(limit > HostTransport::Seconds::zero())) {
    return Clock::duration::zero();
  }
  return std::chrono::ceil<Clock::duration>(std::min(limit, longestLimit));
}

Clock::time_point deadlineAfter(Clock::time_point start, HostTransport::Seconds limit) {
  return start + limitDuration(limit);
}

// The time left for a wait on a process; zero once the deadline has passed.
Clock::duration timeLeft(Clock::time_point deadline) {
  return std::max(deadline - Clock::now(), Clock::duration::zero());
}

// One chunk of at most 4,096 bytes from a pipe, or nothing at end of output. A wait that fails counts
// as reaching the limit.
std::optional<std::string> readChunk(const UniqueFd& fd, Clock::time_point deadline,
                                     const HostError& timeLimit) {
  std::array<char, chunkSize> chunk;
  const platform::DeadlineRead read = platform::readBefore(fd.get(), chunk.data(), chunk.size(), deadline);
  switch (read.outcome) {
    case platform::DeadlineRead::Outcome::data:
      return std::string(chunk.data(), read.count);
    case platform::DeadlineRead::Outcome::endOfInput:
      return std::nullopt;
    case platform::DeadlineRead::Outcome::timedOut:
    case platform::DeadlineRead::Outcome::waitFailed:
      throw timeLimit;
    case platform::DeadlineRead::Outcome::readFailed:
      break;
  }
  throw HostError::readFailed();
}

[[noreturn]] void offQueue(const char* operation) {
  std::fprintf(stderr, "HostTransport::%s called off the transport's queue\n", operation);
  std::abort();
}

}  // namespace

HostTransport::HostTransport(const std::filesystem::path& helperURL, bool testFixturesOnly,
                             std::shared_ptr<platform::SerialQueue> queue, std::function<void()> onExit)
    : queue_(std::move(queue)) {
  requireQueue("HostTransport");

  LaunchOptions options;
  options.executable = helperURL.string();
  if (testFixturesOnly) {
    options.arguments.push_back("--test-fixtures");
  }
  options.standardInput = StreamMode::pipe;
  options.standardOutput = StreamMode::pipe;
  options.standardError = StreamMode::inherit;
  // The launcher creates the pipes and starts the helper in one step and closes the helper's ends
  // there, so this program never holds the write end of the helper's output.
  auto process = ChildProcess::launch(options);
  UniqueFd input = process->takeStandardInput();
  UniqueFd output = process->takeStandardOutput();

  // A full pipe must make a write return at once, so that the deadline holds. Broken-pipe signals are
  // held back by each write (writeBefore): Linux has no per-descriptor switch.
  if (!platform::setNonBlocking(input.get())) {
    input.reset();
    output.reset();
    process->sendKill();
    process->waitFor(std::chrono::seconds(1));
    throw HostError::setupFailed();
  }

  // Registered only now: a helper that was never handed out must not report an exit.
  if (onExit) {
    process->onExit(std::move(onExit));
  }
  process_ = std::move(process);
  input_ = std::move(input);
  output_ = std::move(output);
}

HostTransport::~HostTransport() = default;

void HostTransport::requireQueue(const char* operation) const {
  if (!queue_ || !queue_->isCurrent()) {
    offQueue(operation);
  }
}

bool HostTransport::isRunning() {
  requireQueue("isRunning");
  return process_->isRunning();
}

pid_t HostTransport::processIdentifier() const {
  return process_->pid();
}

TandrelReply HostTransport::exchange(const TandrelCommand& command, Seconds timeout) {
  requireQueue("exchange");
  if (!process_->isRunning() || !input_ || !output_) {
    throw HostError::notRunning();
  }
  const Clock::time_point deadline = deadlineAfter(Clock::now(), timeout);
  std::string line = platform::json::encodeText(command);
  line.push_back('\n');
  writeCommand(line, deadline);

  while (true) {
    const auto end = buffered_.find('\n');
    if (end == std::string::npos) {
      auto chunk = readChunk(output_, deadline, HostError::noResponse());
      if (!chunk) {
        throw HostError::ended();
      }
      buffered_ += *chunk;
      if (buffered_.size() >= outputLimit) {
        // Where the next line would start is unknown now; no later reply can be trusted.
        closeHandles();
        throw HostError::responseInvalid();
      }
      continue;
    }
    // The line leaves the buffer before it is decoded, so a line that does not decode is reported
    // once and never read again by the next exchange.
    const std::string replyLine = buffered_.substr(0, end);
    buffered_.erase(0, end + 1);
    TandrelReply reply = platform::json::decodeText<TandrelReply>(replyLine);
    if (reply.protocolVersion != tandrelProtocolVersion) {
      throw TandrelProtocolError::invalidCommand();
    }
    if (reply.requestID == command.requestID) {
      return reply;
    }
  }
}

void HostTransport::writeCommand(const std::string& bytes, std::chrono::steady_clock::time_point deadline) {
  const platform::DeadlineWrite write = platform::writeBefore(input_.get(), bytes, deadline);
  if (write.outcome == platform::DeadlineWrite::Outcome::written) {
    return;
  }
  if (write.count > 0) {
    // Half a command can never be completed, so the helper gets no further command at all.
    input_.reset();
  }
  if (write.outcome == platform::DeadlineWrite::Outcome::timedOut) {
    throw HostError::noResponse();
  }
  throw HostError::sendFailed();
}

void HostTransport::waitForExit(Seconds timeout) {
  requireQueue("waitForExit");
  // The helper's pidfd wakes the wait the moment it ends, so no sleeping steps are needed.
  if (!process_->waitFor(limitDuration(timeout))) {
    throw HostError::stillExiting();
  }
  closeHandles();
}

void HostTransport::closeHandles() {
  requireQueue("closeHandles");
  input_.reset();
  output_.reset();
  buffered_.clear();
}

void HostTransport::terminateOwnedProcess(const RecoveryProcessIdentity& identity) {
  requireQueue("terminateOwnedProcess");
  if (identity.pid != process_->pid() ||
      platform::ownerState(identity.pid, identity.birthToken) != platform::OwnerState::alive) {
    throw RecoveryError::unsafeIdentity();
  }
  // Signals go through the helper's pidfd: they can reach no other process, even one that took over
  // the number.
  if (process_->sendTerminate() == platform::SignalDelivery::refused) {
    throw RecoveryError::unsafeIdentity();
  }
  if (!process_->waitFor(std::chrono::seconds(1))) {
    const platform::OwnerState state = platform::ownerState(identity.pid, identity.birthToken);
    if (state == platform::OwnerState::alive) {
      if (process_->sendKill() == platform::SignalDelivery::refused) {
        throw RecoveryError::unsafeIdentity();
      }
    } else if (state != platform::OwnerState::gone) {
      throw RecoveryError::unsafeIdentity();
    }
  }
  waitForExit(Seconds(2));
}

DisplayCensus HostTransport::probeDisplays(const std::optional<std::filesystem::path>& helperURL,
                                           Seconds timeout, bool includePhysicalSize,
                                           const std::function<void(pid_t)>& onLaunch) {
  const Clock::time_point deadline = deadlineAfter(Clock::now(), timeout);
  LaunchOptions options;
  options.executable = (helperURL ? *helperURL : defaultHelperURL()).string();
  options.arguments.push_back("--probe");
  if (includePhysicalSize) {
    options.arguments.push_back("--physical-size");
  }
  options.standardInput = StreamMode::inherit;
  options.standardOutput = StreamMode::pipe;
  options.standardError = StreamMode::inherit;
  auto process = ChildProcess::launch(options);
  UniqueFd output = process->takeStandardOutput();

  // Whatever happens from here on, the census helper does not outlive this call.
  struct Reaper {
    ChildProcess& process;
    ~Reaper() {
      if (process.isRunning()) {
        process.sendKill();
        process.waitFor(std::chrono::milliseconds(200));
      }
    }
  } reaper{*process};

  if (onLaunch) {
    onLaunch(process->pid());
  }

  std::string collected;
  while (auto chunk = readChunk(output, deadline, HostError::probeTimedOut())) {
    collected += *chunk;
    if (collected.size() >= outputLimit) {
      throw HostError::probeOutputInvalid();
    }
  }
  const auto status = process->waitFor(timeLeft(deadline));
  if (!status) {
    throw HostError::probeTimedOut();
  }
  // A helper killed by a signal has not finished its census, whatever it wrote before.
  if (!status->success()) {
    throw HostError::probeFailed();
  }
  return platform::json::decodeText<DisplayCensus>(collected);
}

std::filesystem::path HostTransport::defaultHelperURL() {
  const auto program = platform::executablePath();
  if (!program) {
    return {};
  }
  return helperURLBeside(*program);
}

std::filesystem::path HostTransport::helperURLBeside(const std::filesystem::path& programFile) {
  const std::filesystem::path location = platform::Bundle::locationOfProgram(programFile);
  if (location.extension() == ".app") {
    return location / "Contents" / "Helpers" / "Tandrel";
  }
  return location / "Tandrel";
}

}  // namespace korvanite
