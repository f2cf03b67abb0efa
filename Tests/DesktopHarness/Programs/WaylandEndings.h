// The endings of a program's windows as its own Wayland protocol log shows them (libwayland's client log,
// WAYLAND_DEBUG=1), and for each whether a frame the window had asked for could still come: a
// wl_surface.frame callback of the window's surface whose done had not been handed to the program when it
// destroyed the window's role (xdg_toplevel or xdg_popup), its xdg_surface or the surface itself. Requests
// are logged as the program sends them and events as they are handed to the program, from whichever thread,
// so the log's order is the order the program saw. A callback's deletion (wl_display.delete_id) does not
// end its wait: the deletion comes on the connection's main queue, the done on the queue of frames, and the
// program may be handed the deletion first, while the done is still to come.
//
// The log comes from a program under test and may hold anything: other lines (the program's own log), lines
// cut by a crash, ids that do not parse or that nothing made. Such lines are passed over; nothing is read
// outside a line, and every id is a 32-bit number or no id at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace korvanite::testsupport {

class WaylandEndings {
 public:
  enum class Kind { toplevel, popup };

  struct Ending {
    Kind kind = Kind::toplevel;
    std::uint32_t surface = 0;
    // Whether a frame callback of the surface was still waiting for its done.
    bool framePending = false;
    // The line of the log, counted from 1, whose request ended the window.
    std::size_t line = 0;

    bool operator==(const Ending&) const = default;
  };

  struct Tally {
    std::size_t endings = 0;
    std::size_t framePending = 0;
  };

  // Reads the log's next line (without its line break).
  void readLine(std::string_view line) {
    ++lines_;
    const auto message = parse(line);
    if (!message) {
      return;
    }
    if (message->sent) {
      request(*message);
    } else {
      event(*message);
    }
  }

  // Reads a whole log, line by line; a last line without a break counts too.
  void read(std::string_view log) {
    while (!log.empty()) {
      const std::size_t end = log.find('\n');
      readLine(log.substr(0, end));
      log = end == std::string_view::npos ? std::string_view() : log.substr(end + 1);
    }
  }

  const std::vector<Ending>& endings() const { return endings_; }

  // The surface that took the role last and has not ended yet; none when there is none.
  std::optional<std::uint32_t> newest(Kind kind) const {
    const auto found = newest_.find(kind);
    if (found == newest_.end() || !surfaces_.contains(found->second) || surfaces_.at(found->second).ended) {
      return std::nullopt;
    }
    return found->second;
  }

  // Whether a frame callback of the surface waits for its done.
  bool framePending(std::uint32_t surface) const {
    const auto waiting = waiting_.find(surface);
    return waiting != waiting_.end() && !waiting->second.empty();
  }

  Tally tally(Kind kind) const {
    Tally tally;
    for (const Ending& ending : endings_) {
      if (ending.kind == kind) {
        ++tally.endings;
        tally.framePending += ending.framePending ? 1 : 0;
      }
    }
    return tally;
  }

 private:
  // One line of the log: "[time] [discarded ][ -> ]interface@id.name(arguments)".
  struct Message {
    bool sent = false;
    bool discarded = false;
    std::string_view interface;
    std::uint32_t id = 0;
    std::string_view name;
    std::string_view arguments;
  };

  struct Surface {
    std::optional<Kind> role;
    bool ended = false;
  };

  static std::optional<std::uint32_t> number(std::string_view digits) {
    if (digits.empty() || digits.size() > 10) {
      return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char digit : digits) {
      if (digit < '0' || digit > '9') {
        return std::nullopt;
      }
      value = value * 10 + static_cast<std::uint64_t>(digit - '0');
    }
    if (value > UINT32_MAX) {
      return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
  }

  static bool isNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  }

