#include "Platform/SessionBus/SocketBusExchange.h"

#include <dbus/dbus.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <thread>
#include <utility>

namespace korvanite::platform {

namespace {

// One turn at most: the exchange looks at the deadline and at cancelled between turns.
constexpr std::chrono::milliseconds kExchangeTurn{50};
// How long the exchange waits before it tries again to connect to a daemon whose queue is full.
constexpr std::chrono::milliseconds kConnectRetry{10};

// The EXTERNAL mechanism's identity: the user id in decimal, each character as two hex digits.
std::string externalIdentity() {
  static constexpr char hex[] = "0123456789abcdef";
  std::string identity;
  for (const char digit : std::to_string(::getuid())) {
    const auto code = static_cast<unsigned char>(digit);
    identity += hex[code >> 4];
    identity += hex[code & 0xF];
  }
  return identity;
}

// What the exchange opens with: the nul byte, the EXTERNAL authentication and, without waiting for its OK,
// BEGIN, behind which the first calls follow.
std::string authentication() {
  return std::string(1, '\0') + "AUTH EXTERNAL " + externalIdentity() + "\r\nBEGIN\r\n";
}

}  // namespace

std::optional<std::string> SocketBusExchange::unixSocketOf(const std::string& address) {
  DBusAddressEntry** entries = nullptr;
  int count = 0;
  DBusError error;
  dbus_error_init(&error);
  if (!dbus_parse_address(address.c_str(), &entries, &count, &error)) {
    dbus_error_free(&error);
    return std::nullopt;
  }
  std::optional<std::string> socket;
  // libdbus tries the entries in order: only a first entry that is a unix socket is taken here.
  if (count > 0) {
    const char* method = dbus_address_entry_get_method(entries[0]);
    if (method && std::strcmp(method, "unix") == 0) {
      if (const char* path = dbus_address_entry_get_value(entries[0], "path"); path && *path) {
        socket = std::string(path);
      } else if (const char* name = dbus_address_entry_get_value(entries[0], "abstract"); name && *name) {
        socket = std::string(1, '\0') + name;
      }
    }
  }
  dbus_address_entries_free(entries);
  return socket;
}

SocketBusExchange::SocketBusExchange(const std::string& socket, Clock::time_point deadline,
                                     const std::atomic<bool>& cancelled) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (socket.empty() || socket.size() >= sizeof address.sun_path) {
    close(State::closed, "its socket's name does not fit a socket address");
    return;
  }
  socket_ = UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!socket_) {
    close(State::closed, std::string("no socket: ") + std::strerror(errno));
    return;
  }
  socket.copy(address.sun_path, socket.size());
  // An abstract name is as long as it is; a path ends with its nul.
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + socket.size() +
                                             (socket.front() == '\0' ? 0 : 1));
  while (::connect(socket_.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    if (errno == EINTR) {
      continue;
    }
    // The daemon takes no more connections for now: its queue is full.
    if (errno == EAGAIN) {
      if (Clock::now() >= deadline || cancelled.load()) {
        close(State::unanswered, "it did not take the connection in time");
        return;
      }
      std::this_thread::sleep_for(kConnectRetry);
      continue;
    }
    close(State::closed, std::strerror(errno));
    return;
  }
  outgoing_ = authentication();
}

SocketBusExchange::SocketBusExchange(UniqueFd connected) : socket_(std::move(connected)) {
  if (!socket_) {
    close(State::closed, "no socket");
    return;
  }
  outgoing_ = authentication();
}

SocketBusExchange::~SocketBusExchange() {
  for (const auto& [serial, message] : answers_) {
    dbus_message_unref(message);
  }
}

std::uint32_t SocketBusExchange::send(DBusMessage* call) {
  if (state_ != State::open || !call) {
    return 0;
  }
  const std::uint32_t serial = serial_ + 1;
  dbus_message_set_serial(call, serial);
  char* bytes = nullptr;
  int length = 0;
  if (!dbus_message_marshal(call, &bytes, &length)) {
    return 0;
  }
  outgoing_.append(bytes, static_cast<std::size_t>(length));
  dbus_free(bytes);
  serial_ = serial;
  return serial;
}

bool SocketBusExchange::awaitAll(std::initializer_list<std::uint32_t> calls, Clock::time_point deadline,
                                 const std::atomic<bool>& cancelled) {
  while (!answered(calls) && state_ == State::open && !cancelled.load()) {
    // Rounded up: the exchange gives up only once the deadline has passed.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      break;
    }
    turn(std::min(left, kExchangeTurn));
  }
  return answered(calls);
}

