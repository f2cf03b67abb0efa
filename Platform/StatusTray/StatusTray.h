// The desktop's tray that embeds the status item's own window, as far as it tells: whether it is there,
// and how its icons should be drawn (the foreground colour of its panel), which an XEmbed tray under X11
// may publish and change at any time. A tray made as it is here is never there and never tells
// (offscreen, Wayland, no X server); ofApplication() gives the X11 tray where the application runs on X.
// Main thread only.
#pragma once

#include <QColor>
#include <QObject>
#include <memory>
#include <optional>

#include "Platform/Log/Logger.h"

namespace korvanite::platform {

class StatusTray : public QObject {
  Q_OBJECT

 public:
  explicit StatusTray(QObject* parent = nullptr);
  ~StatusTray() override;

  // The tray of this application's desktop: the X11 tray's own on Qt's xcb platform, else one that
  // never tells. A published value that cannot be read is logged to log, which must outlive the tray.
  static std::unique_ptr<StatusTray> ofApplication(const LogSink& log = systemLogSink());

  // Whether the tray is there to embed the status item (an X11 tray's manager runs).
  bool isPresent() const { return present_; }
  // The colour the tray draws its icons' foreground in; none while it does not say.
  std::optional<QColor> foreground() const { return foreground_; }

 signals:
  void presenceChanged();
  // foreground() changed.
  void foregroundChanged();
  // Another tray took the place of the one there, which stays there and holds none of the icons docked
  // in the one before.
  void replaced();

 protected:
  void setPresent(bool present);
  void setForeground(std::optional<QColor> colour);

 private:
  bool present_ = false;
  std::optional<QColor> foreground_;
};

}  // namespace korvanite::platform
