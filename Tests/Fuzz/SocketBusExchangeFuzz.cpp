// What a bus daemon may send the probe's socket exchange, as any bytes: the exchange reads them to their end
// over a socket pair, answering its three calls. It ends closed or refused, never still open, and keeps only
// answers to the calls it made, each a whole message as libdbus reads it; a broken stream says why.
#include <dbus/dbus.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>

#include "Platform/SessionBus/SocketBusExchange.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using korvanite::platform::SocketBusExchange;
  using korvanite::platform::UniqueFd;
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    return 0;
  }
  UniqueFd daemon(ends[1]);
  SocketBusExchange exchange{UniqueFd(ends[0])};
  std::uint32_t serials[3] = {};
  for (auto& serial : serials) {
    DBusMessage* call =
        dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "GetId");
    serial = exchange.send(call);
    dbus_message_unref(call);
  }
  // The input fits the socket's buffer; the end of the daemon's side ends the stream.
  if (::write(daemon.get(), data, size) != static_cast<ssize_t>(size)) {
    return 0;
  }
  ::shutdown(daemon.get(), SHUT_WR);
  const std::atomic<bool> cancelled{false};
  exchange.awaitAll({serials[0], serials[1], serials[2], 4},
                    SocketBusExchange::Clock::now() + std::chrono::seconds(5), cancelled);
  if (exchange.state() == SocketBusExchange::State::open || exchange.reason().empty()) {
    std::abort();
  }
  if (DBusMessage* stray = exchange.answer(4)) {
    dbus_message_unref(stray);
    std::abort();
  }
  for (const auto serial : serials) {
    if (DBusMessage* answer = exchange.answer(serial)) {
      if (dbus_message_get_reply_serial(answer) != serial) {
        std::abort();
      }
      dbus_message_unref(answer);
    }
  }
  return 0;
}
