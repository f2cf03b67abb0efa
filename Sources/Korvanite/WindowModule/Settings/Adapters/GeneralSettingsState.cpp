/*
 * Exposes the general settings to the page as properties that read the application model on each
 * call. Writes to stored settings go through save, which catches std::exception, records the
 * failure in saveFailed_ and refreshes the binding so the controls show the model's values again.
 * The remote connection status comes from a cached snapshot_: it is taken when a model is
 * attached, read again by a hook the binding runs for "remote.snapshot", and replaced by
 * showRemoteSnapshot. Language choices are indexed with 0 as the system language and i meaning
 * supportedLocales()[i - 1].
 */
#include "Sources/Korvanite/WindowModule/Settings/Adapters/GeneralSettingsState.h"

#include <algorithm>
#include <exception>

#include "Sources/DisplayCore/Model/RawValue.h"

namespace korvanite {

namespace {

// Order must match appearanceOptions, since the list index is the appearance index in both
// directions.
constexpr AppAppearance kAppearances[] = {AppAppearance::system, AppAppearance::light, AppAppearance::dark};

QString text(const std::string& value) {
  return QString::fromStdString(value);
}

}  // namespace

GeneralSettingsState::GeneralSettingsState(QObject* parent) : QObject(parent) {
  // Named with the same source that showRemoteSnapshot passes to changed, so reads of that source
  // first take the model's current snapshot.
  binding_.beforeReading("remote.snapshot", [this] { snapshot_ = model()->remoteObservation().snapshot(); });
  binding_.remember();
}

void GeneralSettingsState::setModel(AppModel* model) {
  if (!binding_.attach(model)) {
    return;
  }
  // Taken from the new model so the status line does not keep the previous model's connection
  // state.
  snapshot_ = model ? model->remoteObservation().snapshot() : RemoteConnectionSnapshot::unknown();
  emit modelChanged();
  binding_.refresh();
}

template <typename Write>
void GeneralSettingsState::save(Write write) {
  if (!model()) {
    return;
  }
  try {
    // A write that throws leaves saveFailed_ set; the next write that returns normally clears it.
    write(*model());
    saveFailed_ = false;
  } catch (const std::exception&) {
    saveFailed_ = true;
  }
  // Also after a failure: the controls show again what the model holds.
  binding_.refresh();
}

bool GeneralSettingsState::loginEnabled() const {
  return model() && model()->loginItem().isEnabled();
}

void GeneralSettingsState::setLoginEnabled(bool enabled) {
  if (model()) {
    // Not routed through save: this call's failures are reported by the login item's own
    // errorMessage, which loginFailed reads.
    model()->loginItem().setEnabled(enabled);
    // The switch shows what the service reports afterwards, also when nothing changed.
    binding_.refresh();
  }
}

bool GeneralSettingsState::loginSimulated() const {
  return model() && model()->loginIsSimulated();
}

QString GeneralSettingsState::loginNoteKey() const {
  if (!model()) {
    return {};
  }
  // Only the two statuses that need explaining have a note; registered and not-registered items
  // show none.
  switch (model()->loginItem().status()) {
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
  return model() && model()->loginItem().errorMessage().has_value();
}

bool GeneralSettingsState::autoActivateOnLaunch() const {
  return model() && model()->autoActivateOnLaunch();
}

void GeneralSettingsState::setAutoActivateOnLaunch(bool enabled) {
  save([enabled](AppModel& model) { model.setAutoActivateOnLaunch(enabled); });
}

bool GeneralSettingsState::autoActivateOnRemoteConnection() const {
  return model() && model()->autoActivateOnRemoteConnection();
}

void GeneralSettingsState::setAutoActivateOnRemoteConnection(bool enabled) {
  save([enabled](AppModel& model) { model.setAutoActivateOnRemoteConnection(enabled); });
}

QString GeneralSettingsState::remoteStatusKey() const {
  if (!model() || !model()->autoActivateOnRemoteConnection()) {
    return {};
  }
  // Checked before the snapshot, so a UI preview never reports a real connection state.
  if (model()->isUIPreview()) {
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
  // Reached for the unknown kind and for any value outside the listed kinds.
  return "remote.unavailable";
}

void GeneralSettingsState::showRemoteSnapshot(const RemoteConnectionSnapshot& snapshot) {
  // Identical snapshots produce no change notification.
  if (snapshot != snapshot_) {
    snapshot_ = snapshot;
    binding_.changed("remote.snapshot");
  }
}

QStringList GeneralSettingsState::languageOptions() const {
  if (!model()) {
    return {};
  }
  // With supportedLocales {"en", "de"} this yields the system label followed by the names for "en"
  // and "de", so index 1 is "en".
  QStringList result{model()->text("settings.system")};
  for (const auto& code : model()->supportedLocales()) {
    result.append(text(model()->languageName(code)));
  }
  return result;
}

int GeneralSettingsState::languageIndex() const {
  if (!model() || model()->language().isSystem()) {
    return 0;
  }
  const auto& locales = model()->supportedLocales();
  // Dereferenced only after the system case has returned, where a specific language code is
  // present.
  const auto& code = *model()->language().code();
  auto found = std::find(locales.begin(), locales.end(), code);
  if (found == locales.end()) {
    // A stored language no longer offered falls back to the interface's current locale; if that is
    // missing too the index is 0.
    found = std::find(locales.begin(), locales.end(), model()->copy().locale());
  }
  return found == locales.end() ? 0 : 1 + static_cast<int>(found - locales.begin());
}

void GeneralSettingsState::setLanguageIndex(int index) {
  if (!model()) {
    return;
  }
  const auto& locales = model()->supportedLocales();
  if (index == 0) {
    save([](AppModel& model) { model.setLanguage(AppLanguage::system()); });
  } else if (index > 0 && static_cast<std::size_t>(index) <= locales.size()) {
    const auto code = locales[static_cast<std::size_t>(index - 1)];
    // Capturing by reference is sufficient because save invokes the lambda before returning.
    save([&code](AppModel& model) { model.setLanguage(AppLanguage::localized(code)); });
  }
}

QStringList GeneralSettingsState::appearanceOptions() const {
  if (!model()) {
    return {};
  }
  return {model()->text("settings.system"), model()->text("settings.light"), model()->text("settings.dark")};
}

int GeneralSettingsState::appearanceIndex() const {
  if (!model()) {
    return 0;
  }
  const auto found = std::find(std::begin(kAppearances), std::end(kAppearances), model()->appearance());
  return static_cast<int>(found - std::begin(kAppearances));
}

void GeneralSettingsState::setAppearanceIndex(int index) {
  // Out-of-range indexes are ignored.
  if (index >= 0 && index < static_cast<int>(std::size(kAppearances))) {
    save([appearance = kAppearances[index]](AppModel& model) { model.setAppearance(appearance); });
  }
}

bool GeneralSettingsState::hasPrivacyLink() const {
  // Looks the link up for the interface's locale, the same lookup privacyAddress uses, so the two
  // agree.
  return model() && model()->catalog().metadata.privacyURL(model()->copy().locale()).has_value();
}

void GeneralSettingsState::openLoginItems() {
  if (model()) {
    model()->loginItem().openSystemSettings();
  }
}

void GeneralSettingsState::refreshLoginItem() {
  if (model()) {
    model()->loginItem().refresh();
  }
}

QString GeneralSettingsState::privacyAddress() const {
  if (!model()) {
    return {};
  }
  const auto address = model()->catalog().metadata.privacyURL(model()->copy().locale());
  return address ? QString::fromStdString(address->text()) : QString();
}

QString GeneralSettingsState::runningVersion() const {
  // Empty when the model reports no short version.
  return model() && model()->shortVersion() ? QString::fromStdString(*model()->shortVersion()) : QString();
}

}  // namespace korvanite
