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
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <optional>
#include <set>

#include "Platform/StatusTray/XPixelFormat.h"

struct xcb_connection_t;

namespace korvanite::platform {

class StatusTrayIcon final : public QObject, private QAbstractNativeEventFilter {
  Q_OBJECT

 public:
  StatusTrayIcon();
  ~StatusTrayIcon() override;

  // Drawn in the middle of the place the tray gives it, as large as the place's shorter side and in its
  // own proportions.
  void setIcon(const QIcon& icon);
  const QIcon& icon() const { return icon_; }
  // Shown once the pointer rests on the icon.
  void setToolTip(const QString& text);
  const QString& toolTip() const { return toolTip_; }
  // Asks the X11 tray of the application's screen to embed the icon, in a window of the visual the tray
  // asks for; the window shows once the tray has embedded it, and never before. Does nothing where the
  // application does not run on X, where no tray is there or once the icon has asked.
  void dock();
  // Takes the icon out of the tray's view until it is destroyed.
  void hide();
  // Where the tray shows the icon on the screen, read from the X server as it is asked for (a tray
  // moves its icons as it makes room for others); empty while the tray does not show it.
  QRect placeOnScreen() const;
  // The icon's window on the X server; none (0) before dock() made it.
  std::uint32_t windowId() const { return window_; }

 signals:
  // The primary, secondary or middle button was pressed on the icon, as Qt's own tray icon tells of them.
  void activated();

 private:
  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

  bool makeWindow(xcb_connection_t* connection, std::uint32_t manager);
  // The size the icon asks the tray for, a square of the side, in the window's size hints.
  void askForSide(int side);
  // Follows the place the tray gave: a tray that sets one side of it (a panel's thickness) and takes the
  // other from the size hints gets asked for a square of the side it set.
  void followPlace(QSize place);
  void updateLater();
  void draw();
  void putPixels(const std::vector<std::uint8_t>& bytes, int width, int height);
  void showToolTip();
  void hideToolTip();
  qreal deviceRatio() const;

  QIcon icon_;
  QString toolTip_;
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
  bool mapped_ = false;
  bool hidden_ = false;
  bool updateScheduled_ = false;
  QTimer toolTipWait_;
  bool toolTipShown_ = false;
  // Where the pointer rests, in the server's pixels on the screen.
  QPoint pointer_;
};

}  // namespace korvanite::platform
