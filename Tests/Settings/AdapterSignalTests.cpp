// The adapters the settings and setup pages bind to: each property notifies through its own signal,
// and only when its value changed. A change of the model or the controller that an adapter does not
// show leaves it silent; one that it shows wakes exactly the properties that changed, once each.
#include <gtest/gtest.h>

#include <QMetaMethod>
#include <QMetaProperty>
#include <QSignalSpy>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Sources/Korvanite/WindowModule/Settings/Adapters/RowListModel.h"
#include "Tests/Settings/Adapters.h"
#include "Tests/Shell/ShellTestSupport.h"

namespace korvanite::testing {
namespace {

using Emitted = std::map<std::string, int>;

// Counts every signal an adapter declares, by name, and the changes its lists report, as
// "list.dataChanged" (one a row) and "list.modelReset".
class SignalLog {
 public:
  explicit SignalLog(QObject& adapter) {
    const QMetaObject* meta = adapter.metaObject();
    for (int index = QObject::staticMetaObject.methodCount(); index < meta->methodCount(); ++index) {
      const QMetaMethod method = meta->method(index);
      if (method.methodType() == QMetaMethod::Signal) {
        spies_.push_back({method.name().toStdString(), std::make_unique<QSignalSpy>(&adapter, method)});
      }
    }
    for (int index = QObject::staticMetaObject.propertyCount(); index < meta->propertyCount(); ++index) {
      const QMetaProperty property = meta->property(index);
      if (auto* list = qobject_cast<RowListModel*>(property.read(&adapter).value<QObject*>())) {
        const std::string name = property.name();
        spies_.push_back(
            {name + ".dataChanged", std::make_unique<QSignalSpy>(list, &QAbstractItemModel::dataChanged)});
        spies_.push_back(
            {name + ".modelReset", std::make_unique<QSignalSpy>(list, &QAbstractItemModel::modelReset)});
      }
    }
  }

  Emitted take() {
    Emitted result;
    for (auto& [name, spy] : spies_) {
      if (!spy->isEmpty()) {
        result[name] = static_cast<int>(spy->count());
        spy->clear();
      }
    }
    return result;
  }

 private:
  std::vector<std::pair<std::string, std::unique_ptr<QSignalSpy>>> spies_;
};

std::string describe(const Emitted& emitted) {
  std::string text;
  for (const auto& [name, count] : emitted) {
    text += name + " ×" + std::to_string(count) + " ";
  }
  return text.empty() ? "nothing" : text;
}

class AdapterSignalTest : public ModelStage {
 protected:
  // Model names in German too, so that a new interface language renames the models.
  void SetUp() override {
    for (auto& each : catalog.models) {
      each.names["de"] = each.id + " (de)";
    }
    ModelStage::SetUp();
  }

  using Step = std::function<void(QObject&)>;

