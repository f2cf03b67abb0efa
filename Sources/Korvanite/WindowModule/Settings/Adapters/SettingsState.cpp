/*
 * Exposes the application model's settings section to QML as raw-value text. Reads turn the
 * model's enum into its raw value, and writes parse the text back and pass it to the model. The
 * pane title key and the symbol come from fixed tables keyed by that same text.
 */
#include "Sources/Korvanite/WindowModule/Settings/Adapters/SettingsState.h"

#include <exception>
#include <string>

#include "Sources/DisplayCore/Model/RawValue.h"

namespace korvanite {

namespace {

QString text(std::string_view value) {
  return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
}

}  // namespace

SettingsState::SettingsState(QObject* parent) : QObject(parent) {
  binding_.remember();
}

void SettingsState::setModel(AppModel* model) {
  if (binding_.attach(model)) {
    emit modelChanged();
    binding_.refresh();
  }
}

QStringList SettingsState::sections() {
  QStringList result;
  for (const auto& [section, value] : RawValues<SettingsSection>::table) {
    result.append(text(value));
  }
  return result;
}

QString SettingsState::section() const {
  return model() ? text(rawValue(model()->settingsSection())) : QString();
}

void SettingsState::setSection(const QString& rawValue) {
  const auto section = fromRawValue<SettingsSection>(rawValue.toStdString());
  // Text that names no section, and any write while no model is attached, is dropped without a
  // signal.
  if (!model() || !section) {
    return;
  }
  try {
    model()->setSettingsSection(*section);
  } catch (const std::exception&) {
    // The model shows the section even when the store could not remember it.
    binding_.refresh();
  }
}

QString SettingsState::paneTitle() const {
  return model() ? model()->text(titleKey(section())) : QString();
}

bool SettingsState::showsFailurePanel() const {
  // Once the controller has let go of the arrangement, no pending error or refused quit shows the
  // panel.
  if (!model() || model()->displayControlReleased()) {
    return false;
  }
  return model()->controller().errorMessage().has_value() || model()->quitFailed();
}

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
  // Any other raw value gives an empty key here, and symbolName gives an empty symbol name for it.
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
