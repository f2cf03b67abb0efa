// The rows of a list that a page iterates (a Repeater or a ListView), each row a map of its texts that
// the delegate reads as modelData. New rows tell the view only what changed: the rows whose content
// changed when their number stays, a reset otherwise; the same rows again tell it nothing.
#pragma once

#include <QAbstractListModel>
#include <QVariantList>

namespace korvanite {

class RowListModel : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

 public:
  using QAbstractListModel::QAbstractListModel;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  const QVariantList& rows() const { return rows_; }
  void setRows(QVariantList rows);

 signals:
  void countChanged();

 private:
  QVariantList rows_;
};

}  // namespace korvanite
