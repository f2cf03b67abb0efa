/*
 * Records an adapter's own notifying properties and, on refresh, reads them again and emits only
 * the notify signals whose values changed. remember() must run first: refresh compares only the
 * entries remember() stored, so before that it emits nothing.
 */
#include "Sources/Korvanite/Settings/ModelBinding.h"

#include <QMetaProperty>
#include <cstring>
#include <set>

namespace korvanite {

ModelBinding::ModelBinding(QObject& adapter, const char* modelProperty)
    : adapter_(adapter), modelProperty_(modelProperty) {}

void ModelBinding::remember() {
  values_.clear();
  const QMetaObject* meta = adapter_.metaObject();
  // Starts after QObject's own properties, so only the adapter's are watched; constant and
  // non-notifying properties and the model property are skipped.
  for (int index = QObject::staticMetaObject.propertyCount(); index < meta->propertyCount(); ++index) {
    const QMetaProperty property = meta->property(index);
    if (property.isConstant() || !property.hasNotifySignal() ||
        std::strcmp(property.name(), modelProperty_) == 0) {
      continue;
    }
    values_.push_back({index, property.read(&adapter_)});
  }
}

void ModelBinding::refresh() {
  if (updateLists_) {
    updateLists_();
  }
  const QMetaObject* meta = adapter_.metaObject();
  // A signal shared by several properties is emitted once, after every value has been stored.
  std::set<int> changed;
  for (auto& watched : values_) {
    const QMetaProperty property = meta->property(watched.property);
    QVariant value = property.read(&adapter_);
    // QVariant equality decides what counts as a change.
    if (value != watched.value) {
      watched.value = std::move(value);
      changed.insert(property.notifySignalIndex());
    }
  }
  for (const int signal : changed) {
    // The std::set emits each signal once, in order of index; a direct call runs the listeners
    // before refresh returns.
    meta->method(signal).invoke(&adapter_, Qt::DirectConnection);
  }
}

}  // namespace korvanite
