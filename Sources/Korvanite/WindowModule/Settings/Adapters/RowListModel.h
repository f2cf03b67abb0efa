// The rows of a list that a page iterates (a Repeater or a ListView). Each row is a map of texts whose
// keys are the list's roles, so a delegate reads a row's texts by name (model.name), and whose "id"
// tells the rows apart. New rows tell the view only what changed: the same rows in the same order
// report the changed roles of the rows whose texts changed, so their delegates stay (and with them the
// keyboard focus); other rows (another search, another number) reset the list; the same rows again
// report nothing. Main thread only.
#pragma once

#include <QAbstractListModel>
#include <QByteArrayList>
#include <QVariantList>

namespace korvanite {

class RowListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  // roles: the keys of a row, "id" among them.
  explicit RowListModel(QByteArrayList roles, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  const QVariantList& rows() const { return rows_; }
  void setRows(QVariantList rows);

 private:
  QByteArrayList roles_;
  QVariantList rows_;
};

}  // namespace korvanite
