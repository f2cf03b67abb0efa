/*
 * Reads the help page's links, product name, version, build and release environment from an
 * AppModel on demand; a missing model or an absent value becomes an empty string or false. Only
 * setModel changes state, and modelChanged is the one notification every property uses.
 */
#include "Sources/Korvanite/Settings/HelpSettingsState.h"

namespace korvanite {

namespace {

QString address(const std::optional<platform::URL>& url) {
  return url ? QString::fromStdString(url->text()) : QString();
}

QString value(const std::optional<std::string>& text) {
  return text ? QString::fromStdString(*text) : QString();
}

}  // namespace

HelpSettingsState::HelpSettingsState(QObject* parent) : QObject(parent) {}

void HelpSettingsState::setModel(AppModel* model) {
  // Emits only on a real change, so setting the same model again wakes no bindings.
  if (model != model_) {
    model_ = model;
    emit modelChanged();
  }
}

QString HelpSettingsState::guideAddress() const {
  return model_ ? address(model_->supportLinks().help()) : QString();
}

QString HelpSettingsState::supportAddress() const {
  return model_ ? address(model_->supportLinks().support()) : QString();
}

QString HelpSettingsState::publicName() const {
  return model_ ? QString::fromStdString(model_->catalog().metadata.publicName) : QString();
}

QString HelpSettingsState::version() const {
  return model_ ? value(model_->shortVersion()) : QString();
}

QString HelpSettingsState::build() const {
  return model_ ? value(model_->bundleVersion()) : QString();
}

bool HelpSettingsState::isPreviewBuild() const {
  return model_ && model_->environment() == ReleaseEnvironment::preview;
}

}  // namespace korvanite
