/*
 * Turns an adapter's "reads:" class infos into a map from model signals and own sources to the
 * properties that read them, so that a change re-reads only those properties. remember builds the
 * map and stores the starting values once the adapter is built. attach connects each model signal
 * in the map to signalChanged. changed and refresh serve the adapter's own state and a new model.
 * read emits each differing notify signal once, after all values are stored. List properties are
 * rebuilt by their update functions instead of being compared.
 */
#include "Sources/Korvanite/WindowModule/Settings/Adapters/ModelBinding.h"

#include <QMetaProperty>
#include <QtGlobal>
#include <algorithm>
#include <cstring>
#include <set>
#include <sstream>

#include "Sources/Korvanite/Program/Model/ModelSource.h"

namespace korvanite {

namespace {

constexpr std::string_view kReads = "reads:";
constexpr std::string_view kOwn = "own.";

// Something must follow "own.", so a bare "own." is not taken as own state and has to name a model
// source.
bool isOwn(std::string_view source) {
  return source.size() > kOwn.size() && source.substr(0, kOwn.size()) == kOwn;
}

// Declaration mistakes end the program through qFatal instead of being skipped, so a wrong adapter
// fails as soon as remember or changed meets it.
[[noreturn]] void mistake(const QMetaObject& adapter, const std::string& what) {
  qFatal("%s: %s", adapter.className(), what.c_str());
}

}  // namespace

std::vector<ModelBinding::Declaration> ModelBinding::declarations(const QMetaObject& adapter) {
  std::vector<Declaration> result;
  // Starting at classInfoOffset takes only the class infos declared by this class, not those of
  // its bases.
  for (int index = adapter.classInfoOffset(); index < adapter.classInfoCount(); ++index) {
    const std::string_view key = adapter.classInfo(index).name();
    if (key.substr(0, kReads.size()) != kReads) {
      continue;
    }
    Declaration declaration{std::string(key.substr(kReads.size())), {}};
    if (adapter.indexOfProperty(declaration.property.c_str()) < 0) {
      mistake(adapter, "declares what \"" + declaration.property + "\" reads, but has no such property");
    }
    std::istringstream sources(adapter.classInfo(index).value());
    // Splitting on whitespace lets an empty value give a declaration with no sources.
    for (std::string source; sources >> source;) {
      if (!isOwn(source) && !ModelSource::named(source)) {
        mistake(adapter, "\"" + declaration.property + "\" reads \"" + source + "\", which is no source");
      }
      declaration.sources.push_back(source);
    }
    result.push_back(std::move(declaration));
  }
  // Sorting by property index puts the declarations in property order, whatever order the class
  // infos were written in.
  std::sort(result.begin(), result.end(), [&adapter](const Declaration& left, const Declaration& right) {
    return adapter.indexOfProperty(left.property.c_str()) < adapter.indexOfProperty(right.property.c_str());
  });
  return result;
}

std::vector<std::string> ModelBinding::signalsOf(const std::string& source) {
  if (isOwn(source)) {
    // An own source stands for itself. A model source expands to the names of the signal sources
    // it groups, and an unknown name gives no signals.
    return {source};
  }
  std::vector<std::string> result;
  if (const ModelSource* named = ModelSource::named(source)) {
    for (const ModelSource* each : named->signalSources()) {
      result.emplace_back(each->name());
    }
  }
  return result;
}

ModelBinding::ModelBinding(QObject& adapter, const char* modelProperty)
    : adapter_(adapter), modelProperty_(modelProperty) {}

void ModelBinding::setListUpdate(const char* property, std::function<void()> update) {
  listUpdates_[property] = std::move(update);
}

void ModelBinding::beforeReading(const std::string& source, std::function<void()> handler) {
  for (const auto& signal : signalsOf(source)) {
    handlers_[signal].push_back(handler);
  }
}

void ModelBinding::remember() {
  const QMetaObject& meta = *adapter_.metaObject();
  const auto declared = declarations(meta);
  watched_.clear();
  readers_.clear();
  // Starts past QObject's own properties. The model property is skipped because the adapter
  // announces it itself after attach.
  for (int index = QObject::staticMetaObject.propertyCount(); index < meta.propertyCount(); ++index) {
    const QMetaProperty property = meta.property(index);
    if (std::strcmp(property.name(), modelProperty_) == 0) {
      continue;
    }
    const auto declaration = std::find_if(declared.begin(), declared.end(), [&](const Declaration& each) {
      return each.property == property.name();
    });
    const auto list = listUpdates_.find(std::string_view(property.name()));
    // A constant property, or one without a notify signal, is never compared; it may still be
    // declared if a list update serves it.
    const bool notifies = !property.isConstant() && property.hasNotifySignal();
    if (declaration == declared.end()) {
      if (notifies || list != listUpdates_.end()) {
        mistake(meta, std::string("\"") + property.name() + "\" does not declare what it reads");
      }
      continue;
    }
    if (!notifies && list == listUpdates_.end()) {
      mistake(meta, std::string("\"") + property.name() + "\" declares what it reads, but never changes");
    }
    const int watched = static_cast<int>(watched_.size());
    // A notifying property keeps a value to compare and no update function. A list property keeps
    // its update function, which the check above guarantees exists.
    watched_.push_back({index, QVariant(), notifies ? nullptr : list->second});
    for (const auto& source : declaration->sources) {
      for (const auto& signal : signalsOf(source)) {
        auto& readers = readers_[signal];
        // Properties are added in increasing index order, so checking the last entry is enough to
        // keep a property from being listed twice when two of its sources share a signal.
        if (readers.empty() || readers.back() != watched) {
          readers.push_back(watched);
        }
      }
    }
  }
  // A beforeReading handler for a signal that no property reads would never run, so it is treated
  // as a mistake.
  for (const auto& [signal, handlers] : handlers_) {
    if (!readers_.contains(signal)) {
      mistake(meta, "follows \"" + signal + "\", which no property reads");
    }
  }
  // Fills the lists and stores the starting values without emitting anything, so the first change
  // is compared against these.
  for (auto& watched : watched_) {
    if (watched.updateList) {
      watched.updateList();
    } else {
      watched.value = meta.property(watched.property).read(&adapter_);
    }
  }
}

bool ModelBinding::attach(AppModel* model) {
  // Returning false for the model already held spares the adapter its modelChanged and refresh. A
  // null model just drops every connection.
  if (model == model_) {
    return false;
  }
  for (const auto& connection : connections_) {
    QObject::disconnect(connection);
  }
  connections_.clear();
  model_ = model;
  if (model_) {
    // Own entries have no model signal. Each model signal gets one connection, kept so that the
    // next attach can drop it.
    for (const auto& [signal, readers] : readers_) {
      if (!isOwn(signal)) {
        connections_.push_back(ModelSource::named(signal)->connect(
            *model_, &adapter_, [this, name = signal] { signalChanged(name); }));
      }
    }
  }
  return true;
}

void ModelBinding::changed(std::initializer_list<std::string> sources) {
  // The set merges the readers of all the sources, so a property read by two of them is read and
  // notified once, in ascending property order.
  std::set<int> watched;
  for (const auto& source : sources) {
    for (const auto& signal : signalsOf(source)) {
      const auto readers = readers_.find(signal);
      if (readers == readers_.end()) {
        mistake(*adapter_.metaObject(), "changed \"" + source + "\", which no property reads");
      }
      watched.insert(readers->second.begin(), readers->second.end());
    }
  }
  read({watched.begin(), watched.end()});
}

void ModelBinding::signalChanged(const std::string& signal) {
  if (const auto handlers = handlers_.find(signal); handlers != handlers_.end()) {
    for (const auto& handler : handlers->second) {
      handler();
    }
  }
  // at() relies on every connected signal having readers, which holds because attach connects only
  // keys of readers_.
  read(readers_.at(signal));
}

void ModelBinding::refresh() {
  std::vector<int> all(watched_.size());
  for (std::size_t index = 0; index < all.size(); ++index) {
    all[index] = static_cast<int>(index);
  }
  read(all);
}

// Every list update runs before any value is read, as setListUpdate promises.
void ModelBinding::read(const std::vector<int>& watched) {
  for (const int index : watched) {
    if (watched_[static_cast<std::size_t>(index)].updateList) {
      watched_[static_cast<std::size_t>(index)].updateList();
    }
  }
  const QMetaObject* meta = adapter_.metaObject();
  // A signal shared by several properties is emitted once, after every value has been stored.
  std::set<int> changed;
  for (const int index : watched) {
    auto& each = watched_[static_cast<std::size_t>(index)];
    if (each.updateList) {
      continue;
    }
    const QMetaProperty property = meta->property(each.property);
    QVariant value = property.read(&adapter_);
    // QVariant equality decides. For example, a text property read again as the same string emits
    // nothing.
    if (value != each.value) {
      each.value = std::move(value);
      // Collected by notify signal index, so properties that share one signal emit it once.
      changed.insert(property.notifySignalIndex());
    }
  }
  for (const int signal : changed) {
    // Invoked directly, so views see the change before read returns.
    meta->method(signal).invoke(&adapter_, Qt::DirectConnection);
  }
}

}  // namespace korvanite
