// A change of the application model that its readers can follow, by name. A signal source is one
// NOTIFY signal of the model or of an object it owns, named after its owner and its property:
// "model.copy" is AppModel::copyChanged, "controller.isBusy" DisplayController::isBusyChanged,
// "loginItem.status" and "remote.snapshot" those of the login item and remote observation. A group
// source stands for what one of the model's derived values reads ("model.blockReason"), so that a reader
// of that value names it once and follows every change of it. The status menu and the windows' adapters
// name what they read with these names and follow exactly those changes.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <functional>
#include <string_view>
#include <vector>

namespace korvanite {

class AppModel;

class ModelSource {
 public:
  using Connect =
      std::function<QMetaObject::Connection(const AppModel&, const QObject* receiver, std::function<void()>)>;

  // Every source: the signals, then the groups.
  static const std::vector<ModelSource>& all();
  // Nothing for a name that names no source.
  static const ModelSource* named(std::string_view name);

  std::string_view name() const { return name_; }
  bool isGroup() const { return !connect_; }
  // The signal sources this one stands for, each once: itself, or every member of a group.
  std::vector<const ModelSource*> signalSources() const;
  // Calls slot in receiver's thread at every emission of the signal; only for a signal source.
  QMetaObject::Connection connect(const AppModel& model, const QObject* receiver,
                                  std::function<void()> slot) const;

 private:
  ModelSource(std::string_view name, Connect connect, std::vector<std::string_view> members);

  std::string_view name_;
  Connect connect_;
  std::vector<std::string_view> members_;
};

}  // namespace korvanite
