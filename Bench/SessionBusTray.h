// A tray as a desktop without an X server has one, for the start bench's offscreen runs: a session bus of
// its own (the harness's PrivateSessionBus) and a StatusNotifierItem host on it, so that a program shows its
// status item there and does not open a window in its place. Both end with it, and with the process that
// started them.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Tests/DesktopHarness/Servers/PrivateSessionBus.h"

struct DBusConnection;

namespace korvanite::bench {

// The bus or the host cannot be started, or the host does not answer: what() says which and why in one
// line.
struct TrayError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class SessionBusTray {
 public:
  static constexpr const char* busProgram = testsupport::PrivateSessionBus::program;

  // Makes folder afresh and starts bus, its socket "bus" in folder, then host on it, as "host OUTPUT" with
  // OUTPUT "tray-host.json" in folder. Waits at most limit for each: for the bus until it says its address
  // (it takes connections then), for the host until OUTPUT exists (it has taken the watcher's name then);
  // and as long for each answer of holdsItemOf. Throws TrayError; whatever was started has ended by then
  // and folder is gone.
  SessionBusTray(std::filesystem::path folder, const std::filesystem::path& host,
                 std::chrono::milliseconds limit, const std::filesystem::path& bus = busProgram);
  // Ends the host, then the bus, and removes folder.
  ~SessionBusTray();
  SessionBusTray(const SessionBusTray&) = delete;
  SessionBusTray& operator=(const SessionBusTray&) = delete;

  // The bus's address, for DBUS_SESSION_BUS_ADDRESS.
  const std::string& address() const { return bus_->address(); }
  const std::filesystem::path& folder() const { return folder_; }
  // The bus's process and the host's.
  std::vector<pid_t> processes() const;

  // Whether an item that the process registered with the host is still there. Throws TrayError when the
  // host or the bus does not answer.
  bool holdsItemOf(pid_t process) const;

 private:
  void startBus(const std::filesystem::path& bus);
  void startHost(const std::filesystem::path& host);
  void end();

  std::filesystem::path folder_;
  std::chrono::milliseconds limit_;
  std::unique_ptr<testsupport::PrivateSessionBus> bus_;
  // The bench's own connection to the bus, made at the first question: plain libdbus, asked on the calling
  // thread, so that the bench runs no bus thread of its own.
  mutable DBusConnection* connection_ = nullptr;
  pid_t host_ = 0;
};

}  // namespace korvanite::bench
