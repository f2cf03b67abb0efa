// The desktop's tray that holds the status item, as far as it tells how its icons should be drawn: the
// foreground colour of its panel, which an XEmbed tray under X11 may publish and change at any time. A
// tray made as it is here never tells (offscreen, Wayland, no X server); ofApplication() gives the
// X11 tray where the application runs on X. Main thread only.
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

  // The colour the tray draws its icons' foreground in; none while it does not say.
  std::optional<QColor> foreground() const { return foreground_; }

 signals:
  // foreground() changed.
  void foregroundChanged();

 protected:
  void setForeground(std::optional<QColor> colour);

 private:
  std::optional<QColor> foreground_;
};

}  // namespace korvanite::platform