  // "interface@id" at the start of text, and what follows it.
  static std::optional<std::pair<std::string_view, std::uint32_t>> object(std::string_view text,
                                                                          std::string_view& rest) {
    const std::size_t at = text.find('@');
    if (at == std::string_view::npos || at == 0) {
      return std::nullopt;
    }
    for (std::size_t index = 0; index < at; ++index) {
      if (!isNameCharacter(text[index])) {
        return std::nullopt;
      }
    }
    std::size_t end = at + 1;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
      ++end;
    }
    const auto id = number(text.substr(at + 1, end - at - 1));
    if (!id) {
      return std::nullopt;
    }
    rest = text.substr(end);
    return std::pair(text.substr(0, at), *id);
  }

  static std::optional<Message> parse(std::string_view line) {
    if (line.empty() || line.front() != '[') {
      return std::nullopt;
    }
    const std::size_t close = line.find("] ");
    if (close == std::string_view::npos) {
      return std::nullopt;
    }
    std::string_view text = line.substr(close + 2);
    Message message;
    constexpr std::string_view discarded = "discarded ";
    if (text.substr(0, discarded.size()) == discarded) {
      message.discarded = true;
      text.remove_prefix(discarded.size());
    }
    constexpr std::string_view sent = " -> ";
    if (text.substr(0, sent.size()) == sent) {
      message.sent = true;
      text.remove_prefix(sent.size());
    }
    std::string_view rest;
    const auto target = object(text, rest);
    if (!target || rest.empty() || rest.front() != '.') {
      return std::nullopt;
    }
    const std::size_t open = rest.find('(');
    if (open == std::string_view::npos || open == 1 || rest.back() != ')') {
      return std::nullopt;
    }
    message.interface = target->first;
    message.id = target->second;
    message.name = rest.substr(1, open - 1);
    message.arguments = rest.substr(open + 1, rest.size() - open - 2);
    return message;
  }

  // The id of the argument "interface@id" or "new id interface@id" of that interface in the arguments.
  static std::optional<std::uint32_t> argument(std::string_view arguments, std::string_view interface) {
    std::size_t from = 0;
    while (from < arguments.size()) {
      std::size_t end = arguments.find(", ", from);
      if (end == std::string_view::npos) {
        end = arguments.size();
      }
      std::string_view one = arguments.substr(from, end - from);
      constexpr std::string_view made = "new id ";
      if (one.substr(0, made.size()) == made) {
        one.remove_prefix(made.size());
      }
      std::string_view rest;
      const auto named = object(one, rest);
      if (named && rest.empty() && named->first == interface) {
        return named->second;
      }
      from = end + 2;
    }
    return std::nullopt;
  }

  void request(const Message& message) {
    if (message.interface == "wl_surface" && message.name == "frame") {
      if (const auto callback = argument(message.arguments, "wl_callback")) {
        callbacks_[*callback] = message.id;
        waiting_[message.id].insert(*callback);
      }
    } else if (message.interface == "xdg_wm_base" && message.name == "get_xdg_surface") {
      const auto made = argument(message.arguments, "xdg_surface");
      const auto surface = argument(message.arguments, "wl_surface");
      if (made && surface) {
        xdgSurfaces_[*made] = *surface;
      }
    } else if (message.interface == "xdg_surface" &&
               (message.name == "get_toplevel" || message.name == "get_popup")) {
      const bool toplevel = message.name == "get_toplevel";
      const auto made = argument(message.arguments, toplevel ? "xdg_toplevel" : "xdg_popup");
      const auto surface = xdgSurfaces_.find(message.id);
      if (made && surface != xdgSurfaces_.end()) {
        const Kind kind = toplevel ? Kind::toplevel : Kind::popup;
        (toplevel ? toplevels_ : popups_)[*made] = surface->second;
        surfaces_[surface->second] = Surface{kind, false};
        newest_[kind] = surface->second;
      }
    } else if (message.name == "destroy") {
      destroyed(message);
    }
  }

  void destroyed(const Message& message) {
    std::optional<std::uint32_t> surface;
    if (message.interface == "wl_surface") {
      surface = message.id;
    } else {
      const auto* owners = message.interface == "xdg_toplevel"  ? &toplevels_
                           : message.interface == "xdg_popup"   ? &popups_
                           : message.interface == "xdg_surface" ? &xdgSurfaces_
                                                                : nullptr;
      if (owners == nullptr) {
        return;
      }
      if (const auto found = owners->find(message.id); found != owners->end()) {
        surface = found->second;
      }
    }
    if (!surface) {
      return;
    }
    if (const auto found = surfaces_.find(*surface);
        found != surfaces_.end() && found->second.role && !found->second.ended) {
      found->second.ended = true;
      endings_.push_back(Ending{*found->second.role, *surface, framePending(*surface), lines_});
    }
    if (message.interface == "wl_surface") {
      // The id may be made again for another surface: nothing of this one stays.
      surfaces_.erase(*surface);
      if (const auto waiting = waiting_.find(*surface); waiting != waiting_.end()) {
        for (const std::uint32_t callback : waiting->second) {
          callbacks_.erase(callback);
        }
        waiting_.erase(waiting);
      }
    }
  }

  void event(const Message& message) {
    if (message.interface == "wl_callback" && message.name == "done") {
      // Handed to the program, or dropped as one it had destroyed already: it waits no more either way.
      settled(message.id);
    }
  }

  void settled(std::uint32_t callback) {
    const auto found = callbacks_.find(callback);
    if (found == callbacks_.end()) {
      return;
    }
    if (const auto waiting = waiting_.find(found->second); waiting != waiting_.end()) {
      waiting->second.erase(callback);
    }
    callbacks_.erase(found);
  }

  std::size_t lines_ = 0;
  std::vector<Ending> endings_;
  // Each frame callback waiting for its done, and the surface that asked for it.
  std::unordered_map<std::uint32_t, std::uint32_t> callbacks_;
  std::unordered_map<std::uint32_t, std::unordered_set<std::uint32_t>> waiting_;
  // The surfaces with a role, and the objects that give them their role, each with its surface.
  std::unordered_map<std::uint32_t, Surface> surfaces_;
  std::unordered_map<std::uint32_t, std::uint32_t> xdgSurfaces_;
  std::unordered_map<std::uint32_t, std::uint32_t> toplevels_;
  std::unordered_map<std::uint32_t, std::uint32_t> popups_;
  std::unordered_map<Kind, std::uint32_t> newest_;
};

}  // namespace korvanite::testsupport
