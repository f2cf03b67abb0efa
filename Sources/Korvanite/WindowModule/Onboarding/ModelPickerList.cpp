/*
 * Filters the attached AppModel's catalog into the picker's rows and turns arrow keys and clicks
 * into chosen() signals; selectedID itself is only ever set by the caller. The setters report
 * "own.search" and "own.selectedID" to binding_ instead of emitting signals themselves, and the
 * list update registered under "matches" rebuilds the RowListModel from matchRows(). matches() is
 * recomputed on every call, so hiddenSelection and move always work from the current search and
 * catalog.
 */
#include "Sources/Korvanite/WindowModule/Onboarding/ModelPickerList.h"

#include <QUrl>
#include <algorithm>

#include "Sources/Korvanite/Program/Model/AppModel.h"
#include "Sources/Korvanite/WindowModule/Onboarding/FoldedText.h"

namespace korvanite {

ModelPickerList::ModelPickerList(QObject* parent) : QObject(parent) {
  // Rebuilds the whole row list from the current matches whenever the binding runs the "matches"
  // update.
  binding_.setListUpdate("matches", [this] { matches_.setRows(matchRows()); });
  binding_.remember();
}

AppModel* ModelPickerList::appModel() const {
  return binding_.model();
}

QObject* ModelPickerList::appModelObject() const {
  return appModel();
}

void ModelPickerList::setAppModel(QObject* model) {
  // Emits and refreshes only when attach reports a change of model.
  if (binding_.attach(qobject_cast<AppModel*>(model))) {
    emit appModelChanged();
    binding_.refresh();
  }
}

void ModelPickerList::setSearch(const QString& search) {
  if (search != search_) {
    search_ = search;
    // The change is reported under the key that the Q_CLASSINFO entries name, not emitted as
    // searchChanged here.
    binding_.changed("own.search");
  }
}

void ModelPickerList::setSelectedID(const QString& id) {
  if (id != selectedID_) {
    selectedID_ = id;
    binding_.changed("own.selectedID");
  }
}

std::vector<const IPadModel*> ModelPickerList::matches() const {
  std::vector<const IPadModel*> result;
  if (!appModel()) {
    return result;
  }
  for (const auto& model : appModel()->catalog().models) {
    // Legacy-only models never appear as matches, although hiddenSelection can still return one.
    if (model.legacyOnly) {
      continue;
    }
    // White space counts: a search of one blank finds the names that have one.
    if (search_.isEmpty() ||
        FoldedText::contains(QString::fromStdString(appModel()->modelName(model.id)), search_) ||
        FoldedText::contains(QString::fromStdString(model.generation), search_)) {
      result.push_back(&model);
    }
  }
  return result;
}

const IPadModel* ModelPickerList::hiddenSelection() const {
  if (!appModel()) {
    return nullptr;
  }
  const std::string id = selectedID_.toStdString();
  const auto shown = matches();
  // The selection is hidden only when no shown match carries its id; an id unknown to the catalog
  // still yields nothing from catalog().model.
  if (std::any_of(shown.begin(), shown.end(), [&](const IPadModel* model) { return model->id == id; })) {
    return nullptr;
  }
  return appModel()->catalog().model(id);
}

int ModelPickerList::move(int delta) {
  const auto shown = matches();
  if (shown.empty()) {
    return -1;
  }
  const std::string id = selectedID_.toStdString();
  const auto count = static_cast<int>(shown.size());
  const auto found =
      std::find_if(shown.begin(), shown.end(), [&](const IPadModel* model) { return model->id == id; });
  int current = static_cast<int>(found - shown.begin());
  // With matches A, B, C and no chosen match, Down gives -1 + 1 = 0 (A) and Up gives 3 - 1 = 2
  // (C); with B chosen, a delta of +5 clamps 6 to 2 (C).
  if (found == shown.end()) {
    // Nothing chosen among the matches: Down starts at the first, Up at the last.
    current = delta > 0 ? -1 : count;
  }
  const int target = std::clamp(current + delta, 0, count - 1);
  // Emits even when the clamp keeps the current row, so chosen() fires again with the same id at
  // either end.
  emit chosen(QString::fromStdString(shown[static_cast<std::size_t>(target)]->id));
  return target;
}

// The id is passed on without checking it against the matches or the catalog.
void ModelPickerList::choose(const QString& id) {
  emit chosen(id);
}

QString ModelPickerList::identifyAddress() const {
  if (!appModel()) {
    return {};
  }
  const QString text = QString::fromStdString(appModel()->catalog().metadata.identifyIPadURL.text());
  // Returns the catalog text itself rather than the parsed form; addresses with a scheme such as
  // "file" or none at all come back empty.
  const QUrl address(text, QUrl::StrictMode);
  if (!address.isValid() || (address.scheme() != "https" && address.scheme() != "http")) {
    return {};
  }
  return text;
}

QVariantMap ModelPickerList::row(const IPadModel& model) const {
  // Expects an attached model; it is only reached through matches() and hiddenSelection(), which
  // yield nothing without one.
  return {{"id", QString::fromStdString(model.id)},
          {"name", QString::fromStdString(appModel()->modelName(model.id))}};
}

QVariantList ModelPickerList::matchRows() const {
  QVariantList rows;
  for (const IPadModel* model : matches()) {
    rows.append(row(*model));
  }
  return rows;
}

QVariantMap ModelPickerList::hiddenSelectionRow() const {
  const IPadModel* model = hiddenSelection();
  // QML receives an empty map when nothing is hidden.
  return model ? row(*model) : QVariantMap{};
}

}  // namespace korvanite
