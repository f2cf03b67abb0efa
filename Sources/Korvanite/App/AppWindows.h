// The application's windows: the setup assistant (built anew at every opening, so that it starts at its
// first step), the settings (built once and shown again) and the native-control window. Each hosts its
// page inside the common surface, is titled with the public product name and is kept reachable on its
// screen. Closing a window hides it; the application goes on in the status menu. Main thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickWindow>
#include <memory>

#include "Sources/Korvanite/App/AppModel.h"

namespace korvanite {

class AppWindows : public QObject {
  Q_OBJECT

 public:
  explicit AppWindows(AppModel& model, QObject* parent = nullptr);
  ~AppWindows() override;

  void openSetup();
  void openSettings();
  // Shrinks and centres a window that is not wholly inside its screen's usable area.
  static void fit(QWindow& window);

  QQuickWindow* setupWindow() const { return setupWindow_.get(); }
  QQuickWindow* settingsWindow() const { return settingsWindow_.get(); }

 private:
  std::unique_ptr<QQuickWindow> makeWindow(const QString& page, QSize size);
  static void present(QQuickWindow& window);

  AppModel& model_;
  // Made with the first window: the program starts faster without it.
  std::unique_ptr<QQmlEngine> engine_;
  std::unique_ptr<QQuickWindow> setupWindow_;
  std::unique_ptr<QQuickWindow> settingsWindow_;
};

}  // namespace korvanite
