// What each property of the settings and setup adapters reads, as it declares next to itself, held
// against a real change of every source: the properties that wake are exactly those the table lists,
// every notification shows a new value, no property is left showing an old one (a source missing from
// its declaration), and every property that woke reads a source that changed. The table of what each
// property reads is written to build/Testing/property-sources.txt.
#include <gtest/gtest.h>

#include <QMetaMethod>
#include <QMetaProperty>
#include <QSignalSpy>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Sources/Korvanite/Program/MenuBar/MenuBarController.h"
#include "Sources/Korvanite/Program/Model/ModelSource.h"
#include "Sources/Korvanite/WindowModule/Onboarding/UsageDataSwitch.h"
#include "Sources/Korvanite/WindowModule/Settings/Adapters/ModelBinding.h"
#include "Sources/Korvanite/WindowModule/Settings/Adapters/RowListModel.h"
#include "Tests/AppServices/Remote/RemoteMonitorFixture.h"
#include "Tests/Settings/Adapters.h"
#include "Tests/Shell/ShellTestSupport.h"
#include "Tests/Support/TemporaryFolder.h"

namespace korvanite::testing {
namespace {

namespace fs = std::filesystem;
using Names = std::set<std::string>;

// Sets join in sorted order, so expectations compare as one readable string; an empty set reads
// "nothing".
std::string joined(const Names& names) {
  std::string text;
  for (const auto& name : names) {
    text += (text.empty() ? "" : " ") + name;
  }
  return text.empty() ? "nothing" : text;
}

// Follows every notifying property and every list of one adapter as a view would: what each
// notification shows, and which of them woke.
class Follower : public QObject {
  Q_OBJECT

 public:
  // Starts past QObject's own properties; a property whose value is a RowListModel is followed as
  // a list through its row signals, and any other notifying, non-constant property through its
  // notify signal.
  Follower(QObject& adapter, std::string name) : adapter_(adapter), name_(std::move(name)) {
    const QMetaObject* meta = adapter.metaObject();
    // The slot is looked up by signature, so every notify signal connects to the one parameterless
    // slot whatever its arguments.
    const QMetaMethod notified = metaObject()->method(metaObject()->indexOfSlot("notified()"));
    for (int index = QObject::staticMetaObject.propertyCount(); index < meta->propertyCount(); ++index) {
      const QMetaProperty property = meta->property(index);
      if (auto* list = qobject_cast<RowListModel*>(property.read(&adapter).value<QObject*>())) {
        lists_.push_back({property.name(), list});
        // A list counts as woken on any reset, data change, insert or remove, named
        // adapter.property like the properties; moves and layout changes are not followed.
        const auto woke = [this, name = name_ + "." + property.name()] { woke_.insert(name); };
        connect(list, &QAbstractItemModel::modelReset, this, woke);
        connect(list, &QAbstractItemModel::dataChanged, this, woke);
        connect(list, &QAbstractItemModel::rowsInserted, this, woke);
        connect(list, &QAbstractItemModel::rowsRemoved, this, woke);
      } else if (property.hasNotifySignal() && !property.isConstant()) {
        properties_.push_back({property, {}});
        connect(&adapter, property.notifySignal(), this, notified);
      }
    }
  }

  // What the properties hold now is what they show.
  void begin() {
    for (auto& each : properties_) {
      // Snapshots are taken after the row's given step, so only the change under test can wake a
      // property.
      each.shown = each.property.read(&adapter_);
    }
    woke_.clear();
    faults_.clear();
  }
  // Names every property that holds another value than the one it last showed.
  void end() {
    for (const auto& each : properties_) {
      // A value that moved without its notify signal means the property reads a source missing
      // from its declaration.
      if (each.property.read(&adapter_) != each.shown) {
        faults_.insert(name_ + "." + each.property.name() + " shows an old value");
      }
    }
  }

  const std::string& name() const { return name_; }
  const Names& woke() const { return woke_; }
  const Names& faults() const { return faults_; }
  // The rows of every list as text, by the list's name.
  std::map<std::string, std::string> rows() const {
    // Each list becomes key=value pairs per row with rows ended by "|"; QVariantMap iterates keys
    // in sorted order, so two adapters' lists compare as equal strings.
    std::map<std::string, std::string> result;
    for (const auto& [name, list] : lists_) {
      for (const auto& row : list->rows()) {
        const QVariantMap entries = row.toMap();
        for (auto entry = entries.begin(); entry != entries.end(); ++entry) {
          result[name] += entry.key().toStdString() + "=" + entry.value().toString().toStdString() + " ";
        }
        result[name] += "| ";
      }
    }
    return result;
  }

