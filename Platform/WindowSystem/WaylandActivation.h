// The compositor's activation protocol (xdg_activation_v1) on a Wayland connection: a window comes to the
// front only when its program hands in a token that the compositor issued for an input event the program
// was given. The token is asked for as the person chooses (with that event's serial, its seat and the
// surface it arrived at) and handed in for the window to come forward as soon as that window can take it.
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
  // How a choice's token ended.
  enum class Outcome {
    // Handed in for the window to come forward.
    handedIn,
    // The compositor issued none (an empty token): there is nothing to hand in.
    refused,
  };

  // The protocol on display, when the compositor offers it; none where it does not (Weston 10) or the
  // compositor does not answer. Asks the compositor once, in a round trip on a queue of its own, so that
  // nothing of the connection's other events is dispatched meanwhile.
  static std::unique_ptr<WaylandActivation> offeredOn(wl_display* display);
  ~WaylandActivation();
  WaylandActivation(const WaylandActivation&) = delete;
  WaylandActivation& operator=(const WaylandActivation&) = delete;

  // Asks for a token for the choice input made, in place of any choice before it. The token arrives as an
  // event of the connection's default queue; ended is called once the token has been handed in or refused,
  // never for a choice forgotten or replaced.
  void requestToken(const ChoiceInput& input, std::function<void(Outcome)> ended);
  // The token the compositor issued for the last choice, until it is used; empty before it arrives.
  const std::string& issuedToken() const { return issued_; }
  // Names the window the last choice brings forward: surface is its surface (none while it has none), and
  // mapped whether the compositor has put that surface on the screen since it was made, wherever it is now
  // (minimised, on another workspace, behind a tab). A mapped surface gets the token as soon as it is
  // issued, at once if it already is; one not mapped yet waits until it is named again as mapped, since a
  // compositor drops the activation of a surface it has never shown. Named again, it replaces the surface
  // named before. The surface must stay valid until it is handed in, named again or forgotten.
  void handInFor(wl_surface* surface, bool mapped);
  // Forgets the last choice: its token, asked for or issued, is not used, and its window is not named.
  void forget();

 private:
  explicit WaylandActivation(xdg_activation_v1* activation);
  static void done(void* data, xdg_activation_token_v1* token, const char* issued);
  // Hands the token in once both it and a mapped surface are there.
  void handInWhenReady();
  void end(Outcome outcome);

  xdg_activation_v1* activation_;
  xdg_activation_token_v1* token_ = nullptr;
  std::string issued_;
  wl_surface* target_ = nullptr;
  bool targetMapped_ = false;
  std::function<void(Outcome)> onEnded_;
};

}  // namespace korvanite::platform
