// A session bus that misbehaves on purpose: a relay in front of a private bus daemon that forwards the
// bytes of each connection both ways. Delayed, it holds every chunk the daemon sends for a while before
// passing it on (a slow bus: each answer comes that much late). Stalling after the first, it serves the
// first connection (the start's probe) in full and forwards nothing of any later one, which it takes and
// leaves waiting (a bus that answered the probe and then stalled). Silent after the Hello, it serves each
// connection until the daemon's answer to the client's Hello has passed, to the byte, and then forwards
// nothing more either way, leaving the connection open (a bus that welcomes every client and then hangs).
// Holding the Hello after the first, it serves the first connection (the start's probe) in full and every
// later one until the daemon's answer to its Hello, which it holds with all the daemon sends after it until
// release(): the moment a connection is made is then the test's to choose, and releaseAndWait() returns
// once what was held has been passed on. Only these two modes read the
// D-Bus framing (BusStreamReader.h), and a connection whose bytes break it is closed. Silent, it takes every
// connection and forwards nothing (a bus daemon that hangs). The relay runs on a thread of its own until it
// is destroyed.
#pragma once

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Platform/Foundation/UniqueFd.h"
#include "Tests/DesktopHarness/Servers/BusStreamReader.h"

namespace korvanite::testsupport {

class BusRelay {
 public:
  enum class Mode { delayed, stallingAfterFirst, silentAfterHello, helloHeldAfterFirst, silent };

  // Listens at socket for connections it relays to the daemon listening at daemonSocket. delay: how long
  // the daemon's bytes are held (delayed mode). error() is empty once the relay takes connections.
  // accepted, when given, is called on the relay's thread with the count of connections taken so far; held,
  // when given, on the relay's thread as it holds the answer to a connection's Hello.
  BusRelay(const std::filesystem::path& socket, std::filesystem::path daemonSocket, Mode mode,
           std::chrono::milliseconds delay = std::chrono::milliseconds(0),
           std::function<void(int)> accepted = {}, std::function<void()> held = {})
      : socket_(socket),
        daemonSocket_(std::move(daemonSocket)),
        mode_(mode),
        delay_(delay),
        accepted_(std::move(accepted)),
        held_(std::move(held)) {
    listening_ = platform::UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    stop_ = platform::UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    release_ = platform::UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    passed_ = platform::UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    const sockaddr_un address = addressOf(socket_);
    if (!listening_ || !stop_ || !release_ || !passed_ ||
        socket_.string().size() >= sizeof(address.sun_path) ||
        ::bind(listening_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listening_.get(), 64) != 0) {
      error_ = "the relay cannot listen at " + socket_.string() + ": " + std::strerror(errno);
      return;
    }
    thread_ = std::thread([this] { run(); });
  }

  ~BusRelay() {
    if (thread_.joinable()) {
      const std::uint64_t one = 1;
      [[maybe_unused]] const auto written = ::write(stop_.get(), &one, sizeof one);
      thread_.join();
    }
    std::error_code ignored;
    std::filesystem::remove(socket_, ignored);
  }

  BusRelay(const BusRelay&) = delete;
  BusRelay& operator=(const BusRelay&) = delete;

  const std::string& error() const { return error_; }
  std::string address() const { return "unix:path=" + socket_.string(); }
  // Passes on what the relay holds of each connection's Hello and after it, and holds nothing more.
  void release() const {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(release_.get(), &one, sizeof one);
  }
  // release(), then waits at most limit until the relay has passed on all it held; whether it has.
  bool releaseAndWait(std::chrono::milliseconds limit) const {
    release();
    pollfd passed{passed_.get(), POLLIN, 0};
    const auto deadline = Clock::now() + limit;
    while (true) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      const int ready = ::poll(&passed, 1, static_cast<int>(std::max<long>(left.count(), 0)));
      if (ready > 0) {
        return true;
      }
      if (ready == 0 || errno != EINTR) {
        return false;
      }
    }
  }
  std::string environmentEntry() const { return "DBUS_SESSION_BUS_ADDRESS=" + address(); }

 private:
  using Clock = std::chrono::steady_clock;

  struct Chunk {
    Clock::time_point due;
    std::string bytes;
  };

