#include "Platform/Power/LogindConnection.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace korvanite::platform {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* busService = "org.freedesktop.DBus";
constexpr const char* busPath = "/org/freedesktop/DBus";
constexpr const char* busInterface = "org.freedesktop.DBus";

void wake(const UniqueFd& descriptor) {
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = ::write(descriptor.get(), &one, sizeof one);
}

void drain(const UniqueFd& descriptor) {
  std::uint64_t count = 0;
  [[maybe_unused]] const auto taken = ::read(descriptor.get(), &count, sizeof count);
}

std::string errorText(int negativeErrno) {
  return std::strerror(-negativeErrno);
}

// The error a reply carries, or none for an answer.
std::optional<std::string> errorOf(sd_bus_message* reply) {
  if (!sd_bus_message_is_method_error(reply, nullptr)) {
    return std::nullopt;
  }
  const sd_bus_error* error = sd_bus_message_get_error(reply);
  return error != nullptr && error->name != nullptr ? error->name : "an error";
}

}  // namespace

// What the connection's owner and its thread share. The thread holds it until it ends, so that the owner may
// go at any moment.
struct LogindConnection::Shared {
  std::mutex mutex;
  bool stopping = false;
  std::deque<std::uint64_t> requests;
  std::vector<Event> events;
  // Readable when the thread should look at stopping and requests.
  UniqueFd toThread;
  // Readable when events wait.
  UniqueFd toOwner;

  void post(Event event) {
    {
      const std::lock_guard lock(mutex);
      if (stopping) {
        return;
      }
      events.push_back(std::move(event));
    }
    wake(toOwner);
  }
};

namespace {

// The thread's side: the bus connection and what it knows of logind.
class Serving {
 public:
  Serving(std::shared_ptr<LogindConnection::Shared> shared, std::string address,
          std::chrono::milliseconds limit)
      : shared_(std::move(shared)), address_(std::move(address)), limit_(limit) {}

  ~Serving() {
    // Closed without waiting for what is still queued: the bus may never take it.
    sd_bus_close_unref(bus_);
  }

  Serving(const Serving&) = delete;
  Serving& operator=(const Serving&) = delete;

  void run() {
    if (!connect() || !ask()) {
      return;
    }
    const Clock::time_point answersDue = Clock::now() + limit_;
    while (!ended_) {
      if (!dispatch()) {
        return;
      }
      if (!following_ && Clock::now() >= answersDue) {
        end(silence());
        return;
      }
      if (!await(answersDue)) {
        return;
      }
      sendRequests();
    }
  }

 private:
  bool connect() {
    int result = sd_bus_new(&bus_);
    if (result >= 0) {
      result = sd_bus_set_address(bus_, address_.c_str());
    }
    if (result >= 0) {
      result = sd_bus_set_bus_client(bus_, 1);
    }
    if (result >= 0) {
      result = sd_bus_set_method_call_timeout(
          bus_, static_cast<std::uint64_t>(std::chrono::microseconds(limit_).count()));
    }
    if (result >= 0) {
      result = sd_bus_start(bus_);
    }
    if (result < 0) {
      end("there is no system bus (" + address_ + ": " + errorText(result) + ")");
      return false;
    }
    return true;
  }

  // Sent in one go; the bus answers them in this order.
  bool ask() {
    const std::string owners = std::string("type='signal',sender='") + busService + "',path='" + busPath +
                               "',interface='" + busInterface + "',member='NameOwnerChanged',arg0='" +
                               LogindConnection::service + "'";
    // From any sender: the bus would take a well-known sender's name for its owner's at the time the rule is
    // added. The sender of each is judged here.
    const std::string announcements = std::string("type='signal',path='") + LogindConnection::path +
                                      "',interface='" + LogindConnection::interface +
                                      "',member='PrepareForSleep'";
    sd_bus_message* ownerCall = nullptr;
    int result = sd_bus_add_match_async(bus_, nullptr, owners.c_str(), &Serving::ownerChanged,
                                        &Serving::subscribed, this);
    if (result >= 0) {
      result =
          sd_bus_message_new_method_call(bus_, &ownerCall, busService, busPath, busInterface, "GetNameOwner");
    }
    if (result >= 0) {
      result = sd_bus_message_append(ownerCall, "s", LogindConnection::service);
    }
    if (result >= 0) {
      result = sd_bus_call_async(bus_, nullptr, ownerCall, &Serving::ownerAnswered, this, 0);
    }
    sd_bus_message_unref(ownerCall);
    if (result >= 0) {
      result = sd_bus_add_match_async(bus_, nullptr, announcements.c_str(), &Serving::announced,
                                      &Serving::announcementsSubscribed, this);
    }
    if (result < 0) {
      end("the system bus cannot be asked (" + errorText(result) + ")");
      return false;
    }
    return true;
  }

