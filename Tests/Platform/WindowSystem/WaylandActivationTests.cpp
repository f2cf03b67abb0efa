// The compositor's activation protocol as the program speaks it, checked against a compositor of the
// test's own that offers a seat, surfaces and (where a case says so) xdg_activation_v1, and records every
// request of the protocol it gets: the token is asked for with the choice's serial, seat and surface, and
// handed in once, for the window to come forward, only after the compositor issued it and only for a
// surface the compositor has mapped.
#include <gtest/gtest.h>
#include <wayland-client.h>
#include <wayland-server.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/WindowSystem/WaylandActivation.h"
#include "Tests/Platform/WindowSystem/ServedWaylandDisplay.h"
#include "Tests/Support/TemporaryFolder.h"
#include "xdg-activation-v1-server-protocol.h"

namespace korvanite::platform {
namespace {

// What the compositor was asked, in the order it was asked. Objects are named by their protocol ids,
// which are the same on both ends of the connection.
struct TokenRequest {
  std::optional<std::uint32_t> serial;
  std::optional<std::uint32_t> seat;
  std::optional<std::uint32_t> surface;
  bool committed = false;
  std::string issued;
};

struct Activation {
  std::string token;
  std::uint32_t surface = 0;
};

struct Record {
  std::vector<TokenRequest> tokens;
  std::vector<Activation> activations;
};

// A compositor on a socket in a folder of its own, served on a thread of its own until it ends. Tokens are
// issued on their commit, unless the compositor is told to hold them back; told to refuse them, it issues
// empty ones.
class ActivatingCompositor {
 public:
  ActivatingCompositor(const testsupport::TemporaryFolder& folder, bool offersActivation)
      : served_((folder / "compositor").string()) {
    wl_global_create(served_.display(), &wl_compositor_interface, 4, this, &bindCompositor);
    wl_global_create(served_.display(), &wl_seat_interface, 1, this, &bindSeat);
    if (offersActivation) {
      wl_global_create(served_.display(), &xdg_activation_v1_interface, 1, this, &bindActivation);
    }
    served_.serve();
  }

  const std::string& socket() const { return served_.socket(); }
  Record record() const {
    const std::lock_guard lock(mutex_);
    return record_;
  }
  // Tokens committed from now on are issued only once release() is called.
  void holdTokens() {
    const std::lock_guard lock(mutex_);
    holding_ = true;
  }
  // Tokens issued from now on are empty.
  void refuseTokens() {
    const std::lock_guard lock(mutex_);
    refusing_ = true;
  }
  void release() {
    served_.whileHeld([this] {
      const std::lock_guard lock(mutex_);
      holding_ = false;
      for (wl_resource* token : held_) {
        issue(token);
      }
      held_.clear();
    });
  }

 private:
  struct TokenState {
    ActivatingCompositor* compositor;
    std::size_t index;
  };

  static ActivatingCompositor& of(wl_resource* resource) {
    return *static_cast<ActivatingCompositor*>(wl_resource_get_user_data(resource));
  }
  static void destroyResource(wl_client* /*client*/, wl_resource* resource) { wl_resource_destroy(resource); }

