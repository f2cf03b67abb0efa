#include "Sources/Korvanite/WindowModule/App/WindowAppearance.h"

#include <QQmlEngine>

#include "Platform/UiEnvironment/EngineUi.h"
#include "Platform/UiEnvironment/UiEnvironment.h"

namespace korvanite {

namespace {

using platform::AppearanceChoice;

// Any other text than the two schemes follows the desktop.
AppearanceChoice wanted(const QString& scheme) {
  if (scheme == QLatin1String("dark")) {
    return AppearanceChoice::dark;
  }
  if (scheme == QLatin1String("light")) {
    return AppearanceChoice::light;
  }
  return AppearanceChoice::system;
}

}  // namespace

WindowAppearance::WindowAppearance(QQuickItem* parent) : QQuickItem(parent) {}

void WindowAppearance::setColorScheme(const QString& scheme) {
  const bool changed = scheme != colorScheme_;
  colorScheme_ = scheme;
  // Every update applies, so a scheme forced from elsewhere in the meantime is put right.
  applyAppearance();
  if (changed) {
    emit colorSchemeChanged();
  }
}

void WindowAppearance::applyAppearance() {
  if (!window()) {
    return;
  }
  const auto ui = platform::EngineUi::of(qmlEngine(this));
  if (!ui) {
    return;
  }
  const AppearanceChoice choice = wanted(colorScheme_);
  if (ui->environment().appearanceChoice() != choice) {
    ui->environment().setAppearanceChoice(choice);
  }
}

void WindowAppearance::itemChange(ItemChange change, const ItemChangeData& data) {
  QQuickItem::itemChange(change, data);
  if (change == ItemSceneChange && data.window) {
    applyAppearance();
  }
}

}  // namespace korvanite
