// How a settings or setup adapter follows the application model. Every notifying property of the
// adapter declares, next to it, what it reads:
//
//   Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
//   Q_CLASSINFO("reads:busy", "controller.isBusy")
//
// a space-separated list of model sources (ModelSource) and of the adapter's own state ("own.step"),
// empty for a property fixed with the model. A list property (a RowListModel the adapter brings up to
// date itself) declares its sources the same way. The binding holds the model, connects the sources
// the properties read (dropping those of an earlier model) and, at a change of one source, reads again
// only the properties that read it and emits the NOTIFY signal of every one whose value differs from
// the last one read. A view that binds to one property is thus woken only when that property changes.
// A declaration that names an unknown source, a notifying property without one, or a change of a
// source that no property reads stops the program: they are mistakes in the adapter. Main thread only.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "Sources/Korvanite/Program/Model/AppModel.h"

namespace korvanite {

class ModelBinding {
 public:
  // What one property reads, as its adapter declares it.
  struct Declaration {
    std::string property;
    std::vector<std::string> sources;
  };
  // The declarations of an adapter's class, in the order of its properties.
  static std::vector<Declaration> declarations(const QMetaObject& adapter);
  // The signals a source name stands for (a group's members, each once), or the name itself for the
  // adapter's own state.
  static std::vector<std::string> signalsOf(const std::string& source);

  // modelProperty names the adapter's own property for the model; it notifies on attach, not here.
  explicit ModelBinding(QObject& adapter, const char* modelProperty = "model");
  ModelBinding(const ModelBinding&) = delete;
  ModelBinding& operator=(const ModelBinding&) = delete;

  AppModel* model() const { return model_; }

  // Brings a list property's rows up to date whenever one of its sources changes, before the values are
  // read. The adapter names each of its lists before remember().
  void setListUpdate(const char* property, std::function<void()> update);
  // Runs handler when the source changes, before the properties that read it are read again: for a copy
  // of the source the adapter keeps.
  void beforeReading(const std::string& source, std::function<void()> handler);

  // Reads the declarations and the values the properties start from; the adapter calls it once it is
  // fully built.
  void remember();

  // Takes a new model and connects the sources its properties read; nothing happens for the model
  // already held. Returns whether the model changed: the adapter then emits its model signal and calls
  // refresh().
  bool attach(AppModel* model);

  // The source changed (the adapter's own state, or its copy of a model source): reads the properties
  // that read it again and emits the signal of each one that changed. Runs no handler.
  void changed(const std::string& source) { changed({source}); }
  // Several sources at once: every property that changed emits its signal once, after all were read.
  void changed(std::initializer_list<std::string> sources);
  // Reads every property again and emits the signal of each one that changed; first brings every list
  // up to date. For a new model, and after a write that may have left the model changed without a word.
  void refresh();

 private:
  struct Watched {
    int property;
    QVariant value;
    std::function<void()> updateList;
  };

  // Runs the handlers of a model signal, then reads its readers again.
  void signalChanged(const std::string& signal);
  // Brings the lists among the watched properties up to date, then reads the others again.
  void read(const std::vector<int>& watched);

  QObject& adapter_;
  const char* modelProperty_;
  QPointer<AppModel> model_;
  std::vector<QMetaObject::Connection> connections_;
  std::vector<Watched> watched_;
  // For each signal and own source, the watched properties that read it, in property order.
  std::map<std::string, std::vector<int>, std::less<>> readers_;
  std::map<std::string, std::vector<std::function<void()>>, std::less<>> handlers_;
  std::map<std::string, std::function<void()>, std::less<>> listUpdates_;
};

}  // namespace korvanite
