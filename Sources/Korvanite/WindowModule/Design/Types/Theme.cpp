/*
 * Keeps a snapshot of the palette and Reduce Motion taken from a UiEnvironment and refreshes it in
 * follow() whenever the environment reports new traits. create builds the instance from the
 * environment and haptics performer that EngineUi attached to the engine. The font and spring
 * helpers hold no state and only forward to QFontDatabase and Spring. Haptics pass straight
 * through to the performer unless Reduce Motion is on.
 */
#include "Sources/Korvanite/WindowModule/Design/Types/Theme.h"

#include <QFontDatabase>
#include <QtGlobal>

#include "Platform/UiEnvironment/EngineUi.h"
#include "Platform/UiEnvironment/HapticFeedbackPerformer.h"
#include "Platform/UiEnvironment/UiEnvironment.h"
#include "Sources/Korvanite/WindowModule/Design/Types/Spring.h"

namespace korvanite {

Theme::Theme(platform::UiEnvironment& environment, platform::HapticFeedbackPerformer& haptics,
             QObject* parent)
    : QObject(parent), environment_(environment), haptics_(haptics) {
  // The initial snapshot makes the properties correct before the first traitsChanged arrives.
  const auto traits = environment_.traits();
  palette_ = Palette::current(traits.colorScheme, traits.contrast);
  reduceMotion_ = traits.reduceMotion();
  connect(&environment_, &platform::UiEnvironment::traitsChanged, this, &Theme::follow);
}

Theme* Theme::create(QQmlEngine* engine, QJSEngine*) {
  const auto ui = platform::EngineUi::of(engine);
  if (!ui) {
    qWarning("Theme: the QML engine has no interface environment attached");
    return nullptr;
  }
  return new Theme(ui->environment(), ui->haptics());
}

QString Theme::fontFamily() const {
  return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
}

QFont Theme::font(TextStyle::Style style, int weight) const {
  return fontOf(style, weight);
}

QFont Theme::fontOf(TextStyle::Style style, int weight) {
  QFont font(QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
  // The style's point size is used as a pixel size, so Title gives a 22-pixel font whatever the
  // screen's DPI.
  font.setPixelSize(TextStyle::pointSize(style));
  // The int is cast unchecked, so QML passes the numeric weight, for example 600 for DemiBold.
  font.setWeight(static_cast<QFont::Weight>(weight));
  return font;
}

QEasingCurve Theme::spring(double response, double dampingFraction) const {
  return Spring(Spring::Seconds(response), dampingFraction).easingCurve();
}

int Theme::springDuration(double response, double dampingFraction) const {
  // The settling duration's count, truncated to an int for an animation's duration.
  return static_cast<int>(Spring(Spring::Seconds(response), dampingFraction).settlingDuration().count());
}

void Theme::alignmentFeedback() const {
  if (!reduceMotion_) {
    haptics_.performAlignment();
  }
}

void Theme::follow() {
  const auto traits = environment_.traits();
  const Palette palette = Palette::current(traits.colorScheme, traits.contrast);
  // All three properties share environmentChanged, so the signal is emitted only when the palette
  // or Reduce Motion actually differs.
  if (palette == palette_ && reduceMotion_ == traits.reduceMotion()) {
    return;
  }
  palette_ = palette;
  reduceMotion_ = traits.reduceMotion();
  emit environmentChanged();
}

}  // namespace korvanite
