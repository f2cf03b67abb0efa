// An exchange with a bus daemon over a unix socket of its own, in one round trip where a libdbus connection
// takes three: the authentication, its BEGIN and the first calls go out in one write, as the protocol lets a
// client do, and the answers are read as they come. libdbus marshals the calls and checks every message the
// daemon sends as it would check it. For the probe of the session bus, on the probe's own thread: a slow bus
// then delays the start by one round trip where it would delay it by three. Nothing here waits longer than
// the deadline it is given.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>

#include "Platform/Foundation/UniqueFd.h"

struct DBusMessage;

namespace korvanite::platform {

class SocketBusExchange {
 public:
  using Clock = std::chrono::steady_clock;

  enum class State {
    // Connected; the daemon has not refused anything.
    open,
    // The daemon refused the authentication this exchange offers: a client that offers others may still
    // be let in.
    refused,
    // The connection could not be made, or it closed, or the daemon broke the protocol: reason() says which.
    closed,
    // The daemon did not take the connection by the deadline.
    unanswered,
  };

  // The socket named by the first entry of address (a bus address: entries separated by ';') that is a unix
  // socket, by path or by abstract name (then with a leading nul); none when no entry is or the address does
  // not parse.
  static std::optional<std::string> unixSocketOf(const std::string& address);

  // Connects to socket, trying again until deadline while the daemon's queue of connections is full, and
  // queues the authentication. Neither this nor any call below waits past the deadline it is given.
  SocketBusExchange(const std::string& socket, Clock::time_point deadline,
                    const std::atomic<bool>& cancelled);
  // Over a socket already connected to a daemon.
  explicit SocketBusExchange(UniqueFd connected);
  ~SocketBusExchange();
  SocketBusExchange(const SocketBusExchange&) = delete;
  SocketBusExchange& operator=(const SocketBusExchange&) = delete;

  State state() const { return state_; }
  // Whether the daemon has let the exchange in.
  bool authenticated() const { return authenticated_; }
  const std::string& reason() const { return reason_; }

  // Queues call behind what is queued, with the exchange's next serial; that serial, or 0 when the call
  // cannot be marshalled or the exchange is not open. The call is written by the next awaitAll().
  std::uint32_t send(DBusMessage* call);
  // Writes what is queued and reads the daemon's messages until each of calls is answered, the deadline has
  // passed, cancelled is set or the exchange is no longer open; whether each is answered. A call of serial
  // 0 counts as answered.
  bool awaitAll(std::initializer_list<std::uint32_t> calls, Clock::time_point deadline,
                const std::atomic<bool>& cancelled);
  // The daemon's answer to the call of serial, a reference of the caller's own; null while none came.
  DBusMessage* answer(std::uint32_t serial) const;

  // The longest message the exchange reads: its answers are small, and a daemon that sends more is not one
  // the probe needs to read.
  static constexpr std::size_t maxMessage = std::size_t{1} << 20;
  static constexpr std::size_t maxLine = 16384;

 private:
  bool answered(std::initializer_list<std::uint32_t> calls) const;
  void close(State state, std::string reason);
  // One turn: waits for the socket at most until limit, then writes and reads what it can.
  void turn(std::chrono::milliseconds limit);
  void readAuthentication();
  void readMessages();

  UniqueFd socket_;
  State state_ = State::open;
  std::string reason_;
  std::string outgoing_;
  std::string incoming_;
  bool authenticated_ = false;
  std::uint32_t serial_ = 0;
  std::map<std::uint32_t, DBusMessage*> answers_;
};

}  // namespace korvanite::platform
