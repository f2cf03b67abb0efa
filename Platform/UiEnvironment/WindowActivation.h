// How a window of the program comes to the front for a choice the person made in the program (an entry of
// its menu, a shortcut in one of its windows). On Wayland a window takes the focus only with a token that
// the compositor issued for an input event the program was given. Qt 6.4 asks for one with whatever serial
// came last, from the window that has the focus, and some compositors then only mark the window or bring
// forward the wrong one. Here the press that made the choice is noted as it arrives, a token is asked for
// with its serial, seat and surface as the choice is made, and it is handed in for the window the choice
// brings forward once that window is on the screen. Where the compositor does not offer the protocol
// (Weston 10), or off Wayland, the window is asked to come forward as Qt does. Main thread.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWindow>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "Platform/UiEnvironment/WaylandActivation.h"

namespace korvanite::platform {

class WindowActivation : public QObject {
 public:
  // How long a choice waits for the window it brings forward (which may have to be built first); the
  // compositors keep a token for longer.
  static constexpr std::chrono::seconds choiceLifetime{10};

  // Notes the presses the application gets from now on, so that a choice knows the one that made it.
  // After the application object is made; again changes nothing.
  static void notePresses();
  // The person made a choice with the press being handled: on Wayland a token is asked for with it.
  // Inside the handling of that press (or of the release that ends it).
  static void choiceMade();
  // Brings window forward (raised, then activated): with the token of a choice made within the lifetime,
  // else as Qt does.
  static void bringForward(QWindow& window);

  ~WindowActivation() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Press {
    std::uint32_t serial = 0;
    wl_seat* seat = nullptr;
    QPointer<QWindow> window;
  };

  WindowActivation();
  static WindowActivation* ofApplication();
  void choose();
  bool activateChosen(QWindow& window);
  // Hands the token in once it has arrived and the window is on the screen.
  void handInWhenReady();

  std::optional<Press> lastPress_;
  // Asked of the compositor at the first choice.
  bool protocolAsked_ = false;
  std::unique_ptr<WaylandActivation> protocol_;
  std::optional<std::chrono::steady_clock::time_point> chosenAt_;
  QPointer<QWindow> target_;
};

}  // namespace korvanite::platform
