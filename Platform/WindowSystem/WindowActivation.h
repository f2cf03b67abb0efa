// How a window of the program comes to the front for a choice the person made in the program (an entry of
// its menu, a shortcut in one of its windows). On Wayland a window takes the focus only with a token that
// the compositor issued for an input event the program was given. Qt 6.4 asks for one with whatever serial
// came last, from the window that has the focus, and some compositors then only mark the window or bring
// forward the wrong one. Here the press that made the choice is noted as it arrives, a token is asked for
// with its serial, seat and surface as the choice is made, and it is handed in for the window the choice
// brings forward: at once for a window that has been on the screen since it was last shown, wherever it is
// now (covered, minimised, on another workspace, behind a tab: a window the compositor does not show is
// never exposed, so it cannot wait for that), and at its first expose for a window shown for the first
// time. A choice that no token carries out (the compositor does not offer the protocol, as Weston 10, no
// press was noted, the token is refused or does not come) and every choice off Wayland bring the window
// forward as Qt does. Main thread.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "Platform/WindowSystem/WaylandActivation.h"

namespace korvanite::platform {

class WindowActivation : public QObject {
 public:
  // How long a choice waits for the window it brings forward (which may have to be built first); the
  // compositors keep a token for longer.
  static constexpr std::chrono::seconds choiceLifetime{10};
  // How long the window a choice brings forward waits for the token (and, shown for the first time, for its
  // first expose) before it asks to come forward as Qt does; a compositor issues a token within a round
  // trip.
  static constexpr std::chrono::seconds tokenWait{2};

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
  void ended(WaylandActivation::Outcome outcome);
  // The token does not come in time: the window asks to come forward as Qt does.
  void giveUp();
  void exposed(QWindow& window);
  bool wasMapped(const QWindow& window) const;
  void dropTarget();

  std::optional<Press> lastPress_;
  // Asked of the compositor at the first choice.
  bool protocolAsked_ = false;
  std::unique_ptr<WaylandActivation> protocol_;
  std::optional<std::chrono::steady_clock::time_point> chosenAt_;
  // The window the last choice brings forward, until its token is handed in.
  QPointer<QWindow> target_;
  QMetaObject::Connection targetHidden_;
  QTimer tokenWait_;
  // The windows that have been exposed since they were last shown: the compositor has mapped their
  // surfaces, which stay mapped while the windows are shown, seen or not.
  std::vector<QPointer<QWindow>> mapped_;
};

}  // namespace korvanite::platform
