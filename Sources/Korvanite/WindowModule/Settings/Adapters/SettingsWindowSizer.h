// Fits the settings window to its content: an invisible item inside the window that is told the heights
// of the content, of the area it is shown in and of the controls that stay outside that area, and
// resizes (and retitles) whatever window holds it. Updates are gathered into one adjustment on the next
// turn of the main loop, and a height that moved by at most one point changes nothing, so a content
// that settles over several layout passes does not make the window flicker. Main thread only.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QQuickItem>
#include <QRectF>
#include <QString>
#include <optional>

namespace korvanite {

class SettingsWindowSizer : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(qreal contentHeight MEMBER contentHeight_ WRITE setContentHeight NOTIFY measurementChanged)
  Q_PROPERTY(qreal viewportHeight MEMBER viewportHeight_ WRITE setViewportHeight NOTIFY measurementChanged)
  // 0 while the controls have not been measured.
  Q_PROPERTY(qreal controlsHeight MEMBER controlsHeight_ WRITE setControlsHeight NOTIFY measurementChanged)
  // Whether the content measures controls of its own at all; without them nothing waits for them.
  Q_PROPERTY(bool reportsControls MEMBER reportsControls_ WRITE setReportsControls NOTIFY measurementChanged)
  Q_PROPERTY(QString section MEMBER section_ WRITE setSection NOTIFY measurementChanged)
  Q_PROPERTY(QString paneTitle MEMBER paneTitle_ WRITE setPaneTitle NOTIFY measurementChanged)
  Q_PROPERTY(
      bool usesNativeToolbar MEMBER usesNativeToolbar_ WRITE setUsesNativeToolbar NOTIFY measurementChanged)

 public:
  // The latest inputs, as one adjustment sees them.
  struct Measurement {
    double contentHeight = 0;
    double viewportHeight = 0;
    double controlsHeight = 0;
    bool reportsControls = false;
    QString section;
    QString paneTitle;
    bool usesNativeToolbar = false;
  };

  // The window as an adjustment sees it: frames in screen coordinates with y pointing down, as Qt
  // gives them. The window's own area is taken without the window manager's frame, which a window does
  // not know before it is first shown, and the visible frame is reduced by that frame, so that what is
  // measured once stays true when the frame becomes known.
  struct WindowFrames {
    QRectF frame;
    QRectF visibleFrame;
    // The height the window gives its content (without the title bar).
    double contentLayoutHeight = 0;
  };

  // What an adjustment decided: the title to set and the frame to move to (none when it stays).
  struct Decision {
    QString title;
    std::optional<QRectF> frame;
  };

  // The remembered state between adjustments; plain logic, so its rules can be checked without a
  // window.
  class Coordinator {
   public:
    // Nothing when the measurement is incomplete or nothing relevant changed since the last one.
    std::optional<Decision> adjust(const Measurement& measurement, const WindowFrames& window);

   private:
    std::optional<double> chromeHeight_;
    double lastHeight_ = 0;
    std::optional<double> lastChromeHeight_;
    QString lastSection_;
  };

  explicit SettingsWindowSizer(QQuickItem* parent = nullptr);

  void setContentHeight(qreal value);
  void setViewportHeight(qreal value);
  void setControlsHeight(qreal value);
  void setReportsControls(bool value);
  void setSection(const QString& value);
  void setPaneTitle(const QString& value);
  void setUsesNativeToolbar(bool value);

  // Adjusts at once instead of on the next turn of the main loop: before a window is first shown, so
  // that its first frame already has the fitted size. Nothing happens while the measurement is
  // incomplete.
  void adjustNow();

 signals:
  void measurementChanged();

 private:
  template <typename T>
  void store(T& field, const T& value);
  void schedule();
  void adjust();

  qreal contentHeight_ = 0;
  qreal viewportHeight_ = 0;
  qreal controlsHeight_ = 0;
  bool reportsControls_ = false;
  QString section_;
  QString paneTitle_;
  bool usesNativeToolbar_ = false;
  bool pending_ = false;
  Coordinator coordinator_;
};

}  // namespace korvanite
