// What the model picker of the setup assistant shows: the catalog's offered models that match the
// search text (by name in the interface language or by generation, ignoring case and diacritics), the
// chosen model pinned above the list when the search hides it, and the arrow-key step through the
// matches. The caller owns the choice: it binds selectedID and follows chosen(). Main thread only.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <vector>

#include "Product/ProductCatalog.h"
#include "Sources/Korvanite/WindowModule/Settings/Adapters/ModelBinding.h"
#include "Sources/Korvanite/WindowModule/Settings/Adapters/RowListModel.h"

namespace korvanite {

class AppModel;

class ModelPickerList : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QObject* appModel READ appModelObject WRITE setAppModel NOTIFY appModelChanged)
  Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY searchChanged)
  Q_CLASSINFO("reads:search", "own.search")
  Q_PROPERTY(QString selectedID READ selectedID WRITE setSelectedID NOTIFY selectedIDChanged)
  Q_CLASSINFO("reads:selectedID", "own.selectedID")
  // Rows with the roles id and name, in catalog order. Names follow the interface language, so new texts
  // re-label the rows and re-filter the list.
  Q_PROPERTY(korvanite::RowListModel* matches READ matchList CONSTANT)
  Q_CLASSINFO("reads:matches", "model.copy own.search")
  // {id, name} of the chosen model while the list does not show it; empty otherwise.
  Q_PROPERTY(QVariantMap hiddenSelection READ hiddenSelectionRow NOTIFY hiddenSelectionChanged)
  Q_CLASSINFO("reads:hiddenSelection", "model.copy own.search own.selectedID")

 public:
  explicit ModelPickerList(QObject* parent = nullptr);

  void setAppModel(QObject* model);
  const QString& search() const { return search_; }
  void setSearch(const QString& search);
  const QString& selectedID() const { return selectedID_; }
  void setSelectedID(const QString& id);

  // Recomputed at every use: the offered models whose name or generation contains the search text.
  std::vector<const IPadModel*> matches() const;
  // The chosen model when matches() does not hold it (a legacy-only one included), else nothing.
  const IPadModel* hiddenSelection() const;

  // The arrow keys: +1 for Down, -1 for Up, clamped to the ends. Chooses the match it lands on and
  // returns its row for scrolling, or -1 when there is nothing to choose.
  Q_INVOKABLE int move(int delta);
  // A click on a row.
  Q_INVOKABLE void choose(const QString& id);
  // The product's page on telling iPad models apart; only a web address is handed on, so a catalog
  // entry cannot start another kind of handler. Empty when the catalog has none.
  Q_INVOKABLE QString identifyAddress() const;

 signals:
  void appModelChanged();
  void searchChanged();
  void selectedIDChanged();
  void hiddenSelectionChanged();
  void chosen(const QString& id);

 private:
  AppModel* appModel() const;
  QObject* appModelObject() const;
  QVariantMap row(const IPadModel& model) const;
  QVariantList matchRows() const;
  QVariantMap hiddenSelectionRow() const;

  RowListModel* matchList() { return &matches_; }

  RowListModel matches_{QByteArrayList{"id", "name"}};
  ModelBinding binding_{*this, "appModel"};
  QString search_;
  QString selectedID_;
};

}  // namespace korvanite