  static void bindCompositor(wl_client* client, void* data, uint32_t version, uint32_t id) {
    static const struct wl_compositor_interface implementation { &createSurface, nullptr };
    wl_resource* resource =
        wl_resource_create(client, &wl_compositor_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(resource, &implementation, data, nullptr);
  }
  static void createSurface(wl_client* client, wl_resource* compositor, uint32_t id) {
    static const struct wl_surface_interface implementation {
      &destroyResource, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
          nullptr
    };
    wl_resource* surface =
        wl_resource_create(client, &wl_surface_interface, wl_resource_get_version(compositor), id);
    wl_resource_set_implementation(surface, &implementation, nullptr, nullptr);
  }
  static void bindSeat(wl_client* client, void* data, uint32_t version, uint32_t id) {
    static const struct wl_seat_interface implementation { nullptr, nullptr, nullptr, nullptr };
    wl_resource* resource = wl_resource_create(client, &wl_seat_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(resource, &implementation, data, nullptr);
  }

  static void bindActivation(wl_client* client, void* data, uint32_t version, uint32_t id) {
    static const struct xdg_activation_v1_interface implementation { &destroyResource, &getToken, &activate };
    wl_resource* resource =
        wl_resource_create(client, &xdg_activation_v1_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(resource, &implementation, data, nullptr);
  }
  static void getToken(wl_client* client, wl_resource* activation, uint32_t id) {
    static const struct xdg_activation_token_v1_interface implementation {
      &setSerial, &setAppId, &setSurface, &commit, &destroyToken
    };
    ActivatingCompositor& self = of(activation);
    const std::lock_guard lock(self.mutex_);
    self.record_.tokens.emplace_back();
    wl_resource* token = wl_resource_create(client, &xdg_activation_token_v1_interface, 1, id);
    wl_resource_set_implementation(
        token, &implementation, new TokenState{&self, self.record_.tokens.size() - 1},
        [](wl_resource* resource) { delete static_cast<TokenState*>(wl_resource_get_user_data(resource)); });
  }
  static TokenRequest& requestOf(wl_resource* token) {
    auto* state = static_cast<TokenState*>(wl_resource_get_user_data(token));
    return state->compositor->record_.tokens[state->index];
  }
  static std::mutex& mutexOf(wl_resource* token) {
    return static_cast<TokenState*>(wl_resource_get_user_data(token))->compositor->mutex_;
  }
  static void setSerial(wl_client* /*client*/, wl_resource* token, uint32_t serial, wl_resource* seat) {
    const std::lock_guard lock(mutexOf(token));
    requestOf(token).serial = serial;
    requestOf(token).seat = wl_resource_get_id(seat);
  }
  static void setAppId(wl_client* /*client*/, wl_resource* /*token*/, const char* /*id*/) {}
  static void setSurface(wl_client* /*client*/, wl_resource* token, wl_resource* surface) {
    const std::lock_guard lock(mutexOf(token));
    requestOf(token).surface = wl_resource_get_id(surface);
  }
  static void commit(wl_client* /*client*/, wl_resource* token) {
    auto* state = static_cast<TokenState*>(wl_resource_get_user_data(token));
    const std::lock_guard lock(state->compositor->mutex_);
    requestOf(token).committed = true;
    if (state->compositor->holding_) {
      state->compositor->held_.push_back(token);
    } else {
      state->compositor->issue(token);
    }
  }
  static void destroyToken(wl_client* /*client*/, wl_resource* token) {
    auto* state = static_cast<TokenState*>(wl_resource_get_user_data(token));
    {
      const std::lock_guard lock(state->compositor->mutex_);
      std::erase(state->compositor->held_, token);
    }
    wl_resource_destroy(token);
  }
  // With the mutex held. Named after the request it answers: "token-2" for the second.
  void issue(wl_resource* token) {
    TokenRequest& request = requestOf(token);
    request.issued =
        refusing_ ? ""
                  : "token-" +
                        std::to_string(static_cast<TokenState*>(wl_resource_get_user_data(token))->index + 1);
    xdg_activation_token_v1_send_done(token, request.issued.c_str());
  }
  static void activate(wl_client* /*client*/, wl_resource* activation, const char* token,
                       wl_resource* surface) {
    ActivatingCompositor& self = of(activation);
    const std::lock_guard lock(self.mutex_);
    self.record_.activations.push_back({token, wl_resource_get_id(surface)});
  }

  mutable std::mutex mutex_;
  Record record_;
  bool holding_ = false;
  bool refusing_ = false;
  std::vector<wl_resource*> held_;
  // Last: it ends, and stops serving, before the record its requests fill goes.
  testsupport::ServedWaylandDisplay served_;
};

// The program's end of the connection: a seat and two surfaces, the one that got the choice's press and
// the one of the window to come forward. The test dispatches its events, as Qt does in the program.
class Client {
 public:
  explicit Client(const std::string& socket) : display_(wl_display_connect(socket.c_str())) {
    if (!display_) {
      return;
    }
    wl_registry* registry = wl_display_get_registry(display_);
    wl_registry_add_listener(registry, &kListener, this);
    wl_display_roundtrip(display_);
    wl_registry_destroy(registry);
    if (compositor_) {
      chosenIn = wl_compositor_create_surface(compositor_);
      window = wl_compositor_create_surface(compositor_);
    }
    wl_display_roundtrip(display_);
  }
  ~Client() {
    if (!display_) {
      return;
    }
    for (wl_surface* surface : {chosenIn, window}) {
      if (surface) {
        wl_surface_destroy(surface);
      }
    }
    if (seat) {
      wl_seat_destroy(seat);
    }
    if (compositor_) {
      wl_compositor_destroy(compositor_);
    }
    wl_display_disconnect(display_);
  }

  bool connected() const { return display_ && seat && chosenIn && window; }
  wl_display* display() const { return display_; }
  // Everything asked so far has reached the compositor, and its answers are dispatched.
  void roundtrip() const { ASSERT_GE(wl_display_roundtrip(display_), 0); }
  static std::uint32_t idOf(void* object) { return wl_proxy_get_id(static_cast<wl_proxy*>(object)); }

  wl_seat* seat = nullptr;
  wl_surface* chosenIn = nullptr;
  wl_surface* window = nullptr;

 private:
  static void announced(void* data, wl_registry* registry, uint32_t name, const char* interface,
                        uint32_t /*version*/) {
    auto* self = static_cast<Client*>(data);
    if (std::string(interface) == wl_compositor_interface.name) {
      self->compositor_ =
          static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 4));
    } else if (std::string(interface) == wl_seat_interface.name) {
      self->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    }
  }
  static void withdrawn(void* /*data*/, wl_registry* /*registry*/, uint32_t /*name*/) {}
  static constexpr wl_registry_listener kListener{&announced, &withdrawn};

  wl_display* display_;
  wl_compositor* compositor_ = nullptr;
};

struct Connection {
  explicit Connection(bool offersActivation)
      : compositor(folder, offersActivation), client(compositor.socket()) {}
  testsupport::TemporaryFolder folder;
  ActivatingCompositor compositor;
  Client client;
};

TEST(WaylandActivation, IsOfferedOnlyWhereTheCompositorAnnouncesTheProtocol) {
  for (const bool offered : {true, false}) {
    SCOPED_TRACE(offered ? "announced" : "not announced (Weston 10)");
    Connection connection(offered);
    ASSERT_TRUE(connection.client.connected());
    EXPECT_EQ(WaylandActivation::offeredOn(connection.client.display()) != nullptr, offered);
  }
  EXPECT_EQ(WaylandActivation::offeredOn(nullptr), nullptr);
}

// The token is asked for with what the choice was made with, and handed in once, for the window, after it
// was issued; the compositor is asked nothing else.
TEST(WaylandActivation, TheChoicesTokenIsAskedForWithItsInputAndHandedInOnceForTheWindow) {
  Connection connection(true);
  Client& client = connection.client;
  ASSERT_TRUE(client.connected());
  auto activation = WaylandActivation::offeredOn(client.display());
  ASSERT_TRUE(activation);

  std::vector<WaylandActivation::Outcome> outcomes;
  activation->requestToken({client.seat, 4711, client.chosenIn},
                           [&](WaylandActivation::Outcome outcome) { outcomes.push_back(outcome); });
  // The window has no surface yet.
  activation->handInFor(nullptr, true);
  client.roundtrip();
  EXPECT_EQ(activation->issuedToken(), "token-1");
  EXPECT_TRUE(outcomes.empty()) << "handed in for no window";
  activation->handInFor(client.window, true);
  activation->handInFor(client.window, true);
  client.roundtrip();
  EXPECT_EQ(outcomes, std::vector{WaylandActivation::Outcome::handedIn});
  EXPECT_EQ(activation->issuedToken(), "");

  const Record record = connection.compositor.record();
  ASSERT_EQ(record.tokens.size(), 1U);
  EXPECT_EQ(record.tokens[0].serial, 4711U);
  EXPECT_EQ(record.tokens[0].seat, Client::idOf(client.seat));
  EXPECT_EQ(record.tokens[0].surface, Client::idOf(client.chosenIn));
  EXPECT_TRUE(record.tokens[0].committed);
  ASSERT_EQ(record.activations.size(), 1U) << "a token is used once";
  EXPECT_EQ(record.activations[0].token, "token-1");
  EXPECT_EQ(record.activations[0].surface, Client::idOf(client.window));
}

// When the token goes in depends on the window's surface: one the compositor has mapped (a window shown
// before and now minimised, on another workspace or behind a tab, which is never exposed while it stays
// there) gets it as soon as it is issued; one never mapped (a window's first showing) waits until it is
// named again as mapped, at its first expose. Named before or after the token came, it is handed in once; a
// token the compositor refused is never handed in.
TEST(WaylandActivation, TheTokenIsHandedInAsSoonAsTheWindowsSurfaceIsMapped) {
  using Outcome = WaylandActivation::Outcome;
  struct Case {
    const char* name;
    // The window is named while the compositor still holds its token back, else once the token is there.
    bool namedFirst;
    bool mapped;
    bool refused;
    // Handed in before the window is named again as mapped (its first expose).
    bool handedInBeforeExpose;
    std::vector<Outcome> outcomes;
  };
  const Case cases[] = {
      {"window mapped but not exposed gets the token handed in at once",
       false,
       true,
       false,
       true,
       {Outcome::handedIn}},
      {"mapped window named before the token came gets it as it comes",
       true,
       true,
       false,
       true,
       {Outcome::handedIn}},
      {"never-mapped window waits for its first expose", false, false, false, false, {Outcome::handedIn}},
      {"never-mapped window named before the token came waits for its first expose",
       true,
       false,
       false,
       false,
       {Outcome::handedIn}},
      {"a refused token is never handed in", false, true, true, false, {Outcome::refused}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    Connection connection(true);
    Client& client = connection.client;
    ASSERT_TRUE(client.connected());
    auto activation = WaylandActivation::offeredOn(client.display());
    ASSERT_TRUE(activation);
    if (row.refused) {
      connection.compositor.refuseTokens();
    }
    if (row.namedFirst) {
      connection.compositor.holdTokens();
    }
    std::vector<Outcome> outcomes;
    activation->requestToken({client.seat, 7, client.chosenIn},
                             [&](Outcome outcome) { outcomes.push_back(outcome); });
    client.roundtrip();
    if (row.namedFirst) {
      ASSERT_EQ(activation->issuedToken(), "") << "issued while held";
      activation->handInFor(client.window, row.mapped);
      connection.compositor.release();
      client.roundtrip();
    } else {
      activation->handInFor(client.window, row.mapped);
    }
    client.roundtrip();
    // The compositor has answered everything asked so far: its token has come, its record is complete.
    EXPECT_EQ(connection.compositor.record().tokens.at(0).issued, row.refused ? "" : "token-1");
    EXPECT_EQ(connection.compositor.record().activations.size(), row.handedInBeforeExpose ? 1U : 0U);

    activation->handInFor(client.window, true);
    client.roundtrip();
    const Record record = connection.compositor.record();
    EXPECT_EQ(outcomes, row.outcomes);
    if (row.refused) {
      EXPECT_TRUE(record.activations.empty());
    } else {
      ASSERT_EQ(record.activations.size(), 1U);
      EXPECT_EQ(record.activations[0].token, "token-1");
      EXPECT_EQ(record.activations[0].surface, Client::idOf(client.window));
    }
  }
}

// What becomes of a token asked for when something happens before the compositor issues it: a later
// choice takes its place, a forgotten choice is never handed in, and a choice whose surface is gone asks
// without one.
TEST(WaylandActivation, OnlyTheLastChoicesTokenIsEverHandedIn) {
  struct Case {
    const char* name;
    // Between the first request and the compositor's answer.
    enum class Step { choiceAgain, forgotten, noSurface } step;
    std::size_t tokensAsked;
    std::optional<std::string> handedIn;
  };
  const Case cases[] = {
      {"a second choice", Case::Step::choiceAgain, 2, "token-2"},
      {"the choice forgotten", Case::Step::forgotten, 1, std::nullopt},
      {"the press's surface gone", Case::Step::noSurface, 1, "token-1"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    Connection connection(true);
    Client& client = connection.client;
    ASSERT_TRUE(client.connected());
    auto activation = WaylandActivation::offeredOn(client.display());
    ASSERT_TRUE(activation);
    connection.compositor.holdTokens();
    // Which choice's token ended.
    std::vector<int> ended;
    activation->requestToken({client.seat, 10, row.step == Case::Step::noSurface ? nullptr : client.chosenIn},
                             [&](WaylandActivation::Outcome) { ended.push_back(1); });
    if (row.step == Case::Step::choiceAgain) {
      activation->requestToken({client.seat, 11, client.chosenIn},
                               [&](WaylandActivation::Outcome) { ended.push_back(2); });
    } else if (row.step == Case::Step::forgotten) {
      activation->forget();
    }
    client.roundtrip();
    connection.compositor.release();
    client.roundtrip();
    activation->handInFor(client.window, true);
    client.roundtrip();

    const Record record = connection.compositor.record();
    ASSERT_EQ(record.tokens.size(), row.tokensAsked);
    EXPECT_EQ(ended, row.handedIn ? std::vector<int>{static_cast<int>(row.tokensAsked)} : std::vector<int>{});
    EXPECT_EQ(record.tokens.back().serial, row.step == Case::Step::choiceAgain ? 11U : 10U);
    EXPECT_EQ(record.tokens.back().surface.has_value(), row.step != Case::Step::noSurface);
    if (row.handedIn) {
      ASSERT_EQ(record.activations.size(), 1U);
      EXPECT_EQ(record.activations[0].token, *row.handedIn);
      EXPECT_EQ(record.activations[0].surface, Client::idOf(client.window));
    } else {
      EXPECT_TRUE(record.activations.empty());
    }
  }
}

}  // namespace
}  // namespace korvanite::platform
