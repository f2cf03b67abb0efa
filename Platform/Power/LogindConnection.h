// logind as sleep handling follows it, on a connection of its own to the system bus, served by a thread of
// its own (sd-bus). Qt makes every D-Bus connection on its one D-Bus thread, which serves the session bus and
// the status item on it as well; a system bus that takes a connection and then stalls, before, during or
// after its Hello or at any moment later, would hold that thread. Here it holds only this connection's
// thread, which waits in one poll on the bus and on a descriptor that stops it: it ends at any moment without
// waiting for the bus, and destroying the object returns at once while the thread ends by itself.
//
// What the bus says comes back as events, in the order the bus sent it: readyDescriptor() turns readable,
// take() hands them over. The connection asks the bus, in this order, for logind's changes of owner, for
// the name's owner now, and only then for the sleep announcements: the bus answers the owner before it
// passes on any announcement, so each is judged against the owner of its time. Only PrepareForSleep from
// the current owner of org.freedesktop.login1 becomes an announcement: another sender cannot fake a sleep.
// Every call has a bound: a bus that has not answered those first questions within it ends the
// connection, and a later call that has no answer within it comes back refused. Used by the thread that
// made it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Platform/Foundation/UniqueFd.h"

namespace korvanite::platform {

class LogindConnection {
 public:
  static constexpr const char* service = "org.freedesktop.login1";
  static constexpr const char* path = "/org/freedesktop/login1";
  static constexpr const char* interface = "org.freedesktop.login1.Manager";
  // How long any one answer of the bus may take; the bus answers in milliseconds.
  static constexpr std::chrono::milliseconds callLimit{2000};

  // The bus answered the first questions: logind's announcements reach this connection from now on.
  struct Following {};
  // The bus cannot be used, or no longer: nothing follows this event.
  struct Ended {
    std::string reason;
  };
  // logind took its name, or a new logind took it over (present), or it let the name go.
  struct OwnerChanged {
    bool present;
  };
  // PrepareForSleep from logind: true before the sleep, false after the wake-up.
  struct Announcement {
    bool sleeping;
  };
  // logind's answer to an inhibitor request: its descriptor, or none where it refused or did not answer.
  struct Inhibitor {
    std::uint64_t request;
    UniqueFd descriptor;
  };
  using Event = std::variant<Following, Ended, OwnerChanged, Announcement, Inhibitor>;

  // address: the bus's address; none for the process's system bus, read from its environment now
  // (DBUS_SYSTEM_BUS_ADDRESS, else the system's socket).
  explicit LogindConnection(std::optional<std::string> address = std::nullopt);
  // Tells the thread to stop and returns at once.
  ~LogindConnection();
  LogindConnection(const LogindConnection&) = delete;
  LogindConnection& operator=(const LogindConnection&) = delete;

  // The system bus's address as the process's environment gives it.
  static std::string systemBusAddress();

  // Starts the thread, which connects; false when it cannot be started. Once only.
  bool start();
  // Readable while events wait; -1 before start().
  int readyDescriptor() const;
  // The events that came since the last call, oldest first.
  std::vector<Event> take();
  // Asks logind for a delay inhibitor ("sleep", mode "delay"); its answer comes as an Inhibitor event with
  // the number returned here.
  std::uint64_t requestInhibitor();

  // What the object shares with its thread; only the thread's side knows more of it.
  struct Shared;

 private:
  std::string address_;
  std::shared_ptr<Shared> shared_;
  std::uint64_t lastRequest_ = 0;
};

}  // namespace korvanite::platform
