// Whether the session bus answers, asked before the program or Qt first reaches for the bus. A bus daemon
// that takes a connection and never answers holds libdbus without limit, and Qt connects to the session
// bus synchronously wherever it is first asked for it: its accessibility bridge does so on the first widget.
// One such bus would keep the program from ever showing itself. The probe asks on a thread of its own, with
// a deadline, while the main loop runs; a bus that has not answered by then is taken away from the process
// (its address is replaced by one that fails at once), so that every connection to it, the program's, Qt's
// and its children's, fails at once instead of waiting. So is a bus that answers the Hello and then nothing,
// not even a question the daemon answers itself, sent right behind the Hello: every later call of the
// program would wait on it for libdbus's 25 seconds. In the same exchange as its Hello the probe asks
// what the start would otherwise ask one round trip after another (where the accessibility bus is, whether
// a tray host shows items), so that a slow bus delays the start by one round trip, not several. Main
// thread only, apart from its own thread.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Log/Logger.h"

namespace korvanite::platform {

class SessionBusProbe : public QObject {
  Q_OBJECT

 public:
  enum class Verdict {
    // The bus answered: the program uses it.
    answering,
    // There is no bus to ask, or it refused at once: connections to it fail by themselves.
    absent,
    // The bus did not answer by the deadline, or answered the Hello and nothing after it within
    // questionsLimit: the process goes on without it.
    silent,
  };

  // How the probe asked the bus: over its own exchange on the bus's unix socket, or through a connection of
  // libdbus (any other address, or a socket that did not let the exchange in).
  enum class Route { none, ownExchange, libdbus };

  // What an answering bus said of the desktop's services in the exchange of the probe.
  struct Desktop {
    // The address of the accessibility bus, when the desktop's accessibility registry is there and
    // accessibility is on (or QT_LINUX_ACCESSIBILITY_ALWAYS_ON asks for it, as in Qt); none otherwise.
    std::optional<std::string> accessibilityBus;
    // Whether the bus said so in time; without an answer the desktop's accessibility is unknown.
    bool accessibilityKnown = false;
    // Whether a tray host shows items (the status notifier watcher is there and says so); none when the
    // bus did not say in time.
    std::optional<bool> trayHostShowsItems;
  };

  // The address the process's environment gives the session bus, as libdbus finds it:
  // DBUS_SESSION_BUS_ADDRESS, else the socket "bus" in XDG_RUNTIME_DIR when there is one; none otherwise.
  static std::optional<std::string> addressOfProcess();
  // The address that stands in for a bus that did not answer: connecting to it fails at once.
  static constexpr const char* unreachableAddress = "unix:path=/dev/null";
  // Gives the process and its children the unreachable address in place of their session bus's. Before
  // anything of the process has connected to the bus: libdbus reads the address once.
  static void takeBusFromProcess();

  // How long the probe waits for its further questions once the bus has answered its Hello: they are
  // answered in the same round trip by a bus that works.
  static constexpr std::chrono::milliseconds questionsLimit{500};

  // address: the bus to ask; none for none. What the probe found goes to log, which must outlive it.
  explicit SessionBusProbe(std::optional<std::string> address, std::chrono::milliseconds deadline,
                           const LogSink& log = systemLogSink(), QObject* parent = nullptr);
  ~SessionBusProbe() override;

  // Asks the bus. decided() follows, on a later turn of the main loop, at the latest at the deadline.
  void start();
  std::optional<Verdict> verdict() const { return verdict_; }
  // Why the bus is absent or silent, for the log.
  const std::string& reason() const { return reason_; }
  // What an answering bus said of the desktop; empty for any other verdict.
  const Desktop& desktop() const { return desktop_; }
  // How the bus was asked, once the probe's thread has finished asking; none before, or when the probe
  // decided without it.
  Route route() const { return route_; }

 signals:
  void decided();

 private:
  struct Asking;

  void decide(Verdict verdict, std::string reason, Desktop desktop, Route route = Route::none);

  std::optional<std::string> address_;
  std::chrono::milliseconds deadline_;
  Logger logger_;
  std::shared_ptr<Asking> asking_;
  // Watches the descriptor through which the probe's thread tells its finding.
  std::unique_ptr<QSocketNotifier> told_;
  // Decides for a thread held before it could look at the deadline; stopped once the probe has decided, so
  // that an idle program is not woken by it.
  QTimer deadlineTimer_{this};
  // The bus answered by the deadline, and the timer now bounds the questions about the desktop.
  bool questionsTimed_ = false;
  std::optional<Verdict> verdict_;
  std::string reason_;
  Desktop desktop_;
  Route route_ = Route::none;
};

}  // namespace korvanite::platform
