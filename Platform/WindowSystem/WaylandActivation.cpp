/*
 * Finds the compositor's xdg_activation_v1 global in a private round trip, then runs one choice at
 * a time through it. requestToken asks for a token, done keeps the string the compositor issued,
 * and handInFor names the surface to bring forward; whichever of the two arrives last reaches
 * handInWhenReady, which activates the surface and reports the outcome. forget clears the token,
 * the string, the target and the callback, and both requestToken and the destructor call it first,
 * so a replaced or destroyed choice never reports.
 */
#include "Platform/WindowSystem/WaylandActivation.h"

#include <wayland-client.h>

#include <string_view>
#include <utility>

#include "xdg-activation-v1-client-protocol.h"

namespace korvanite::platform {

namespace {

constexpr std::string_view kActivation = "xdg_activation_v1";

struct Offer {
  wl_registry* registry = nullptr;
  xdg_activation_v1* activation = nullptr;
};

void announced(void* data, wl_registry* registry, uint32_t name, const char* interface,
               uint32_t /*version*/) {
  auto* offer = static_cast<Offer*>(data);
  // Only the first announcement is bound, always at version 1; any later one is ignored.
  if (interface && kActivation == interface && !offer->activation) {
    offer->activation =
        static_cast<xdg_activation_v1*>(wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1));
  }
}

// A withdrawn global needs no handling here: the registry is destroyed right after the round trip.
void withdrawn(void* /*data*/, wl_registry* /*registry*/, uint32_t /*name*/) {}

const wl_registry_listener kRegistryListener{announced, withdrawn};

}  // namespace

std::unique_ptr<WaylandActivation> WaylandActivation::offeredOn(wl_display* display) {
  if (!display) {
    return nullptr;
  }
  // A queue of its own: the round trip dispatches only the registry's announcements, while the rest of the
  // connection's events stay for its owner.
  wl_event_queue* queue = wl_display_create_queue(display);
  auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
  if (!queue || !wrapper) {
    if (wrapper) {
      wl_proxy_wrapper_destroy(wrapper);
    }
    if (queue) {
      wl_event_queue_destroy(queue);
    }
    return nullptr;
  }
  wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), queue);
  Offer offer;
  offer.registry = wl_display_get_registry(wrapper);
  // The wrapper only puts the registry on the private queue; the registry keeps that queue once
  // the wrapper goes.
  wl_proxy_wrapper_destroy(wrapper);
  bool answered = false;
  if (offer.registry && wl_registry_add_listener(offer.registry, &kRegistryListener, &offer) == 0) {
    // Every global is announced before the compositor answers the round trip.
    answered = wl_display_roundtrip_queue(display, queue) >= 0;
  }
  // The activation object was made on the private queue, which is destroyed a few lines below, so
  // it moves to the default queue first.
  if (offer.activation) {
    // Its tokens' events go to the connection's default queue, which the owner dispatches.
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(offer.activation), nullptr);
  }
  if (offer.registry) {
    wl_registry_destroy(offer.registry);
  }
  wl_event_queue_destroy(queue);
  // A global bound before the round trip failed is dropped as well, so the result is either a
  // fully answered offer or nothing.
  if (!answered || !offer.activation) {
    if (offer.activation) {
      xdg_activation_v1_destroy(offer.activation);
    }
    return nullptr;
  }
  return std::unique_ptr<WaylandActivation>(new WaylandActivation(offer.activation));
}

WaylandActivation::WaylandActivation(xdg_activation_v1* activation) : activation_(activation) {}

WaylandActivation::~WaylandActivation() {
  forget();
  xdg_activation_v1_destroy(activation_);
}

void WaylandActivation::requestToken(const ChoiceInput& input, std::function<void(Outcome)> ended) {
  forget();
  token_ = xdg_activation_v1_get_activation_token(activation_);
  if (!token_) {
    return;
  }
  static const xdg_activation_token_v1_listener listener{&WaylandActivation::done};
  onEnded_ = std::move(ended);
  xdg_activation_token_v1_add_listener(token_, &listener, this);
  if (input.seat) {
    xdg_activation_token_v1_set_serial(token_, input.serial, input.seat);
  }
  if (input.surface) {
    xdg_activation_token_v1_set_surface(token_, input.surface);
  }
  xdg_activation_token_v1_commit(token_);
}

void WaylandActivation::done(void* data, xdg_activation_token_v1* token, const char* issued) {
  auto* self = static_cast<WaylandActivation*>(data);
  // Ignores a done event for any token other than the current one.
  if (token != self->token_) {
    return;
  }
  // A null string counts as empty, which ends the choice as refused.
  self->issued_ = issued ? issued : "";
  // The token object is spent once issued; only its string is needed to activate.
  xdg_activation_token_v1_destroy(self->token_);
  self->token_ = nullptr;
  if (self->issued_.empty()) {
    self->target_ = nullptr;
    self->end(Outcome::refused);
    return;
  }
  self->handInWhenReady();
}

void WaylandActivation::handInFor(wl_surface* surface, bool mapped) {
  target_ = surface;
  targetMapped_ = mapped;
  handInWhenReady();
}

void WaylandActivation::handInWhenReady() {
  // Passes only for whichever of token and mapped target arrives second. For example, a token that
  // arrives while the named surface is not yet mapped waits here until handInFor(surface, true).
  if (issued_.empty() || !target_ || !targetMapped_) {
    return;
  }
  xdg_activation_v1_activate(activation_, issued_.c_str(), target_);
  // Cleared so that a later handInFor without a new choice activates nothing.
  issued_.clear();
  target_ = nullptr;
  end(Outcome::handedIn);
}

void WaylandActivation::end(Outcome outcome) {
  // Taken out first: the call may make the next choice.
  if (auto call = std::exchange(onEnded_, {})) {
    call(outcome);
  }
}

void WaylandActivation::forget() {
  if (token_) {
    xdg_activation_token_v1_destroy(token_);
    token_ = nullptr;
  }
  issued_.clear();
  target_ = nullptr;
  targetMapped_ = false;
  // Dropping the callback is what keeps a forgotten or replaced choice from ever reporting an
  // outcome.
  onEnded_ = {};
}

}  // namespace korvanite::platform