  // Handles everything the bus has for now; false once the connection has ended.
  bool dispatch() {
    while (!ended_) {
      const int result = sd_bus_process(bus_, nullptr);
      if (result < 0) {
        end(following_ ? "the system bus closed the connection (" + errorText(result) + ")"
                       : "there is no system bus (it closed the connection: " + errorText(result) + ")");
        return false;
      }
      if (result == 0) {
        break;
      }
    }
    return !ended_;
  }

  // Waits until the bus has something, a call's bound or answersDue passes, or the owner wants something;
  // false when the owner stops it.
  bool await(Clock::time_point answersDue) {
    const int events = sd_bus_get_events(bus_);
    std::uint64_t busDue = 0;
    if (events < 0 || sd_bus_get_timeout(bus_, &busDue) < 0) {
      end("the system bus closed the connection");
      return false;
    }
    int wait = -1;
    const auto consider = [&](Clock::time_point due) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now());
      const int milliseconds = static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 60'000));
      wait = wait < 0 ? milliseconds : std::min(wait, milliseconds);
    };
    if (busDue != UINT64_MAX) {
      // sd-bus gives an absolute time on the monotonic clock, as the steady clock is here.
      consider(Clock::time_point(std::chrono::microseconds(busDue)));
    }
    if (!following_) {
      consider(answersDue);
    }
    pollfd watched[2] = {{sd_bus_get_fd(bus_), static_cast<short>(events), 0},
                         {shared_->toThread.get(), POLLIN, 0}};
    if (::poll(watched, 2, wait) < 0 && errno != EINTR) {
      end(std::string("the system bus cannot be waited for (") + std::strerror(errno) + ")");
      return false;
    }
    if ((watched[1].revents & POLLIN) != 0) {
      drain(shared_->toThread);
    }
    const std::lock_guard lock(shared_->mutex);
    return !shared_->stopping;
  }

  void sendRequests() {
    std::deque<std::uint64_t> requests;
    {
      const std::lock_guard lock(shared_->mutex);
      requests.swap(shared_->requests);
    }
    for (const std::uint64_t request : requests) {
      sd_bus_message* call = nullptr;
      int result =
          sd_bus_message_new_method_call(bus_, &call, LogindConnection::service, LogindConnection::path,
                                         LogindConnection::interface, "Inhibit");
      if (result >= 0) {
        result = sd_bus_message_append(call, "ssss", "sleep", "Korvanite",
                                       "Switching the iPad display off before sleep", "delay");
      }
      if (result >= 0) {
        result = sd_bus_call_async(bus_, nullptr, call, &Serving::inhibitorAnswered, this, 0);
      }
      std::uint64_t cookie = 0;
      if (result >= 0) {
        result = sd_bus_message_get_cookie(call, &cookie);
      }
      sd_bus_message_unref(call);
      if (result < 0) {
        shared_->post(LogindConnection::Inhibitor{request, {}});
        continue;
      }
      inhibitorCalls_[cookie] = request;
    }
  }

  void end(std::string reason) {
    ended_ = true;
    shared_->post(LogindConnection::Ended{std::move(reason)});
  }

  void learnOwner(std::string owner) {
    if (owner == owner_) {
      return;
    }
    owner_ = std::move(owner);
    shared_->post(LogindConnection::OwnerChanged{!owner_.empty()});
  }

  static int subscribed(sd_bus_message* reply, void* self, sd_bus_error*) {
    static_cast<Serving*>(self)->refusedAnything(reply);
    return 0;
  }

  static int announcementsSubscribed(sd_bus_message* reply, void* self, sd_bus_error*) {
    auto* serving = static_cast<Serving*>(self);
    if (!serving->refusedAnything(reply) && !serving->ended_) {
      serving->following_ = true;
      serving->shared_->post(LogindConnection::Following{});
    }
    return 0;
  }

  // Ends the connection when reply is an error.
  bool refusedAnything(sd_bus_message* reply) {
    if (const auto error = errorOf(reply); error && !ended_) {
      endFor(*error, "the system bus does not pass on logind's signals");
      return true;
    }
    return false;
  }

  // Ends the connection for an error answer to one of the first questions.
  void endFor(const std::string& error, const std::string& refusal) {
    if (error == "org.freedesktop.DBus.Error.NoReply" || error == "org.freedesktop.DBus.Error.Timeout") {
      end(silence());
    } else {
      end(refusal + " (" + error + ")");
    }
  }

  std::string silence() const {
    return "the system bus does not answer (no answer within " + std::to_string(limit_.count()) + " ms)";
  }

  static int ownerAnswered(sd_bus_message* reply, void* self, sd_bus_error*) {
    auto* serving = static_cast<Serving*>(self);
    if (serving->ended_) {
      return 0;
    }
    if (const auto error = errorOf(reply)) {
      if (*error == "org.freedesktop.DBus.Error.NameHasNoOwner") {
        serving->learnOwner({});
      } else {
        serving->endFor(*error, "the system bus does not say who owns logind's name");
      }
      return 0;
    }
    const char* owner = nullptr;
    if (sd_bus_message_read(reply, "s", &owner) < 0 || owner == nullptr) {
      serving->end("the system bus answers who owns logind's name with something else");
      return 0;
    }
    serving->learnOwner(owner);
    return 0;
  }

  static int ownerChanged(sd_bus_message* signal, void* self, sd_bus_error*) {
    auto* serving = static_cast<Serving*>(self);
    const char* sender = sd_bus_message_get_sender(signal);
    const char* name = nullptr;
    const char* oldOwner = nullptr;
    const char* newOwner = nullptr;
    // Only the bus itself tells who owns a name.
    if (serving->ended_ || sender == nullptr || std::strcmp(sender, busService) != 0 ||
        sd_bus_message_read(signal, "sss", &name, &oldOwner, &newOwner) < 0 ||
        std::strcmp(name, LogindConnection::service) != 0) {
      return 0;
    }
    serving->learnOwner(newOwner);
    return 0;
  }

  static int announced(sd_bus_message* signal, void* self, sd_bus_error*) {
    auto* serving = static_cast<Serving*>(self);
    const char* sender = sd_bus_message_get_sender(signal);
    int sleeping = 0;
    // Anyone on the bus may send a signal with logind's path and interface; only logind's is believed.
    if (serving->ended_ || serving->owner_.empty() || sender == nullptr || serving->owner_ != sender ||
        sd_bus_message_read(signal, "b", &sleeping) < 0) {
      return 0;
    }
    serving->shared_->post(LogindConnection::Announcement{sleeping != 0});
    return 0;
  }

  static int inhibitorAnswered(sd_bus_message* reply, void* self, sd_bus_error*) {
    auto* serving = static_cast<Serving*>(self);
    std::uint64_t cookie = 0;
    if (sd_bus_message_get_reply_cookie(reply, &cookie) < 0) {
      return 0;
    }
    const auto call = serving->inhibitorCalls_.find(cookie);
    if (call == serving->inhibitorCalls_.end()) {
      return 0;
    }
    const std::uint64_t request = call->second;
    serving->inhibitorCalls_.erase(call);
    int descriptor = -1;
    UniqueFd held;
    if (!errorOf(reply) && sd_bus_message_read(reply, "h", &descriptor) >= 0 && descriptor >= 0) {
      // The reply owns its descriptor; ours must outlive it.
      held = UniqueFd(::fcntl(descriptor, F_DUPFD_CLOEXEC, 3));
    }
    serving->shared_->post(LogindConnection::Inhibitor{request, std::move(held)});
    return 0;
  }

  std::shared_ptr<LogindConnection::Shared> shared_;
  std::string address_;
  std::chrono::milliseconds limit_;
  sd_bus* bus_ = nullptr;
  bool following_ = false;
  bool ended_ = false;
  // The unique name that owns logind's name now; empty while none does.
  std::string owner_;
  // Inhibitor calls waiting for their answer, by their cookie.
  std::map<std::uint64_t, std::uint64_t> inhibitorCalls_;
};

}  // namespace