 private slots:
  // Several properties can share one notify signal: each one on the emitted signal whose value
  // moved counts as woken, and a signal that moved none of them is recorded as a fault.
  void notified() {
    bool moved = false;
    for (auto& each : properties_) {
      if (each.property.notifySignalIndex() != senderSignalIndex()) {
        continue;
      }
      QVariant value = each.property.read(&adapter_);
      if (value != each.shown) {
        each.shown = std::move(value);
        woke_.insert(name_ + "." + each.property.name());
        moved = true;
      }
    }
    if (!moved) {
      faults_.insert(name_ + "." + adapter_.metaObject()->method(senderSignalIndex()).name().toStdString() +
                     " without a change");
    }
  }

 private:
  struct Shown {
    QMetaProperty property;
    QVariant shown;
  };

  QObject& adapter_;
  std::string name_;
  std::vector<Shown> properties_;
  std::vector<std::pair<std::string, RowListModel*>> lists_;
  Names woke_;
  Names faults_;
};

// A usage-data switch of the test's own, offered and on.
class OfferedSwitch final : public UsageDataSwitch {
 public:
  bool isAvailable() const override { return true; }
  bool isEnabled() const override { return true; }
  void setEnabled(bool) override {}
};

// A login item that refuses every change once told to.
class RefusingLoginItems : public LoginItemManaging {
 public:
  bool isEnabled() const override { return enabled; }
  // Throws before storing, so a refused change leaves isEnabled as it was.
  void setEnabled(bool value) override {
    if (refuse) {
      throw std::runtime_error("refused");
    }
    enabled = value;
  }

  bool enabled = false;
  bool refuse = false;
};

class PropertySourceTest : public ModelStage {
 protected:
  void SetUp() override {
    // Model names in German too, so that a new interface language renames the models.
    for (auto& each : catalog.models) {
      each.names["de"] = each.id + " (de)";
    }
    remote.splashtop = RemoteSourceState::inactive();
    // Set before ModelStage::SetUp builds the model; each lambda reads the fixture's fields when
    // called, so a row can change them before its build.
    adjustParts = [this](AppModel::Parts& parts) {
      parts.preferredLanguages = [this] { return preferredLanguages; };
      parts.loginItemService = loginItems;
      // Remote monitoring has no platform until remoteAvailable is set.
      parts.remoteObservation.monitorPlatform = [this]() -> std::optional<RemoteMonitorPlatform> {
        return remoteAvailable ? std::optional(remote.platform()) : std::nullopt;
      };
      // Polling waits on the test clock rather than in real time.
      parts.remoteObservation.pollWait = [clock = clock](std::chrono::milliseconds duration,
                                                         std::stop_token) { return clock->sleep(duration); };
      // Only when brokenStore is set does the model save into the fixture's own store, whose
      // folder a row can block.
      if (brokenStore) {
        parts.defaults = store.get();
      }
    };
    ModelStage::SetUp();
  }
  void TearDown() override {
    // Adapters are dropped before the stage tears down the model they are attached to.
    states.clear();
    ModelStage::TearDown();
  }

  // On a started model.
  void on() {
    launch("on", model->setDisplayEnabled(true));
    backend->answerVerified("activate");
    settle();
    ASSERT_TRUE(model->displayIsOn());
  }
  void restoreOwed() {
    // Turns on, then fails every call of the switch-off, leaving the controller owing a cleanup.
    on();
    launch("off", model->setDisplayEnabled(false));
    failEveryOpenCall();
    ASSERT_TRUE(model->controller().requiresCleanup());
  }
  template <typename State>
  State& state(const char* name) {
    // at throws for a name that was never attached; the caller must name the type attached under
    // that name.
    return static_cast<State&>(*states.at(name));
  }

