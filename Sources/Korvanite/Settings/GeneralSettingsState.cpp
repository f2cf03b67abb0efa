/*
 * Exposes the general settings page's values from an AppModel and its login-item controller, and
 * writes the user's choices back. setModel connects the model's and the login item's signals to
 * the shared changed signal and takes the model's current remote snapshot; showRemoteSnapshot
 * keeps that snapshot current. Writes to the model go through save(), which records whether the
 * write threw and always emits changed. The menu choices map combo-box indices to the supported
 * locales or to the fixed appearance table.
 */
#include "Sources/Korvanite/Settings/GeneralSettingsState.h"

#include <algorithm>
#include <exception>

#include "Sources/DisplayCore/Model/RawValue.h"

namespace korvanite {

namespace {

// Same order as appearanceOptions: index 0 is system, 1 light, 2 dark.
constexpr AppAppearance kAppearances[] = {AppAppearance::system, AppAppearance::light, AppAppearance::dark};

QString text(const std::string& value) {
  return QString::fromStdString(value);
}

}  // namespace

GeneralSettingsState::GeneralSettingsState(QObject* parent) : QObject(parent) {}

void GeneralSettingsState::setModel(AppModel* model) {
  if (model == model_) {
    return;
  }
  if (model_) {
    disconnect(model_, nullptr, this, nullptr);
    disconnect(&model_->loginItem(), nullptr, this, nullptr);
  }
  model_ = model;
  if (model_) {
    for (const auto signal :
         {&AppModel::copyChanged, &AppModel::languageChanged, &AppModel::appearanceChanged,
          &AppModel::autoActivateOnLaunchChanged, &AppModel::autoActivateOnRemoteConnectionChanged}) {
      connect(model_, signal, this, &GeneralSettingsState::changed);
    }
    for (const auto signal :
         {&LoginItemController::statusChanged, &LoginItemController::errorMessageChanged}) {
      connect(&model_->loginItem(), signal, this, &GeneralSettingsState::changed);
    }
    // The lambda uses this as its context, so the connection ends with this object; a later
    // setModel drops it through the disconnect above.
    connect(model_, &AppModel::remoteConnectionSnapshotChanged, this,
            [this] { showRemoteSnapshot(model_->remoteConnectionSnapshot()); });
  }
  // Assigned directly rather than through showRemoteSnapshot, since changed is emitted just below
  // in any case.
  snapshot_ = model_ ? model_->remoteConnectionSnapshot() : RemoteConnectionSnapshot::unknown();
  emit modelChanged();
  emit changed();
}

template <typename Write>
void GeneralSettingsState::save(Write write) {
  if (!model_) {
    return;
  }
  // Only std::exception and its subclasses are caught; saveFailed records the outcome of the
  // latest write.
  try {
    write(*model_);
    saveFailed_ = false;
  } catch (const std::exception&) {
    saveFailed_ = true;
  }
  // Also after a failure: the controls show again what the model holds.
  emit changed();
}

bool GeneralSettingsState::loginEnabled() const {
  return model_ && model_->loginItem().isEnabled();
}

void GeneralSettingsState::setLoginEnabled(bool enabled) {
  if (model_) {
    model_->loginItem().setEnabled(enabled);
    // The switch shows what the service reports afterwards, also when nothing changed.
    emit changed();
  }
}

bool GeneralSettingsState::loginSimulated() const {
  return model_ && model_->loginIsSimulated();
}

QString GeneralSettingsState::loginNoteKey() const {
  if (!model_) {
    return {};
  }
  // Only two statuses need a note; notRegistered and enabled fall through to an empty key.
  switch (model_->loginItem().status()) {
    case LoginItemStatus::requiresApproval:
      return "settings.loginApproval";
    case LoginItemStatus::notFound:
      return "settings.loginStatusUnavailable";
    case LoginItemStatus::notRegistered:
    case LoginItemStatus::enabled:
      break;
  }
  return {};
}

bool GeneralSettingsState::loginFailed() const {
  return model_ && model_->loginItem().errorMessage().has_value();
}

bool GeneralSettingsState::autoActivateOnLaunch() const {
  return model_ && model_->autoActivateOnLaunch();
}

void GeneralSettingsState::setAutoActivateOnLaunch(bool enabled) {
  save([enabled](AppModel& model) { model.setAutoActivateOnLaunch(enabled); });
}

bool GeneralSettingsState::autoActivateOnRemoteConnection() const {
  return model_ && model_->autoActivateOnRemoteConnection();
}

void GeneralSettingsState::setAutoActivateOnRemoteConnection(bool enabled) {
  save([enabled](AppModel& model) { model.setAutoActivateOnRemoteConnection(enabled); });
}

QString GeneralSettingsState::remoteStatusKey() const {
  if (!model_ || !model_->autoActivateOnRemoteConnection()) {
    return {};
  }
  // In a UI preview the snapshot is never consulted.
  if (model_->isUIPreview()) {
    return "remote.preview";
  }
  switch (snapshot_.state().kind()) {
    case RemoteSourceState::Kind::active:
      return "remote.connected";
    case RemoteSourceState::Kind::inactive:
      return "remote.waiting";
    case RemoteSourceState::Kind::unknown:
      break;
  }
  // The unknown kind ends here as unavailable.
  return "remote.unavailable";
}

void GeneralSettingsState::showRemoteSnapshot(const RemoteConnectionSnapshot& snapshot) {
  if (snapshot != snapshot_) {
    snapshot_ = snapshot;
    emit changed();
  }
}

QStringList GeneralSettingsState::languageOptions() const {
  if (!model_) {
    return {};
  }
  // The system entry takes index 0, so locale i of supportedLocales sits at index i + 1.
  QStringList result{model_->text("settings.system")};
  for (const auto& code : model_->supportedLocales()) {
    result.append(text(model_->languageName(code)));
  }
  return result;
}

int GeneralSettingsState::languageIndex() const {
  if (!model_ || model_->language().isSystem()) {
    return 0;
  }
  const auto& locales = model_->supportedLocales();
  const auto& code = *model_->language().code();
  auto found = std::find(locales.begin(), locales.end(), code);
  if (found == locales.end()) {
    // A stored language no longer supported falls back to the copy's locale; with locales {en,
    // de}, a stored "fr" and copy locale de, the result is index 2. If neither is found, the
    // result is 0.
    found = std::find(locales.begin(), locales.end(), model_->copy().locale());
  }
  return found == locales.end() ? 0 : 1 + static_cast<int>(found - locales.begin());
}

void GeneralSettingsState::setLanguageIndex(int index) {
  if (!model_) {
    return;
  }
  const auto& locales = model_->supportedLocales();
  if (index == 0) {
    save([](AppModel& model) { model.setLanguage(AppLanguage::system()); });
  } else if (index > 0 && static_cast<std::size_t>(index) <= locales.size()) {
    const auto code = locales[static_cast<std::size_t>(index - 1)];
    // code is a local copy captured by reference; save calls write before returning, so the
    // reference is still valid then.
    save([&code](AppModel& model) { model.setLanguage(AppLanguage::localized(code)); });
  }
}

QStringList GeneralSettingsState::appearanceOptions() const {
  if (!model_) {
    return {};
  }
  return {model_->text("settings.system"), model_->text("settings.light"), model_->text("settings.dark")};
}

int GeneralSettingsState::appearanceIndex() const {
  if (!model_) {
    return 0;
  }
  const auto found = std::find(std::begin(kAppearances), std::end(kAppearances), model_->appearance());
  return static_cast<int>(found - std::begin(kAppearances));
}

void GeneralSettingsState::setAppearanceIndex(int index) {
  // No model check is needed here: save returns at once without a model.
  if (index >= 0 && index < static_cast<int>(std::size(kAppearances))) {
    save([appearance = kAppearances[index]](AppModel& model) { model.setAppearance(appearance); });
  }
}

bool GeneralSettingsState::hasPrivacyLink() const {
  return model_ && model_->catalog().metadata.privacyURL(model_->copy().locale()).has_value();
}

void GeneralSettingsState::openLoginItems() {
  if (model_) {
    model_->loginItem().openSystemSettings();
  }
}

void GeneralSettingsState::refreshLoginItem() {
  if (model_) {
    model_->loginItem().refresh();
  }
}

QString GeneralSettingsState::privacyAddress() const {
  if (!model_) {
    return {};
  }
  const auto address = model_->catalog().metadata.privacyURL(model_->copy().locale());
  return address ? QString::fromStdString(address->text()) : QString();
}

QString GeneralSettingsState::runningVersion() const {
  return model_ && model_->shortVersion() ? QString::fromStdString(*model_->shortVersion()) : QString();
}

}  // namespace korvanite