DBusMessage* SocketBusExchange::answer(std::uint32_t serial) const {
  const auto found = answers_.find(serial);
  return found == answers_.end() ? nullptr : dbus_message_ref(found->second);
}

bool SocketBusExchange::answered(std::initializer_list<std::uint32_t> calls) const {
  return std::all_of(calls.begin(), calls.end(),
                     [this](std::uint32_t serial) { return serial == 0 || answers_.contains(serial); });
}

void SocketBusExchange::close(State state, std::string reason) {
  if (state_ != State::open) {
    return;
  }
  state_ = state;
  reason_ = std::move(reason);
  socket_.reset();
}

void SocketBusExchange::turn(std::chrono::milliseconds limit) {
  pollfd waiting{socket_.get(), static_cast<short>(POLLIN | (outgoing_.empty() ? 0 : POLLOUT)), 0};
  const int ready = ::poll(&waiting, 1, static_cast<int>(limit.count()));
  if (ready <= 0) {
    if (ready < 0 && errno != EINTR) {
      close(State::closed, std::string("it cannot be waited for: ") + std::strerror(errno));
    }
    return;
  }
  if ((waiting.revents & POLLOUT) != 0) {
    const ssize_t sent = ::send(socket_.get(), outgoing_.data(), outgoing_.size(), MSG_NOSIGNAL);
    if (sent > 0) {
      outgoing_.erase(0, static_cast<std::size_t>(sent));
    } else if (sent < 0 && errno != EAGAIN && errno != EINTR) {
      close(State::closed, "it closed the connection");
      return;
    }
  }
  if ((waiting.revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
    return;
  }
  char buffer[4096];
  const ssize_t count = ::recv(socket_.get(), buffer, sizeof buffer, 0);
  if (count == 0 || (count < 0 && errno != EAGAIN && errno != EINTR)) {
    close(State::closed, "it closed the connection");
    return;
  }
  if (count < 0) {
    return;
  }
  incoming_.append(buffer, static_cast<std::size_t>(count));
  if (!authenticated_) {
    readAuthentication();
  }
  if (authenticated_) {
    readMessages();
  }
}

// The daemon's one line in answer to the authentication: OK and its id, or REJECTED and the mechanisms it
// offers instead. Nothing of the line goes further: it is the daemon's text.
void SocketBusExchange::readAuthentication() {
  const std::size_t end = incoming_.find("\r\n");
  if (end == std::string::npos) {
    if (incoming_.size() > maxLine) {
      close(State::closed, "it answered the authentication with an endless line");
    }
    return;
  }
  const std::string line = incoming_.substr(0, end);
  incoming_.erase(0, end + 2);
  if (line == "OK" || line.rfind("OK ", 0) == 0) {
    authenticated_ = true;
  } else if (line == "REJECTED" || line.rfind("REJECTED ", 0) == 0) {
    close(State::refused, "it refused the authentication");
  } else {
    close(State::closed, "it answered the authentication with neither OK nor REJECTED");
  }
}

// Each whole message, as libdbus checks it; the answers to the exchange's calls are kept, anything else the
// daemon sends (its signals) is let go.
void SocketBusExchange::readMessages() {
  while (state_ == State::open) {
    // The buffer holds at most one message the exchange reads and one chunk more.
    const int needed =
        dbus_message_demarshal_bytes_needed(incoming_.data(), static_cast<int>(incoming_.size()));
    if (needed < 0 || static_cast<std::size_t>(needed) > maxMessage) {
      close(State::closed, "it sent a message the probe does not read");
      return;
    }
    if (needed == 0 || incoming_.size() < static_cast<std::size_t>(needed)) {
      return;
    }
    DBusError error;
    dbus_error_init(&error);
    DBusMessage* message = dbus_message_demarshal(incoming_.data(), needed, &error);
    incoming_.erase(0, static_cast<std::size_t>(needed));
    if (!message) {
      dbus_error_free(&error);
      close(State::closed, "it sent a message that is not well-formed");
      return;
    }
    const int type = dbus_message_get_type(message);
    const std::uint32_t replied = dbus_message_get_reply_serial(message);
    if ((type == DBUS_MESSAGE_TYPE_METHOD_RETURN || type == DBUS_MESSAGE_TYPE_ERROR) && replied != 0 &&
        replied <= serial_ && !answers_.contains(replied)) {
      answers_.emplace(replied, message);
    } else {
      dbus_message_unref(message);
    }
  }
}

}  // namespace korvanite::platform
