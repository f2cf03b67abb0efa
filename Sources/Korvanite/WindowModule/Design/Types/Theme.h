// What the design system's views read from their environment: the palette of the current colour
// scheme and contrast, Reduce Motion, the text styles, the springs and haptic feedback. One instance
// per QML engine, following the interface environment and giving feedback through the performer that
// were attached to that engine.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QEasingCurve>
#include <QFont>
#include <QObject>

#include "Sources/Korvanite/Program/Palette/Palette.h"
#include "Sources/Korvanite/WindowModule/Design/Types/TextStyle.h"

class QQmlEngine;
class QJSEngine;

namespace korvanite {

namespace platform {
class HapticFeedbackPerformer;
class UiEnvironment;
}  // namespace platform

class Theme : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(korvanite::Palette palette READ palette NOTIFY environmentChanged)
  Q_PROPERTY(bool isDark READ isDark NOTIFY environmentChanged)
  Q_PROPERTY(bool reduceMotion READ reduceMotion NOTIFY environmentChanged)
  Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)

 public:
  Theme(platform::UiEnvironment& environment, platform::HapticFeedbackPerformer& haptics,
        QObject* parent = nullptr);

  // Nothing (and a warning) for an engine without an attached environment.
  static Theme* create(QQmlEngine* engine, QJSEngine* scriptEngine);

  Palette palette() const { return palette_; }
  bool isDark() const { return palette_.isDark; }
  bool reduceMotion() const { return reduceMotion_; }
  QString fontFamily() const;

  // A font of the style in the desktop's family; weight as QFont::Weight (Normal, DemiBold, …).
  Q_INVOKABLE QFont font(korvanite::TextStyle::Style style, int weight = QFont::Normal) const;
  static QFont fontOf(TextStyle::Style style, int weight = QFont::Normal);
  // The spring's easing curve and the duration it runs for, for a NumberAnimation.
  Q_INVOKABLE QEasingCurve spring(double response, double dampingFraction) const;
  Q_INVOKABLE int springDuration(double response, double dampingFraction) const;
  // The snap tick of a control that moved to a new position; nothing under Reduce Motion.
  Q_INVOKABLE void alignmentFeedback() const;

 signals:
  void environmentChanged();

 private:
  void follow();

  platform::UiEnvironment& environment_;
  platform::HapticFeedbackPerformer& haptics_;
  Palette palette_;
  bool reduceMotion_ = false;
};

}  // namespace korvanite
