// The XEmbed system tray of an X11 desktop: the window that owns the selection _NET_SYSTEM_TRAY_S<screen>
// is the tray's manager, there while it runs, and its property _NET_SYSTEM_TRAY_COLORS the colours the
// tray wants its icons drawn in. The tray is followed over Qt's own connection to the X server and through
// the events Qt reads from it (a change of the property, a new manager, the manager's window going away): no
// second connection, no polling. Main thread only.
#pragma once

#include <QAbstractNativeEventFilter>
#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "Platform/Log/Logger.h"
#include "Platform/StatusTray/StatusTray.h"

struct xcb_connection_t;

namespace korvanite::platform {

class XEmbedStatusTray final : public StatusTray, private QAbstractNativeEventFilter {
 public:
  // connection: Qt's connection to the X server, which must outlive the tray; screen: the number of its
  // default screen. Reads the tray's colours before it returns.
  XEmbedStatusTray(xcb_connection_t* connection, int screen, const LogSink& log);
  ~XEmbedStatusTray() override;

  // The number of the screen a connection opens by default, as $DISPLAY names it (0 when it names none).
  static int defaultScreen();

 private:
  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

  void internAtoms(int screen);
  // Finds the tray's manager, follows its window and reads its colours.
  void locate();
  // Once the event at hand has been handled, by Qt as well.
  void locateLater();
  void readColours();

  xcb_connection_t* connection_;
  std::uint32_t selection_ = 0;
  std::uint32_t colours_ = 0;
  std::uint32_t manager_ = 0;
  // The manager's window; 0 while there is none.
  std::uint32_t owner_ = 0;
  // Every manager window whose events this connection selected, until it is gone.
  std::set<std::uint32_t> followed_;
  bool locateScheduled_ = false;
  std::string lastRefusal_;
  Logger logger_;
};

}  // namespace korvanite::platform