  // One relayed connection: the client's end, the daemon's end, and the daemon's bytes held back; silent
  // after the Hello, both directions as read so far and the serial of the client's Hello once it is sent.
  struct Link {
    platform::UniqueFd client;
    platform::UniqueFd daemon;
    bool forwarding = true;
    std::deque<Chunk> held;
    BusStreamReader fromClient{BusStreamReader::Writer::client};
    BusStreamReader fromDaemon{BusStreamReader::Writer::daemon};
    std::optional<std::uint32_t> hello;
    // The Hello's answer has passed: nothing more is forwarded, and both ends stay open.
    bool silent = false;
    // Holding the Hello: its answer comes in the daemon's bytes held from now on (helloHeldAfterFirst).
    bool holding = false;
    // The first connection, which is served in full.
    bool first = false;
  };

  // The time a held chunk of the daemon's is due at while the relay holds the Hello.
  static constexpr Clock::time_point kHeldUntilReleased = Clock::time_point::max();

  static sockaddr_un addressOf(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.string().copy(address.sun_path, sizeof(address.sun_path) - 1);
    return address;
  }

  static bool sendAll(int descriptor, const char* bytes, std::size_t size) {
    while (size > 0) {
      const ssize_t sent = ::send(descriptor, bytes, size, MSG_NOSIGNAL);
      if (sent < 0 && errno == EINTR) {
        continue;
      }
      if (sent <= 0) {
        return false;
      }
      bytes += sent;
      size -= static_cast<std::size_t>(sent);
    }
    return true;
  }

