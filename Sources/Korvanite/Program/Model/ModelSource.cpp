/*
 * Builds the fixed table of named model changes once and answers lookups into it. Each signal
 * entry holds a Connect closure made by on, which pairs an accessor from the model to the signal's
 * owner with a member-signal pointer. A group entry has no closure, only member names.
 * signalSources flattens a group through named(), descending into member groups and keeping the
 * first occurrence of each signal. connect simply forwards to the closure.
 */
#include "Sources/Korvanite/Program/Model/ModelSource.h"

#include <algorithm>
#include <utility>

#include "Sources/Korvanite/Program/Model/AppModel.h"

namespace korvanite {

namespace {

// The owner accessor and the signal pointer are captured by value, and the owner is looked up
// again from whichever model the closure is handed, so one table serves any AppModel.
template <typename Owner, typename Signal>
ModelSource::Connect on(Owner owner, Signal signal) {
  return [owner, signal](const AppModel& model, const QObject* receiver, std::function<void()> slot) {
    // With a functor and a context object, Qt runs the slot in the receiver's thread and drops the
    // connection when the receiver is destroyed.
    return QObject::connect(&owner(model), signal, receiver, std::move(slot));
  };
}

// The accessors are plain functions so that on can take them as Owner; this one answers the
// model's own signals.
const AppModel& model(const AppModel& model) {
  return model;
}
const DisplayController& controller(const AppModel& model) {
  return model.controller();
}
const LoginItemController& loginItem(const AppModel& model) {
  return model.loginItem();
}
const RemoteObservation& remote(const AppModel& model) {
  return model.remoteObservation();
}

}  // namespace

ModelSource::ModelSource(std::string_view name, Connect connect, std::vector<std::string_view> members)
    : name_(name), connect_(std::move(connect)), members_(std::move(members)) {}

const std::vector<ModelSource>& ModelSource::all() {
  // A function-local static is built once, on first use, and is never changed afterwards. So the
  // references from all() and the pointers from named() stay valid, and names backed by string
  // literals outlive every caller.
  static const std::vector<ModelSource> sources = [] {
    std::vector<ModelSource> result;
    // Signal entries carry a closure; group entries carry nullptr, which is exactly what isGroup
    // tests.
    const auto signal = [&result](std::string_view name, Connect connect) {
      result.push_back(ModelSource(name, std::move(connect), {}));
    };
    const auto group = [&result](std::string_view name, std::vector<std::string_view> members) {
      result.push_back(ModelSource(name, nullptr, std::move(members)));
    };
    signal("model.copy", on(model, &AppModel::copyChanged));
    signal("model.language", on(model, &AppModel::languageChanged));
    signal("model.appearance", on(model, &AppModel::appearanceChanged));
    signal("model.autoActivateOnLaunch", on(model, &AppModel::autoActivateOnLaunchChanged));
    signal("model.autoActivateOnRemoteConnection",
           on(model, &AppModel::autoActivateOnRemoteConnectionChanged));
    signal("model.settingsSection", on(model, &AppModel::settingsSectionChanged));
    signal("model.quitFailed", on(model, &AppModel::quitFailedChanged));
    signal("model.sharesAnonymousUsageData", on(model, &AppModel::sharesAnonymousUsageDataChanged));
    signal("controller.operationGeneration", on(controller, &DisplayController::operationGenerationChanged));
    signal("controller.selectedSelection", on(controller, &DisplayController::selectedSelectionChanged));
    signal("controller.status", on(controller, &DisplayController::statusChanged));
    signal("controller.failure", on(controller, &DisplayController::failureChanged));
    signal("controller.errorMessage", on(controller, &DisplayController::errorMessageChanged));
    signal("controller.phase", on(controller, &DisplayController::phaseChanged));
    signal("controller.isBusy", on(controller, &DisplayController::isBusyChanged));
    signal("controller.maintenanceInhibited",
           on(controller, &DisplayController::maintenanceInhibitedChanged));
    signal("controller.requiresCleanup", on(controller, &DisplayController::requiresCleanupChanged));
    signal("controller.canRemoveOwnedDisplay",
           on(controller, &DisplayController::canRemoveOwnedDisplayChanged));
    signal("loginItem.status", on(loginItem, &LoginItemController::statusChanged));
    signal("loginItem.errorMessage", on(loginItem, &LoginItemController::errorMessageChanged));
    signal("remote.snapshot", on(remote, &RemoteObservation::snapshotChanged));
    // What the model's derived values read (AppModelDisplay.cpp).
    group("model.displayIsOn", {"controller.status"});
    // A member may be a signal or another group; it is looked up at expansion time, so entries can
    // be listed in any order.
    group("model.displayControlReleased", {"controller.phase", "controller.isBusy", "controller.failure"});
    group("model.blockReason", {"controller.isBusy", "model.displayIsOn", "controller.requiresCleanup",
                                "controller.selectedSelection", "controller.maintenanceInhibited"});
    // Example: blockReason expands to isBusy, status (through displayIsOn), requiresCleanup,
    // selectedSelection and maintenanceInhibited; adding model.copy makes six signals.
    group("model.displayBlockMessage", {"model.blockReason", "model.copy"});
    // Example: displayControlReleased gives phase, isBusy and failure; then requiresCleanup,
    // errorMessage, and status through displayIsOn. The second isBusy is dropped, so six signals
    // remain.
    group("model.statusTint", {"model.displayControlReleased", "controller.requiresCleanup",
                               "controller.errorMessage", "controller.isBusy", "model.displayIsOn"});
    return result;
  }();
  return sources;
}

// Linear search over the table; the first entry with the name wins, and an unknown name gives
// nullptr.
const ModelSource* ModelSource::named(std::string_view name) {
  const auto& sources = all();
  const auto found = std::find_if(sources.begin(), sources.end(),
                                  [name](const ModelSource& each) { return each.name_ == name; });
  return found == sources.end() ? nullptr : &*found;
}

std::vector<const ModelSource*> ModelSource::signalSources() const {
  if (!isGroup()) {
    return {this};
  }
  std::vector<const ModelSource*> result;
  for (const auto member : members_) {
    // Every member name must be in the table, because named's result is used without a check. No
    // group may reach itself through its members, or the expansion would never end.
    for (const ModelSource* each : named(member)->signalSources()) {
      // Keeps each signal only at its first appearance, in the members' order.
      if (std::find(result.begin(), result.end(), each) == result.end()) {
        result.push_back(each);
      }
    }
  }
  return result;
}

QMetaObject::Connection ModelSource::connect(const AppModel& model, const QObject* receiver,
                                             std::function<void()> slot) const {
  // A group has no closure and gets a default Connection, which Qt reports as invalid.
  return connect_ ? connect_(model, receiver, std::move(slot)) : QMetaObject::Connection();
}

}  // namespace korvanite