  // Maintenance holds the display back: a real change of the controller that only the display
  // controls show.
  void maintenance() {
    model->controller().acquireMaintenanceLease();
    settle();
  }
  void switchOn() {
    launch("on", model->setDisplayEnabled(true));
    backend->answerVerified("activate");
    settle();
    returns.take();
  }
};

// Every signal an adapter follows, announced while nothing it reads changed.
TEST_F(AdapterSignalTest, AnAnnouncementWithoutAChangeWakesNoAdapter) {
  started();
  const std::vector<std::pair<const char*, std::function<void(AppModel&)>>> announcements = {
      {"operationGeneration", [](AppModel& m) { emit m.controller().operationGenerationChanged(); }},
      {"selectedSelection", [](AppModel& m) { emit m.controller().selectedSelectionChanged(); }},
      {"status", [](AppModel& m) { emit m.controller().statusChanged(); }},
      {"failure", [](AppModel& m) { emit m.controller().failureChanged(); }},
      {"errorMessage", [](AppModel& m) { emit m.controller().errorMessageChanged(); }},
      {"phase", [](AppModel& m) { emit m.controller().phaseChanged(); }},
      {"isBusy", [](AppModel& m) { emit m.controller().isBusyChanged(); }},
      {"maintenanceInhibited", [](AppModel& m) { emit m.controller().maintenanceInhibitedChanged(); }},
      {"requiresCleanup", [](AppModel& m) { emit m.controller().requiresCleanupChanged(); }},
      {"canRemoveOwnedDisplay", [](AppModel& m) { emit m.controller().canRemoveOwnedDisplayChanged(); }},
      {"displayState", [](AppModel& m) { emit m.displayStateChanged(); }},
      {"copy", [](AppModel& m) { emit m.copyChanged(); }},
      {"quitFailed", [](AppModel& m) { emit m.quitFailedChanged(); }},
      {"settingsSection", [](AppModel& m) { emit m.settingsSectionChanged(); }},
      {"language", [](AppModel& m) { emit m.languageChanged(); }},
      {"appearance", [](AppModel& m) { emit m.appearanceChanged(); }},
      {"autoActivateOnLaunch", [](AppModel& m) { emit m.autoActivateOnLaunchChanged(); }},
      {"autoActivateOnRemoteConnection", [](AppModel& m) { emit m.autoActivateOnRemoteConnectionChanged(); }},
      {"remoteSnapshot", [](AppModel& m) { emit m.remoteObservation().snapshotChanged(); }},
      {"diagnosticMessageKey", [](AppModel& m) { emit m.diagnostics().diagnosticMessageKeyChanged(); }},
      {"exportingDiagnostics", [](AppModel& m) { emit m.diagnostics().exportingDiagnosticsChanged(); }},
      {"sharesAnonymousUsageData", [](AppModel& m) { emit m.sharesAnonymousUsageDataChanged(); }},
      {"loginStatus", [](AppModel& m) { emit m.loginItem().statusChanged(); }},
      {"loginError", [](AppModel& m) { emit m.loginItem().errorMessageChanged(); }},
  };
  for (const auto& each : adapters()) {
    const auto state = each.attach(*model);
    SignalLog log(*state);
    for (const auto& [signal, announce] : announcements) {
      announce(*model);
      EXPECT_EQ(describe(log.take()), "nothing") << each.name << " on " << signal;
    }
  }
}

// Per adapter: a change it does not show, then one it shows with the signals it must give for it.
TEST_F(AdapterSignalTest, OnlyWhatAnAdapterShowsWakesItAndOnlyTheChangedProperties) {
  struct Case {
    Adapter adapter;
    Step unrelated;
    Step related;
    Emitted expected;
  };
  const auto heldBack = [this](QObject&) { maintenance(); };
  const auto german = [this](QObject&) { model->setLanguage(AppLanguage::localized("de")); };
  const auto quitRefused = [this](QObject&) { model->setQuitFailed(true); };
  const Case cases[] = {
      {adapter<IPadSectionState>("IPadSectionState"),
       quitRefused,
       heldBack,
       {{"blockMessageChanged", 1}, {"choicesEnabledChanged", 1}, {"switchEnabledChanged", 1}}},
      {adapter<GeneralSettingsState>("GeneralSettingsState"),
       heldBack,
       [this](QObject&) { model->setAutoActivateOnLaunch(true); },
       {{"autoActivateOnLaunchChanged", 1}}},
      {adapter<FailurePanelState>("FailurePanelState"), heldBack, quitRefused, {{"removalKeyChanged", 1}}},
      // "Beta" reads the same in German: only the three automatic rows change.
      {adapter<RemoteSupportState>("RemoteSupportState"),
       heldBack,
       german,
       {{"localeChanged", 1}, {"supportedRows.dataChanged", 3}, {"unavailableRows.dataChanged", 7}}},
      {adapter<SettingsState>("SettingsState"),
       heldBack,
       [this](QObject&) { model->setSettingsSection(SettingsSection::general); },
       {{"paneTitleChanged", 1}, {"sectionChanged", 1}}},
      // Everything the help page shows is fixed with the model; only letting it go changes it.
      {adapter<HelpSettingsState>("HelpSettingsState"),
       heldBack,
       [](QObject& state) { static_cast<HelpSettingsState&>(state).setModel(nullptr); },
       {{"isPreviewBuildChanged", 1}, {"modelChanged", 1}, {"publicNameChanged", 1}}},
      {adapter<OnboardingFlow>("OnboardingFlow"),
       quitRefused,
       [this](QObject&) { switchOn(); },
       {{"availableChanged", 1}}},
      {adapter<ModelPickerList>("ModelPickerList"), heldBack, german, {{"matches.dataChanged", 2}}},
  };
  for (const Case& each : cases) {
    build();
    started();
    const auto state = each.adapter.attach(*model);
    SignalLog log(*state);
    each.unrelated(*state);
    EXPECT_EQ(describe(log.take()), "nothing") << each.adapter.name;
    each.related(*state);
    EXPECT_EQ(describe(log.take()), describe(each.expected)) << each.adapter.name;
  }
}

// The model itself: taking it wakes the adapter's model signal, taking it again wakes nothing.
TEST_F(AdapterSignalTest, TakingTheSameModelAgainWakesNothing) {
  for (const auto& each : adapters()) {
    const auto state = each.make();
    SignalLog log(*state);
    each.setModel(*state, model.get());
    const auto first = log.take();
    EXPECT_EQ(first.count(std::string(each.modelProperty) + "Changed"), 1u)
        << each.name << ": " << describe(first);
    each.setModel(*state, model.get());
    EXPECT_EQ(describe(log.take()), "nothing") << each.name;
  }
}

}  // namespace
}  // namespace korvanite::testing
