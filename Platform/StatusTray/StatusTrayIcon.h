// The status item's icon in the desktop's X11 tray: a small window of its own that the tray embeds
// (XEmbed), which draws the icon over the tray's panel, shows the item's tooltip and tells of a press on
// it. It is made, docked and drawn over Qt's own connection to the X server and never reaches the session
// bus: Qt's own tray icon first asks the bus, with a call that waits, whether a tray host is there, and a
// bus that had stalled held the program for as long as the call waited. The window is none of Qt's: Qt's X11
// platform sends a dock request of its own for a window it takes for a tray icon, to a tray it may never
// have looked up. Where the application does not run on X (offscreen, Wayland) no tray embeds a window, and
// the icon is never shown. Main thread only.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QIcon>
#include <QImage>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <optional>
#include <set>

#include "Platform/StatusTray/XPixelFormat.h"

struct xcb_connection_t;

namespace korvanite::platform {

class StatusTrayIcon final : public QObject, private QAbstractNativeEventFilter {
  Q_OBJECT

 public:
  // Whether the tray holds the icon. notAsked until dock() has asked a tray's manager for it, and for good
  // where it could not ask. awaited from the dock request until the tray shows the window: put into a
  // window of its own, with it and every window it lies in mapped. held from then on while it is there.
  // notTaken once a request has waited longer than the bound without the window showing, as a tray that
  // hangs, or that takes the window and never maps it or its socket, leaves it; once the tray gave the
  // window back to the screen; or once the tray has let too many windows go with their sockets. A tray
  // that shows the icon later holds it all the same.
  enum class Hold { notAsked, awaited, held, notTaken };

  // How long a dock request waits for the tray to show the icon before it counts as not taken.
  static constexpr std::chrono::milliseconds kTakeBound{3000};
  // How many times in a row a window that went with its socket within the bound of its request is made
  // again and docked again.
  static constexpr int kQuickRedocks = 3;

  explicit StatusTrayIcon(std::chrono::milliseconds takeBound = kTakeBound);
  ~StatusTrayIcon() override;

  // Drawn in the middle of the place the tray gives it, as large as the place's shorter side and in its
  // own proportions.
  void setIcon(const QIcon& icon);
  const QIcon& icon() const { return icon_; }
  // Shown once the pointer rests on the icon.
  void setToolTip(const QString& text);
  const QString& toolTip() const { return toolTip_; }
  // The name the icon's window carries (WM_NAME, _NET_WM_NAME), by which trays sort and filter their icons.
  void setName(const QString& name);
  const QString& name() const { return name_; }
  // Asks the X11 tray of the application's screen to embed the icon, in a window of the visual the tray
  // asks for; the window shows once the tray has embedded it, and never before. Does nothing where the
  // application does not run on X, where no tray is there or while the icon has a window. A window that
  // goes with the tray's window it was put in, while the icon is not hidden, is made again and docks again,
  // within the same bound: kQuickRedocks times in a row for windows that went within the bound of their
  // request, after which the icon counts as not taken and is not docked again.
  void dock();
  // Takes the icon out of the tray's view until it is destroyed.
  void hide();
  // Where the tray shows the icon on the screen, read from the X server as it is asked for (a tray
  // moves its icons as it makes room for others); empty while the tray does not show it.
  QRect placeOnScreen() const;
  // The icon's window on the X server; none (0) before dock() made it.
  std::uint32_t windowId() const { return window_; }
  Hold hold() const { return hold_; }

 signals:
  // The primary, secondary or middle button was pressed on the icon, as Qt's own tray icon tells of them.
  void activated();
  // hold() changed.
  void holdChanged();

 private:
  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

  bool makeWindow(xcb_connection_t* connection, std::uint32_t manager);
  void nameWindow();
  // Once in a window of the tray's: the tray's panel becomes the window's background where that window
  // has the icon's depth.
  void takePanelOf(std::uint32_t parent);
  // The window went with the tray's window it was in: everything made with it goes too.
  void forgetWindow();
  void setHold(Hold hold);
  // The size the icon asks the tray for, a square of the side, in the window's size hints.
  void askForSide(int side);
  // Follows the place the tray gave: a tray that sets one side of it (a panel's thickness) and takes the
  // other from the size hints gets asked for a square of the side it set.
  void followPlace(QSize place);
  // The window shows in the tray: the icon is held.
  void showsInTray();
  void updateLater();
  void draw();
  // What the window is drawn over where it has no background of the tray's: what it showed, at the size
  // given, before the icon was first drawn in it there.
  const QImage& backdropOf(const QImage& showing);
  void putPixels(const std::vector<std::uint8_t>& bytes, int width, int height);
  void showToolTip();
  void hideToolTip();
  qreal deviceRatio() const;

  QIcon icon_;
  QString toolTip_;
  QString name_;
  // Qt's connection to the X server, once the icon asked to dock.
  xcb_connection_t* connection_ = nullptr;
  std::uint32_t window_ = 0;
  std::uint32_t root_ = 0;
  std::uint32_t colormap_ = 0;
  std::uint32_t graphics_ = 0;
  std::uint32_t xembed_ = 0;
  std::uint8_t depth_ = 0;
  std::optional<XPixelFormat> format_;
  // In the server's pixels.
  QSize size_;
  std::set<int> sidesAsked_;
  int sideAsked_ = 0;
  bool embedded_ = false;
  // Whether the tray's panel is to be the window's background, which the server then draws beneath the
  // icon; the window is made with none, since a tray may put it into a window of another depth, which
  // would refuse a window that borrows its background.
  bool overPanel_ = false;
  // Whether the window has the tray's panel as its background now.
  bool panelBorrowed_ = false;
  // Without one, the window keeps the last drawing, over which the next would be drawn, thickening each
  // edge the icon blends into what is beneath it.
  QImage backdrop_;
  Hold hold_ = Hold::notAsked;
  // Runs from a dock request the tray has not yet answered by showing the icon; a window made again after
  // its socket went does not start it anew.
  QTimer takeWait_;
  // When the window there is now was asked to dock, and how many windows in a row went with their
  // sockets within the bound of their request.
  std::chrono::steady_clock::time_point askedAt_;
  int quickRedocks_ = 0;
  bool mapped_ = false;
  bool hidden_ = false;
  bool updateScheduled_ = false;
  QTimer toolTipWait_;
  bool toolTipShown_ = false;
  // Where the pointer rests, in the server's pixels on the screen.
  QPoint pointer_;
};

}  // namespace korvanite::platform