LogindConnection::LogindConnection(std::optional<std::string> address)
    : address_(address ? std::move(*address) : systemBusAddress()) {}

LogindConnection::~LogindConnection() {
  if (!shared_) {
    return;
  }
  {
    const std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
    shared_->events.clear();
  }
  wake(shared_->toThread);
}

std::string LogindConnection::systemBusAddress() {
  // Read here, on the thread that made the connection: the thread that serves it must not read an
  // environment that the program may change meanwhile.
  if (const char* address = ::secure_getenv("DBUS_SYSTEM_BUS_ADDRESS");
      address != nullptr && *address != '\0') {
    return address;
  }
  return "unix:path=/run/dbus/system_bus_socket";
}

bool LogindConnection::start() {
  if (shared_) {
    return false;
  }
  auto shared = std::make_shared<Shared>();
  shared->toThread = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  shared->toOwner = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!shared->toThread || !shared->toOwner) {
    return false;
  }
  try {
    // Never joined: its end waits for nothing of the bus, and nothing of the process waits for its end.
    std::thread([shared, address = address_] {
      Serving serving(shared, address, callLimit);
      serving.run();
    }).detach();
  } catch (const std::system_error&) {
    return false;
  }
  shared_ = std::move(shared);
  return true;
}

int LogindConnection::readyDescriptor() const {
  return shared_ ? shared_->toOwner.get() : -1;
}

std::vector<LogindConnection::Event> LogindConnection::take() {
  if (!shared_) {
    return {};
  }
  drain(shared_->toOwner);
  const std::lock_guard lock(shared_->mutex);
  return std::exchange(shared_->events, {});
}

std::uint64_t LogindConnection::requestInhibitor() {
  const std::uint64_t request = ++lastRequest_;
  if (shared_) {
    {
      const std::lock_guard lock(shared_->mutex);
      shared_->requests.push_back(request);
    }
    wake(shared_->toThread);
  }
  return request;
}

}  // namespace korvanite::platform
