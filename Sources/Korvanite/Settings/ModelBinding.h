// How a settings or setup adapter follows the application model. The binding holds the model the
// adapter reads, connects the sources the adapter names (dropping those of an earlier model) and, at
// every change of a source, reads each of the adapter's notifying properties again and emits the
// NOTIFY signal of every one whose value differs from the last one read. A view that binds to one
// property is thus woken only when that property changes. Main thread only.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <functional>
#include <vector>

#include "Sources/Korvanite/App/AppModel.h"

namespace korvanite {

class ModelBinding {
 public:
  // modelProperty names the adapter's own property for the model; it notifies on attach, not here.
  explicit ModelBinding(QObject& adapter, const char* modelProperty = "model");
  ModelBinding(const ModelBinding&) = delete;
  ModelBinding& operator=(const ModelBinding&) = delete;

  AppModel* model() const { return model_; }

  // Reads the values the properties start from; the adapter calls it once it is fully built.
  void remember();

  // Takes a new model and calls follow(model) to connect its sources through watch(); nothing happens
  // for the model already held. Returns whether the model changed: the adapter then emits its model
  // signal and calls refresh().
  template <typename Follow>
  bool attach(AppModel* model, Follow&& follow) {
    if (model == model_) {
      return false;
    }
    for (const auto& connection : sources_) {
      QObject::disconnect(connection);
    }
    sources_.clear();
    model_ = model;
    if (model_) {
      follow(*model_);
    }
    return true;
  }

  // Re-reads the properties whenever sender emits signal.
  template <typename Sender, typename Signal>
  void watch(const Sender* sender, Signal signal) {
    sources_.push_back(QObject::connect(sender, signal, &adapter_, [this] { refresh(); }));
  }

  // Lets handler take in what sender reports first, then re-reads the properties.
  template <typename Sender, typename Signal, typename Handler>
  void watch(const Sender* sender, Signal signal, Handler handler) {
    sources_.push_back(QObject::connect(sender, signal, &adapter_, [this, handler] {
      handler();
      refresh();
    }));
  }

  // Reads every notifying property again and emits the signal of each one that changed; first brings
  // the adapter's list models up to date.
  void refresh();
  void setListUpdate(std::function<void()> update) { updateLists_ = std::move(update); }

 private:
  struct Watched {
    int property;
    QVariant value;
  };

  QObject& adapter_;
  const char* modelProperty_;
  QPointer<AppModel> model_;
  std::vector<QMetaObject::Connection> sources_;
  std::vector<Watched> values_;
  std::function<void()> updateLists_;
};

}  // namespace korvanite
