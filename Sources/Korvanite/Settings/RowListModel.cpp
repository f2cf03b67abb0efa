/*
 * Serves a QVariantList through one role and passes replacement lists on to views, either as a
 * reset when the row count changes or as per-row dataChanged.
 */
#include "Sources/Korvanite/Settings/RowListModel.h"

namespace korvanite {

namespace {

// One role only, so that a delegate reads the whole row as modelData.
constexpr int kRowRole = Qt::UserRole;

}  // namespace

int RowListModel::rowCount(const QModelIndex& parent) const {
  // A flat list has rows only under the invalid root, so a valid parent reports none.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant RowListModel::data(const QModelIndex& index, int role) const {
  // checkIndex rejects foreign or out-of-range indexes before rows_.at is reached.
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid) ||
      (role != kRowRole && role != Qt::DisplayRole)) {
    return {};
  }
  return rows_.at(index.row());
}

QHash<int, QByteArray> RowListModel::roleNames() const {
  return {{kRowRole, "row"}};
}

void RowListModel::setRows(QVariantList rows) {
  if (rows.size() != rows_.size()) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
    emit countChanged();
    return;
  }
  for (qsizetype row = 0; row < rows.size(); ++row) {
    // Example: replacing three rows with three where only row 1 differs emits a single dataChanged
    // for row 1 and no countChanged.
    if (rows[row] != rows_[row]) {
      rows_[row] = rows[row];
      const QModelIndex changed = index(static_cast<int>(row));
      emit dataChanged(changed, changed, {kRowRole});
    }
  }
}

}  // namespace korvanite
