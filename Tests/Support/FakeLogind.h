// logind as far as sleep handling uses it, for tests, on a connection of its own (sd-bus) to a private bus:
// it takes org.freedesktop.login1, answers Inhibit with one end of a pipe, so that the test sees exactly
// when an inhibitor is let go (the other end reports a hang-up), and announces sleep and wake-up. One that
// never publishes stands for another program on the bus sending the same signal. Nothing runs by itself:
// serve() answers what has come, whenever the test's loop turns; its descriptor is readable when something
// has. Ending it closes its connection, so that the bus lets its name go, as for a logind that stops.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/UniqueFd.h"

namespace korvanite::testsupport {

class FakeLogind {
 public:
  static constexpr const char* service = "org.freedesktop.login1";
  static constexpr const char* path = "/org/freedesktop/login1";
  static constexpr const char* interface = "org.freedesktop.login1.Manager";

  explicit FakeLogind(const std::string& address) {
    int result = sd_bus_new(&bus_);
    if (result >= 0) {
      result = sd_bus_set_address(bus_, address.c_str());
    }
    if (result >= 0) {
      result = sd_bus_set_bus_client(bus_, 1);
    }
    if (result >= 0) {
      // The test's own calls wait at most this long.
      result = sd_bus_set_method_call_timeout(bus_, 5'000'000);
    }
    if (result >= 0) {
      result = sd_bus_start(bus_);
    }
    const char* unique = nullptr;
    if (result >= 0) {
      // Waits for the bus's welcome, which names the connection.
      result = sd_bus_get_unique_name(bus_, &unique);
    }
    if (result < 0) {
      error_ = "logind's connection to " + address + " failed: " + std::strerror(-result);
      return;
    }
    uniqueName_ = unique;
  }
  ~FakeLogind() { sd_bus_close_unref(bus_); }
  FakeLogind(const FakeLogind&) = delete;
  FakeLogind& operator=(const FakeLogind&) = delete;

  // Empty once connected.
  const std::string& error() const { return error_; }
  const std::string& uniqueName() const { return uniqueName_; }
  int descriptor() const { return bus_ != nullptr ? sd_bus_get_fd(bus_) : -1; }

  // Serves logind's object and takes its name; the bus has given it the name when this returns true, and
  // error() says why otherwise.
  bool publish() {
    static const sd_bus_vtable manager[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("Inhibit", "ssss", "h", &FakeLogind::inhibit, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_SIGNAL("PrepareForSleep", "b", 0),
        SD_BUS_VTABLE_END,
    };
    if (!error_.empty()) {
      return false;
    }
    int result = sd_bus_add_object_vtable(bus_, nullptr, path, interface, manager, this);
    if (result >= 0) {
      // Queued behind a logind whose end the bus has not taken in yet, as a logind that restarts is.
      result = sd_bus_request_name(bus_, service, SD_BUS_NAME_QUEUE);
    }
    if (result < 0) {
      error_ = std::string("logind cannot take its name: ") + std::strerror(-result);
      return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!ownsTheName()) {
      if (std::chrono::steady_clock::now() > deadline) {
        error_ = "logind did not get its name within 5 s";
        return false;
      }
      // The bus tells a queued owner when the name is its own.
      sd_bus_wait(bus_, 100'000);
      serve();
    }
    return true;
  }

  // Sends PrepareForSleep, and returns once the bus has passed it on to everyone who follows it: what anyone
  // sends after this reaches them behind it.
  bool announce(bool sleeping) {
    return error_.empty() &&
           sd_bus_emit_signal(bus_, path, interface, "PrepareForSleep", "b", sleeping) >= 0 && roundTrip();
  }

  // Answers every request that has come.
  void serve() {
    while (error_.empty() && sd_bus_process(bus_, nullptr) > 0) {
    }
  }

  // How many subscriptions to signals the bus holds for all its clients, as its statistics say; none when it
  // does not say.
  std::optional<std::uint32_t> busMatchRules() {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    std::optional<std::uint32_t> rules;
    if (error_.empty() &&
        sd_bus_call_method(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus.Debug.Stats", "GetStats", &error, &reply, "") >= 0 &&
        sd_bus_message_enter_container(reply, 'a', "{sv}") > 0) {
      while (sd_bus_message_enter_container(reply, 'e', "sv") > 0) {
        const char* key = nullptr;
        std::uint32_t value = 0;
        if (sd_bus_message_read(reply, "s", &key) < 0) {
          break;
        }
        if (std::strcmp(key, "MatchRules") == 0 && sd_bus_message_read(reply, "v", "u", &value) >= 0) {
          rules = value;
        } else if (sd_bus_message_skip(reply, "v") < 0) {
          break;
        }
        sd_bus_message_exit_container(reply);
      }
    }
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return rules;
  }

  // Whether the inhibitor handed out as the index-th is still held by whoever got it.
  bool held(std::size_t index) const {
    if (index >= inhibitors.size()) {
      return false;
    }
    pollfd entry{inhibitors[index].get(), POLLIN, 0};
    return !(::poll(&entry, 1, 0) == 1 && (entry.revents & POLLHUP) != 0);
  }

  // The read ends of the inhibitors handed out, oldest first, and what each request asked for.
  std::vector<platform::UniqueFd> inhibitors;
  std::vector<std::string> requests;

 private:
  bool ownsTheName() {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    const char* owner = nullptr;
    const bool owns =
        sd_bus_call_method(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "GetNameOwner", &error, &reply, "s", service) >= 0 &&
        sd_bus_message_read(reply, "s", &owner) >= 0 && uniqueName_ == owner;
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return owns;
  }

  // A call the bus answers itself: it has handled everything sent before it.
  bool roundTrip() {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    const int result = sd_bus_call_method(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                          "org.freedesktop.DBus", "GetId", &error, &reply, "");
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return result >= 0;
  }

  static int inhibit(sd_bus_message* call, void* self, sd_bus_error*) {
    auto* logind = static_cast<FakeLogind*>(self);
    const char* what = nullptr;
    const char* who = nullptr;
    const char* why = nullptr;
    const char* mode = nullptr;
    if (sd_bus_message_read(call, "ssss", &what, &who, &why, &mode) < 0) {
      return sd_bus_reply_method_errorf(call, SD_BUS_ERROR_INVALID_ARGS, "four strings expected");
    }
    logind->requests.push_back(std::string(what) + " " + mode + " " + who + ": " + why);
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
      return sd_bus_reply_method_errorf(call, SD_BUS_ERROR_FAILED, "no pipe");
    }
    logind->inhibitors.emplace_back(ends[0]);
    const platform::UniqueFd writeEnd(ends[1]);
    // The reply takes a copy of its own.
    return sd_bus_reply_method_return(call, "h", writeEnd.get());
  }

  sd_bus* bus_ = nullptr;
  std::string error_;
  std::string uniqueName_;
};

}  // namespace korvanite::testsupport