  void accept() {
    platform::UniqueFd client(::accept4(listening_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!client) {
      return;
    }
    auto link = std::make_unique<Link>();
    link->client = std::move(client);
    link->forwarding = mode_ == Mode::delayed || mode_ == Mode::silentAfterHello ||
                       mode_ == Mode::helloHeldAfterFirst ||
                       (mode_ == Mode::stallingAfterFirst && taken_ == 0);
    link->first = taken_ == 0;
    ++taken_;
    if (accepted_) {
      accepted_(taken_);
    }
    if (link->forwarding) {
      link->daemon = platform::UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
      const sockaddr_un address = addressOf(daemonSocket_);
      if (!link->daemon ||
          ::connect(link->daemon.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return;  // the client sees its connection close
      }
    }
    links_.push_back(std::move(link));
  }

  // Moves what one end has to the other; false once either end closed.
  bool pass(Link& link, bool fromDaemon) {
    char buffer[65536];
    const int from = fromDaemon ? link.daemon.get() : link.client.get();
    const ssize_t count = ::recv(from, buffer, sizeof buffer, 0);
    if (count < 0 && errno == EINTR) {
      return true;
    }
    if (count <= 0) {
      return false;
    }
    std::string_view bytes(buffer, static_cast<std::size_t>(count));
    if (mode_ == Mode::silentAfterHello) {
      const auto forwarded = beforeSilence(link, fromDaemon, bytes);
      if (!forwarded) {
        return false;
      }
      bytes = bytes.substr(0, *forwarded);
    }
    if (mode_ == Mode::helloHeldAfterFirst && !link.first && !link.holding && !released_) {
      // Once the Hello's answer is among the daemon's bytes, this chunk and every later one wait.
      if (!beforeSilence(link, fromDaemon, bytes)) {
        return false;
      }
      if (link.silent) {
        link.holding = true;
        if (held_) {
          held_();
        }
      }
    }
    if (!fromDaemon) {
      return sendAll(link.daemon.get(), bytes.data(), bytes.size());
    }
    const auto due = link.holding && !released_
                         ? kHeldUntilReleased
                         : Clock::now() + (mode_ == Mode::delayed ? delay_ : std::chrono::milliseconds(0));
    link.held.push_back({due, std::string(bytes)});
    return true;
  }

  // Everything held for a Hello is due now, and nothing is held from now on.
  void releaseHeld() {
    std::uint64_t count = 0;
    [[maybe_unused]] const auto taken = ::read(release_.get(), &count, sizeof count);
    released_ = true;
    for (auto& link : links_) {
      for (auto& chunk : link->held) {
        chunk.due = std::min(chunk.due, Clock::now());
      }
    }
  }

  // How much of bytes passes before the connection falls silent: all of it until the daemon's answer to the
  // client's Hello, which is the last to pass; none for a stream that breaks the framing.
  static std::optional<std::size_t> beforeSilence(Link& link, bool fromDaemon, std::string_view bytes) {
    BusStreamReader& reader = fromDaemon ? link.fromDaemon : link.fromClient;
    for (const auto& message : reader.read(bytes)) {
      if (!fromDaemon && !link.hello && message.type == BusStreamReader::Type::methodCall &&
          message.member == "Hello") {
        link.hello = message.serial;
      }
      if (fromDaemon && link.hello && message.replySerial == link.hello &&
          (message.type == BusStreamReader::Type::methodReturn ||
           message.type == BusStreamReader::Type::error)) {
        link.silent = true;
        return message.end;
      }
    }
    if (reader.failed()) {
      return std::nullopt;
    }
    return bytes.size();
  }

  // Passes the daemon's bytes that are due; false once the client closed.
  bool deliverDue(Link& link) {
    while (!link.held.empty() && link.held.front().due <= Clock::now()) {
      const std::string& bytes = link.held.front().bytes;
      if (!sendAll(link.client.get(), bytes.data(), bytes.size())) {
        return false;
      }
      link.held.pop_front();
    }
    return true;
  }

  void run() {
    while (true) {
      std::vector<pollfd> waiting{
          {stop_.get(), POLLIN, 0}, {listening_.get(), POLLIN, 0}, {release_.get(), POLLIN, 0}};
      int timeout = -1;
      for (const auto& link : links_) {
        if (link->forwarding) {
          waiting.push_back({link->client.get(), POLLIN, 0});
          waiting.push_back({link->daemon.get(), POLLIN, 0});
          if (!link->held.empty() && link->held.front().due != kHeldUntilReleased) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(link->held.front().due - Clock::now());
            timeout = timeout < 0 ? static_cast<int>(std::max<long>(left.count(), 0))
                                  : std::min(timeout, static_cast<int>(std::max<long>(left.count(), 0)));
          }
        }
      }
      if (::poll(waiting.data(), waiting.size(), timeout) < 0 && errno != EINTR) {
        return;
      }
      if (waiting[0].revents != 0) {
        return;
      }
      if (waiting[1].revents & POLLIN) {
        accept();
      }
      if (waiting[2].revents & POLLIN) {
        releaseHeld();
      }
      std::size_t index = 3;
      for (auto& link : links_) {
        if (!link->forwarding) {
          continue;
        }
        const bool clientReady = waiting.size() > index && waiting[index].revents != 0;
        const bool daemonReady = waiting.size() > index + 1 && waiting[index + 1].revents != 0;
        index += 2;
        bool open = true;
        if (clientReady) {
          open = pass(*link, false);
        }
        if (open && daemonReady) {
          open = pass(*link, true);
        }
        if (open) {
          open = deliverDue(*link);
        }
        if (open && link->silent && mode_ == Mode::silentAfterHello) {
          // Everything up to the Hello's answer has passed; the rest is never read.
          link->forwarding = false;
        }
        if (!open) {
          // Both ends close; a stalling relay stalls from now on.
          link->forwarding = false;
          link->client.reset();
          link->daemon.reset();
        }
      }
      links_.erase(std::remove_if(links_.begin(), links_.end(),
                                  [](const auto& link) { return !link->forwarding && !link->client; }),
                   links_.end());
      if (released_ && !passedSaid_ &&
          std::all_of(links_.begin(), links_.end(), [](const auto& link) { return link->held.empty(); })) {
        passedSaid_ = true;
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(passed_.get(), &one, sizeof one);
      }
    }
  }

  std::filesystem::path socket_;
  std::filesystem::path daemonSocket_;
  Mode mode_;
  std::chrono::milliseconds delay_;
  platform::UniqueFd listening_;
  platform::UniqueFd stop_;
  std::string error_;
  std::function<void(int)> accepted_;
  std::function<void()> held_;
  platform::UniqueFd release_;
  bool released_ = false;
  // Told once everything held was passed on after the release.
  platform::UniqueFd passed_;
  bool passedSaid_ = false;
  std::vector<std::unique_ptr<Link>> links_;
  int taken_ = 0;
  std::thread thread_;
};

}  // namespace korvanite::testsupport
