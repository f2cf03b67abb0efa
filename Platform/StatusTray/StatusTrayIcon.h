// The status item's icon in the desktop's X11 tray: a small window of its own that the tray embeds
// (XEmbed), which draws the icon over the tray's panel, shows the item's tooltip and tells of a press on
// it. It is made, docked and placed over Qt's own connection to the X server and never reaches the session
// bus: Qt's own tray icon first asks the bus, with a call that waits, whether a tray host is there, and a
// bus that had stalled held the program for as long as the call waited. Where the application does not
// run on X (offscreen, Wayland) no tray embeds a window, and the icon is never shown. Main thread only.
#pragma once

#include <QIcon>
#include <QRect>
#include <QWidget>

class QMouseEvent;
class QPaintEvent;

namespace korvanite::platform {

class StatusTrayIcon final : public QWidget {
  Q_OBJECT

 public:
  StatusTrayIcon();
  ~StatusTrayIcon() override;

  // Drawn over the whole window, at the size the tray gives it.
  void setIcon(const QIcon& icon);
  const QIcon& icon() const { return icon_; }
  // Asks the X11 tray of the application's screen to embed the icon; the tray shows it once it has. Does
  // nothing where the application does not run on X.
  void dock();
  // Where the tray shows the icon on the screen, read from the X server as it is asked for (a tray
  // moves its icons as it makes room for others); empty while the tray does not show it.
  QRect placeOnScreen() const;

 signals:
  // The primary, secondary or middle button was pressed on the icon, or the primary one double-clicked,
  // as Qt's own tray icon tells of them.
  void activated();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  QIcon icon_;
};

}  // namespace korvanite::platform