  std::vector<std::string> preferredLanguages{"en"};
  std::shared_ptr<RefusingLoginItems> loginItems = std::make_shared<RefusingLoginItems>();
  testsupport::FixturePlatform remote;
  bool remoteAvailable = false;
  // A store whose folder a test can put a plain file in the way of, so that every write fails.
  testsupport::TemporaryFolder folder;
  // Opened on a path inside the temporary folder, so replacing the defaults folder with a plain
  // file makes every later write fail.
  std::unique_ptr<platform::UserDefaults> store =
      platform::UserDefaults::openUnshared(folder.path() / "defaults", "settings");
  bool brokenStore = false;
  std::map<std::string, std::unique_ptr<QObject>> states;
};

// What each property reads, by adapter, with the signals each group stands for; the status menu last.
std::string sourceTable() {
  std::ostringstream table;
  const auto line = [&table](const std::string& reader, const std::vector<std::string>& sources) {
    table << reader << ":";
    if (sources.empty()) {
      // An empty declaration means the property never changes once the model is attached.
      table << " (fixed with the model)";
    }
    for (const auto& source : sources) {
      table << " " << source;
      const auto signalNames = ModelBinding::signalsOf(source);
      // A source's signals are listed in brackets only when they differ from the source's own
      // name.
      if (signalNames != std::vector<std::string>{source}) {
        table << " [";
        for (std::size_t index = 0; index < signalNames.size(); ++index) {
          table << (index ? " " : "") << signalNames[index];
        }
        table << "]";
      }
    }
    table << "\n";
  };
  for (const auto& each : adapters()) {
    // A new adapter is made only to read the declarations from its meta object.
    for (const auto& declaration : ModelBinding::declarations(*each.make()->metaObject())) {
      line(std::string(each.name) + "." + declaration.property, declaration.sources);
    }
  }
  line("MenuBarController (the entries)",
       std::vector<std::string>(MenuBarController::sources.begin(), MenuBarController::sources.end()));
  return table.str();
}

TEST_F(PropertySourceTest, AChangeOfEachSourceWakesExactlyThePropertiesThatShowIt) {
  // given prepares before the followers start, change is the one action checked, woke lists every
  // adapter.property expected to show a new value, and after settles what change left open before
  // the next row.
  struct Row {
    const char* source;
    std::function<void()> given;
    std::function<void()> change;
    Names woke;
    // Completes what the change left open.
    std::function<void()> after = nullptr;
  };
  const auto nothing = [] {};
  const Row rows[] = {
      {"model.copy",
       nothing,
       [this] {
         // A new preferred language with a locale refresh changes the copy, which renames the
         // models through the German names from SetUp and relabels every text read from it.
         preferredLanguages = {"de"};
         model->refreshLocale();
       },
       {"GeneralSettingsState.appearanceOptions", "GeneralSettingsState.languageOptions",
        "IPadSectionState.modelEntries", "IPadSectionState.recoveryTitle",
        "IPadSectionState.selectedModelName", "IPadSectionState.setupButtonTitle",
        "IPadSectionState.sizeLabels", "IPadSectionState.statusText", "ModelPickerList.matches",
        "OnboardingFlow.selectedName", "RemoteSupportState.locale", "RemoteSupportState.supportedRows",
        "RemoteSupportState.unavailableRows"}},
      {"model.language",
       nothing,
       [this] { model->setLanguage(AppLanguage::localized("en")); },
       {"GeneralSettingsState.languageIndex"}},
      {"model.appearance",
       nothing,
       [this] { model->setAppearance(AppAppearance::dark); },
       {"GeneralSettingsState.appearanceIndex"}},
      {"model.autoActivateOnLaunch",
       nothing,
       [this] { model->setAutoActivateOnLaunch(true); },
       {"GeneralSettingsState.autoActivateOnLaunch"}},
      {"model.autoActivateOnRemoteConnection",
       nothing,
       [this] { model->setAutoActivateOnRemoteConnection(true); },
       {"GeneralSettingsState.autoActivateOnRemoteConnection", "GeneralSettingsState.remoteStatusKey"}},
      {"model.settingsSection",
       nothing,
       [this] { model->setSettingsSection(SettingsSection::general); },
       {"SettingsState.paneTitle", "SettingsState.section"}},
      {"model.quitFailed",
       nothing,
       [this] { model->setQuitFailed(true); },
       {"FailurePanelState.removalKey", "SettingsState.showsFailurePanel"}},
      {"model.sharesAnonymousUsageData",
       nothing,
       [this] { model->setSharesAnonymousUsageData(true); },
       {"OnboardingFlow.sharesUsageData"}},
      {"controller.maintenanceInhibited",
       nothing,
       [this] { model->controller().acquireMaintenanceLease(); },
       {"IPadSectionState.blockMessage", "IPadSectionState.choicesEnabled",
        "IPadSectionState.switchEnabled"}},
      {"controller.selectedSelection",
       nothing,
       [this] {
         // The select is left open; the selection already moves, so everything that shows it
         // wakes.
         launch("select", model->controller().select({"air", DisplaySize::dense}));
       },
       {"FailurePanelState.busy", "IPadSectionState.aspectRatio", "IPadSectionState.busy",
        "IPadSectionState.choicesEnabled", "IPadSectionState.previewScale",
        "IPadSectionState.selectedModelID", "IPadSectionState.selectedModelName",
        "IPadSectionState.selectedSize", "IPadSectionState.setupButtonEnabled",
        "IPadSectionState.showsSetupLocked", "IPadSectionState.sizeCaptions", "IPadSectionState.statusTint",
        "IPadSectionState.switchEnabled", "OnboardingFlow.available"}},
      {"controller.isBusy",
       nothing,
       [this] { launch("on", model->setDisplayEnabled(true)); },
       {"FailurePanelState.busy", "IPadSectionState.busy", "IPadSectionState.choicesEnabled",
        "IPadSectionState.setupButtonEnabled", "IPadSectionState.showsSetupLocked",
        "IPadSectionState.statusText", "IPadSectionState.statusTint", "IPadSectionState.switchEnabled",
        "OnboardingFlow.available"},
       [this] { backend->answerVerified("activate"); }},
      {"controller.status",
       [this] { launch("on", model->setDisplayEnabled(true)); },
       [this] { backend->answerVerified("activate"); },
       {"FailurePanelState.busy", "IPadSectionState.busy", "IPadSectionState.choicesEnabled",
        "IPadSectionState.displayIsOn", "IPadSectionState.showsEscapeNotice", "IPadSectionState.statusText",
        "IPadSectionState.statusTint", "IPadSectionState.switchEnabled"}},
      {"controller.failure",
       [this] { launch("on", model->setDisplayEnabled(true)); },
       [this] {
         // Fails the activate with a retry allowed, then lets every call that follows succeed, so
         // the change ends idle with the failure recorded.
         backend->fail("activate", backendFailure(DisplayFailureReason::operationFailed,
                                                  DisplayFailureDisposition::retryAllowed));
         settle();
         succeedEveryOpenCall();
       },
       {"FailurePanelState.actionKey", "FailurePanelState.busy", "FailurePanelState.guidanceKey",
        "IPadSectionState.busy", "IPadSectionState.choicesEnabled", "IPadSectionState.recoveryTitle",
        "IPadSectionState.setupButtonEnabled", "IPadSectionState.showsRecoveryButton",
        "IPadSectionState.showsSetupLocked", "IPadSectionState.statusText", "IPadSectionState.statusTint",
        "IPadSectionState.switchEnabled", "OnboardingFlow.available", "SettingsState.showsFailurePanel"}},
      {"controller.requiresCleanup",
       [this] {
         on();
         // The switch-off is left open in given; failing it in change is what makes the controller
         // require cleanup.
         launch("off", model->setDisplayEnabled(false));
       },
       [this] { failEveryOpenCall(); },
       {"FailurePanelState.actionKey", "FailurePanelState.busy", "FailurePanelState.guidanceKey",
        "IPadSectionState.busy", "IPadSectionState.displayIsOn", "IPadSectionState.showsEscapeNotice",
        "IPadSectionState.showsRecoveryButton", "IPadSectionState.statusText", "IPadSectionState.statusTint",
        "IPadSectionState.switchEnabled", "SettingsState.showsFailurePanel"}},
      {"controller.canRemoveOwnedDisplay",
       [this] {
         restoreOwed();
         // The restore starts from an owed cleanup; failing its calls is what moves
         // canRemoveOwnedDisplay.
         launch("restore", model->restoreFromMenu());
       },
       [this] { failEveryOpenCall(); },
       {"FailurePanelState.busy", "FailurePanelState.offersRemoval", "IPadSectionState.busy",
        "IPadSectionState.statusText", "IPadSectionState.statusTint", "IPadSectionState.switchEnabled",
        "SettingsState.showsFailurePanel"}},
      {"loginItem.status",
       nothing,
       [this] { model->loginItem().setEnabled(true); },
       {"GeneralSettingsState.loginEnabled"}},
      {"loginItem.errorMessage",
       [this] { loginItems->refuse = true; },
       [this] { model->loginItem().setEnabled(true); },
       {"GeneralSettingsState.loginFailed"}},
      {"remote.snapshot",
       [this] { model->setAutoActivateOnRemoteConnection(true); },
       [this] {
         // The spy is made before the restart so the snapshot it publishes is not missed; the wait
         // allows up to ten seconds.
         QSignalSpy published(&model->remoteObservation(), &RemoteObservation::snapshotChanged);
         remoteAvailable = true;
         model->remoteObservation().restart(false, false);
         ASSERT_TRUE(published.wait(10'000));
         settle();
       },
       {"GeneralSettingsState.remoteStatusKey"}},
      {"own.choice",
       nothing,
       [this] { state<IPadSectionState>("IPadSectionState").chooseModel("air"); },
       {"FailurePanelState.busy", "IPadSectionState.aspectRatio", "IPadSectionState.busy",
        "IPadSectionState.choicesEnabled", "IPadSectionState.previewScale",
        "IPadSectionState.selectedModelID", "IPadSectionState.selectedModelName",
        "IPadSectionState.selectedSize", "IPadSectionState.setupButtonEnabled",
        "IPadSectionState.showsSetupLocked", "IPadSectionState.sizeCaptions", "IPadSectionState.statusTint",
        "IPadSectionState.switchEnabled", "OnboardingFlow.available"}},
      {"own.saveFailed",
       [this] {
         // Replacing the defaults folder with a plain file makes the save behind
         // setAppearanceIndex fail; after removes the file again.
         std::filesystem::remove_all(folder.path() / "defaults");
         std::ofstream(folder.path() / "defaults") << "in the way";
       },
       [this] { state<GeneralSettingsState>("GeneralSettingsState").setAppearanceIndex(0); },
       {"GeneralSettingsState.saveFailed"},
       [this] { std::filesystem::remove(folder.path() / "defaults"); }},
      {"own.version",
       nothing,
       [this] { state<RemoteSupportState>("RemoteSupportState").setVersion("9.8.7"); },
       {"RemoteSupportState.version"}},
      {"own.build",
       nothing,
       [this] { state<RemoteSupportState>("RemoteSupportState").setBuild("987"); },
       {"RemoteSupportState.build"}},
      {"own.search",
       nothing,
       [this] { state<ModelPickerList>("ModelPickerList").setSearch("ai"); },
       {"ModelPickerList.matches", "ModelPickerList.search"}},
      {"own.selectedID",
       nothing,
       [this] {
         state<ModelPickerList>("ModelPickerList").setSelectedID("air");
         state<OnboardingFlow>("OnboardingFlow").setSelectedID("air");
       },
       {"ModelPickerList.selectedID", "OnboardingFlow.aspectRatio", "OnboardingFlow.canAdvance",
        "OnboardingFlow.selectedID", "OnboardingFlow.selectedName"}},
      {"own.size",
       nothing,
       [this] { state<OnboardingFlow>("OnboardingFlow").setSize(DisplaySize::dense); },
       {"OnboardingFlow.previewScale", "OnboardingFlow.size"}},
      {"own.step",
       [this] { state<OnboardingFlow>("OnboardingFlow").setSelectedID("pro"); },
       [this] { state<OnboardingFlow>("OnboardingFlow").next(); },
       {"OnboardingFlow.step"}},
      {"own.usageData",
       nothing,
       [this] {
         // Static storage keeps the switch alive longer than any adapter given its address.
         static OfferedSwitch offered;
         state<OnboardingFlow>("OnboardingFlow").setUsageDataSwitch(&offered);
       },
       {"OnboardingFlow.sharesUsageData", "OnboardingFlow.usageDataOffered"}},
  };

  // What each property reads, as signals and the adapter's own sources.
  std::map<std::string, Names> reads;
  // Every signal any property reads, checked at the end against the signals the table actually
  // changed.
  Names declared;
  for (const auto& each : adapters()) {
    for (const auto& declaration : ModelBinding::declarations(*each.make()->metaObject())) {
      auto& sources = reads[std::string(each.name) + "." + declaration.property];
      for (const auto& source : declaration.sources) {
        // A source expands into the signals it stands for, so a property's reads are the signals
        // that can wake it.
        for (const auto& signal : ModelBinding::signalsOf(source)) {
          sources.insert(signal);
          declared.insert(signal);
        }
      }
    }
  }

  Names changedSources;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.source);
    // Fixture inputs are reset before each build, and only the own.saveFailed row builds with the
    // blockable store.
    preferredLanguages = {"en"};
    loginItems->refuse = false;
    remoteAvailable = false;
    brokenStore = std::string(row.source) == "own.saveFailed";
    build();
    started();
    // The previous row's adapters go before new ones attach, since build replaced the model they
    // were attached to.
    states.clear();
    std::vector<std::unique_ptr<Follower>> followers;
    for (const auto& each : adapters()) {
      auto& state = states[each.name] = each.attach(*model);
      followers.push_back(std::make_unique<Follower>(*state, each.name));
    }
    // given runs before the spies and begin, so its notifications count neither as fired nor as
    // woken.
    row.given();
    settle();

    Names fired;
    QObject spies;
    for (const auto& source : ModelSource::all()) {
      if (!source.isGroup()) {
        // Only single sources are spied, since a group stands for its members' signals.
        source.connect(*model, &spies, [&fired, name = std::string(source.name())] { fired.insert(name); });
      }
    }
    if (std::string_view(row.source).starts_with("own.")) {
      // An adapter's own source has no model signal, so a row named own.* counts as fired by
      // definition.
      fired.insert(row.source);
    }
    for (auto& follower : followers) {
      follower->begin();
    }
    row.change();
    settle();

    EXPECT_TRUE(fired.contains(row.source))
        << "the change did not change its source; it changed " << joined(fired);
    // Collected over all rows to find declared sources no row changed.
    changedSources.insert(fired.begin(), fired.end());
    Names woke;
    for (auto& follower : followers) {
      follower->end();
      // No property may notify without a change or keep a value it never announced.
      EXPECT_EQ(joined(follower->faults()), "nothing");
      woke.insert(follower->woke().begin(), follower->woke().end());
    }
    for (const auto& property : woke) {
      const auto& sources = reads.at(property);
      // A property that woke through a source missing from its declaration fails here, since none
      // of its declared signals fired.
      EXPECT_TRUE(
          std::any_of(sources.begin(), sources.end(), [&](const auto& s) { return fired.contains(s); }))
          << property << " woke, but reads none of " << joined(fired);
    }
    // The woken set must match the row's list exactly, with nothing missing and nothing extra.
    EXPECT_EQ(joined(woke), joined(row.woke));
    // A list holds what the same adapter made afresh over the model, with the same choices, holds.
    for (const auto& each : adapters()) {
      // Every adapter has a follower under its name, so the search always finds one.
      const auto& follower = *std::find_if(followers.begin(), followers.end(),
                                           [&](const auto& f) { return f->name() == each.name; });
      if (follower->rows().empty()) {
        continue;
      }
      const auto fresh = each.attach(*model);
      const QMetaObject* meta = fresh->metaObject();
      for (int index = QObject::staticMetaObject.propertyCount(); index < meta->propertyCount(); ++index) {
        const QMetaProperty property = meta->property(index);
        // Copies every writable property except the adapter's model property from the followed
        // adapter, so the fresh one builds its lists with the same choices, such as a search or a
        // selected id.
        if (property.isWritable() && std::string(property.name()) != each.modelProperty) {
          property.write(fresh.get(), property.read(states.at(each.name).get()));
        }
      }
      // A list that kept stale rows after the change differs from one built afresh over the
      // changed model.
      EXPECT_EQ(Follower(*fresh, each.name).rows(), follower->rows()) << each.name;
    }
    if (row.after) {
      // after runs once the checks are done, so what it settles is not counted against the row.
      row.after();
      settle();
    }
    returns.take();
  }
  // Every source some property reads was changed by the table.
  Names unchanged;
  // set_difference needs sorted ranges, which std::set guarantees.
  std::set_difference(declared.begin(), declared.end(), changedSources.begin(), changedSources.end(),
                      std::inserter(unchanged, unchanged.end()));
  EXPECT_EQ(joined(unchanged), "nothing");

  const std::string table = sourceTable();
  // KRV_BUILD_DIR is given at compile time, so the table lands in the build tree.
  const fs::path file = fs::path(KRV_BUILD_DIR) / "Testing" / "property-sources.txt";
  fs::create_directories(file.parent_path());
  std::ofstream(file) << table;
  // The table is also printed, so it shows up in the test log.
  std::cout << table;
}

}  // namespace
}  // namespace korvanite::testing

#include "PropertySourceTests.moc"
