/*
 * Reads the help page's fixed information from the application model: guide and support links,
 * public name, version, build and whether the release environment is preview. Each getter returns
 * an empty string or false when no model is attached, and the two helpers turn absent optional
 * values into empty strings.
 */
#include "Sources/Korvanite/WindowModule/Settings/Adapters/HelpSettingsState.h"

namespace korvanite {

namespace {

// An absent link becomes an empty string, which the page treats as no address.
QString address(const std::optional<platform::URL>& url) {
  return url ? QString::fromStdString(url->text()) : QString();
}

QString value(const std::optional<std::string>& text) {
  return text ? QString::fromStdString(*text) : QString();
}

}  // namespace

HelpSettingsState::HelpSettingsState(QObject* parent) : QObject(parent) {
  binding_.remember();
}

void HelpSettingsState::setModel(AppModel* model) {
  // Notifies and refreshes only when attach takes the model.
  if (binding_.attach(model)) {
    emit modelChanged();
    binding_.refresh();
  }
}

QString HelpSettingsState::guideAddress() const {
  return model() ? address(model()->supportLinks().help()) : QString();
}

QString HelpSettingsState::supportAddress() const {
  return model() ? address(model()->supportLinks().support()) : QString();
}

QString HelpSettingsState::publicName() const {
  return model() ? QString::fromStdString(model()->catalog().metadata.publicName) : QString();
}

QString HelpSettingsState::version() const {
  return model() ? value(model()->shortVersion()) : QString();
}

QString HelpSettingsState::build() const {
  return model() ? value(model()->bundleVersion()) : QString();
}

bool HelpSettingsState::isPreviewBuild() const {
  // Only the preview environment counts; every other environment reads false.
  return model() && model()->environment() == ReleaseEnvironment::preview;
}

}  // namespace korvanite
