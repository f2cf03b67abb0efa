/*
 * Exposes the app model's settings section to the view as raw strings, and derives the pane title,
 * a symbol name and whether the failure panel shows. Four model signals are relayed as one changed
 * signal, so the view rereads every value together. Until setModel gets a model, each reader
 * returns an empty or false value.
 */
#include "Sources/Korvanite/Settings/SettingsState.h"

#include <exception>
#include <string>

#include "Sources/DisplayCore/Model/RawValue.h"

namespace korvanite {

namespace {

QString text(std::string_view value) {
  // Uses the view's explicit length, so a string_view without a terminating zero is read
  // correctly.
  return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
}

}  // namespace

SettingsState::SettingsState(QObject* parent) : QObject(parent) {}

void SettingsState::setModel(AppModel* model) {
  if (model == model_) {
    return;
  }
  if (model_) {
    // Drops both the model's and its controller's links to this object, so a replaced model no
    // longer triggers changed.
    disconnect(model_, nullptr, this, nullptr);
    disconnect(&model_->controller(), nullptr, this, nullptr);
  }
  model_ = model;
  if (model_) {
    for (const auto signal : {&AppModel::settingsSectionChanged, &AppModel::copyChanged,
                              &AppModel::quitFailedChanged, &AppModel::presentationChanged}) {
      connect(model_, signal, this, &SettingsState::changed);
    }
  }
  emit modelChanged();
  // Also emitted for a null model, so the view rereads and gets empty values.
  emit changed();
}

QStringList SettingsState::sections() {
  QStringList result;
  // One entry per table row, in the table's order.
  for (const auto& [section, value] : RawValues<SettingsSection>::table) {
    result.append(text(value));
  }
  return result;
}

QString SettingsState::section() const {
  return model_ ? text(rawValue(model_->settingsSection())) : QString();
}

void SettingsState::setSection(const QString& rawValue) {
  const auto section = fromRawValue<SettingsSection>(rawValue.toStdString());
  // An unrecognised raw string yields no section and is ignored, as is any call without a model.
  if (!model_ || !section) {
    return;
  }
  try {
    model_->setSettingsSection(*section);
  } catch (const std::exception&) {
    // The model shows the section even when the store could not remember it; the view reads it again.
    emit changed();
  }
}

QString SettingsState::paneTitle() const {
  return model_ ? model_->text(titleKey(section())) : QString();
}

bool SettingsState::showsFailurePanel() const {
  // Once display control is released, the panel stays hidden even while an error or a failed quit
  // is still recorded.
  if (!model_ || model_->displayControlReleased()) {
    return false;
  }
  return model_->controller().errorMessage().has_value() || model_->quitFailed();
}

// Any name other than the three listed yields an empty QString, and so an empty pane title.
QString SettingsState::titleKey(const QString& section) {
  if (section == "ipad") {
    return "settings.ipad";
  }
  if (section == "general") {
    return "settings.general";
  }
  if (section == "help") {
    return "settings.helpAbout";
  }
  return {};
}

QString SettingsState::symbolName(const QString& section) {
  if (section == "ipad") {
    return "ipad.landscape";
  }
  if (section == "general") {
    return "gearshape";
  }
  if (section == "help") {
    return "questionmark.circle";
  }
  return {};
}

}  // namespace korvanite
