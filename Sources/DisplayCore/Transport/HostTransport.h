// The application's side of the pipe to the display helper Tandrel: starts one helper with pipes on its
// standard input and output, writes each command as one line and reads the reply that belongs to it,
// never waiting longer than the caller's limit. Also runs the short census helper ("--probe").
//
// Every instance operation runs on the queue given to the constructor (the native backend's queue), so
// the pipes and the read buffer need no lock; a call from anywhere else stops the program. The census
// and the helper's location may be asked for on any thread.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Dispatch/SerialQueue.h"
#include "Platform/Foundation/UniqueFd.h"
#include "Platform/Process/ChildProcess.h"
#include "Sources/DisplayCore/Journal/RecoveryJournal.h"
#include "Sources/DisplayCore/Model/DisplayCensus.h"
#include "Sources/DisplayCore/Model/HostError.h"
#include "Sources/DisplayCore/Protocol/TandrelCommand.h"
#include "Sources/DisplayCore/Protocol/TandrelReply.h"

namespace korvanite {

class HostTransport {
 public:
  // Time limits in seconds; 15s, 500ms and Seconds(0.2) all convert.
  using Seconds = std::chrono::duration<double>;

  // Reply lines and census documents must stay below this many unread bytes.
  static constexpr std::size_t outputLimit = 65536;

  // Starts the helper at helperURL ("--test-fixtures" when testFixturesOnly), its standard error shared
  // with this program. onExit (may be empty) is called once, on a watcher thread, when the helper ends
  // for any reason; it must not destroy the transport. Throws HostError::setupFailed() when the input
  // pipe cannot be configured (the helper is then killed and reaped), and the launcher's
  // std::system_error when the helper cannot be started. Must run on queue.
  HostTransport(const std::filesystem::path& helperURL, bool testFixturesOnly,
                std::shared_ptr<platform::SerialQueue> queue, std::function<void()> onExit);
  HostTransport(const HostTransport&) = delete;
  HostTransport& operator=(const HostTransport&) = delete;
  // Closes what is still open (the helper then reads end of input); never signals the helper.
  ~HostTransport();

  // Writes the command as one line and returns the reply carrying its requestID; replies without one
  // or with another (late answers to earlier commands) are dropped. Throws HostError, the coder's
  // errors for a command that cannot be encoded or a reply line that cannot be decoded (the line is
  // consumed either way), and TandrelProtocolError::invalidCommand for a reply of another protocol
  // version. A time limit leaves the transport connected; a half-written command or over-long output
  // closes it for good ("Die Displayverwaltung läuft nicht mehr." from then on).
  TandrelReply exchange(const TandrelCommand& command, Seconds timeout);

  // Waits until the helper has ended, then closes the pipes. HostError::stillExiting() when it still
  // runs after timeout; the pipes then stay open.
  void waitForExit(Seconds timeout);

  // Closes both pipes and forgets unread output; the helper reads end of input and ends.
  void closeHandles();

  // Ends the helper (SIGTERM, SIGKILL after 1 s) only when identity names it: same process number and
  // a birth token that proves it is this very, still living process. Otherwise, or when a signal cannot
  // be sent, RecoveryError::unsafeIdentity() and nothing is signalled. Then waits for the exit (2 s).
  void terminateOwnedProcess(const RecoveryProcessIdentity& identity);

  // Whether the helper still runs. On the queue.
  bool isRunning();
  // The helper's process number; any thread.
  pid_t processIdentifier() const;

  // Runs a census helper (helperURL, or defaultHelperURL() when absent) with "--probe" and, when asked,
  // "--physical-size", and returns its census. onLaunch gets the census helper's process number right
  // after its start. The limit covers the launch; the census helper is killed at the latest 0.2 s
  // after it. Throws HostError, the launcher's std::system_error or the census decoding error.
  static DisplayCensus probeDisplays(const std::optional<std::filesystem::path>& helperURL, Seconds timeout,
                                     bool includePhysicalSize,
                                     const std::function<void(pid_t)>& onLaunch = {});

  // The helper beside the running program, found from the program's own file (never from argv[0]):
  // X.app/Contents/Helpers/Tandrel inside an application bundle X.app, else "Tandrel" in the program's
  // folder. Empty when the program's own file cannot be read, so that nothing is started by mistake.
  static std::filesystem::path defaultHelperURL();
  // The same rule for a given program file.
  static std::filesystem::path helperURLBeside(const std::filesystem::path& programFile);

 private:
  void requireQueue(const char* operation) const;
  void writeCommand(const std::string& bytes, std::chrono::steady_clock::time_point deadline);

  std::shared_ptr<platform::SerialQueue> queue_;
  std::unique_ptr<platform::ChildProcess> process_;
  platform::UniqueFd input_;
  platform::UniqueFd output_;
  std::string buffered_;
};

}  // namespace korvanite
