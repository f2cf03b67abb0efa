// The compositor's activation protocol (xdg_activation_v1) on a Wayland connection: a window comes to the
// front only when its program hands in a token that the compositor issued for an input event the program
// was given. The token is asked for as the person chooses (with that event's serial, its seat and the
// surface it arrived at) and handed in for the window to come forward.
// Plain Wayland client code: the connection's owner (Qt, or a test) dispatches its events. Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct wl_display;
struct wl_seat;
struct wl_surface;
struct xdg_activation_v1;
struct xdg_activation_token_v1;

namespace korvanite::platform {

// The input event that made a choice: the serial the compositor gave it, the seat it came from and the
// surface that got it (none when that surface is gone; the token is then asked for without one).
struct ChoiceInput {
  wl_seat* seat = nullptr;
  std::uint32_t serial = 0;
  wl_surface* surface = nullptr;
};

class WaylandActivation {
 public:
  // The protocol on display, when the compositor offers it; none where it does not (Weston 10) or the
  // compositor does not answer. Asks the compositor once, in a round trip on a queue of its own, so that
  // nothing of the connection's other events is dispatched meanwhile.
  static std::unique_ptr<WaylandActivation> offeredOn(wl_display* display);
  ~WaylandActivation();
  WaylandActivation(const WaylandActivation&) = delete;
  WaylandActivation& operator=(const WaylandActivation&) = delete;

  // Asks for a token for the choice input made, in place of any token asked for or issued before. The
  // token arrives as an event of the connection's default queue; issued is called then.
  void requestToken(const ChoiceInput& input, std::function<void()> issued);
  // The token the compositor issued for the last choice, until it is used; empty before it arrives.
  const std::string& issuedToken() const { return issued_; }
  // Hands the issued token in for target (a surface whose window is mapped), once: false when no token
  // has been issued, or target is none.
  bool activate(wl_surface* target);
  // Forgets the last choice: its token, asked for or issued, is not used.
  void forget();

 private:
  explicit WaylandActivation(xdg_activation_v1* activation);
  static void done(void* data, xdg_activation_token_v1* token, const char* issued);

  xdg_activation_v1* activation_;
  xdg_activation_token_v1* token_ = nullptr;
  std::string issued_;
  std::function<void()> onIssued_;
};

}  // namespace korvanite::platform
