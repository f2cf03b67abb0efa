/*
 * Serves a list of row maps to QML views. Roles are numbered from Qt::UserRole in the order given
 * to the constructor, and data() looks a role's name up in the row's map. setRows() compares the
 * new rows with the stored ones by their "id" to choose between a full reset and per-row
 * dataChanged signals.
 */
#include "Sources/Korvanite/WindowModule/Settings/Adapters/RowListModel.h"

#include <utility>
#include <vector>

namespace korvanite {

namespace {

constexpr int kFirstRowRole = Qt::UserRole;

QString rowID(const QVariant& row) {
  return row.toMap().value(QStringLiteral("id")).toString();
}

}  // namespace

RowListModel::RowListModel(QByteArrayList roles, QObject* parent)
    : QAbstractListModel(parent), roles_(std::move(roles)) {}

int RowListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant RowListModel::data(const QModelIndex& index, int role) const {
  // A role outside the list gives a negative key or one past the end, and returns an empty value,
  // as does an invalid or child index. For example, with three roles, Qt::UserRole + 3 is key 3.
  const qsizetype key = role - kFirstRowRole;
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid) || key < 0 ||
      key >= roles_.size()) {
    return {};
  }
  return rows_.at(index.row()).toMap().value(QString::fromUtf8(roles_.at(key)));
}

QHash<int, QByteArray> RowListModel::roleNames() const {
  QHash<int, QByteArray> names;
  for (qsizetype key = 0; key < roles_.size(); ++key) {
    names.insert(kFirstRowRole + static_cast<int>(key), roles_.at(key));
  }
  return names;
}

void RowListModel::setRows(QVariantList rows) {
  bool sameRows = rows.size() == rows_.size();
  // Rows count as the same only when the counts match and each position holds the same id.
  // Reordering, adding or replacing a row therefore resets the list, while edited texts in the
  // same rows do not.
  for (qsizetype row = 0; sameRows && row < rows.size(); ++row) {
    sameRows = rowID(rows[row]) == rowID(rows_[row]);
  }
  if (!sameRows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
    return;
  }
  // The view reads the new texts when it is told, so every row is stored first.
  std::vector<std::pair<int, QList<int>>> changes;
  for (qsizetype row = 0; row < rows.size(); ++row) {
    const QVariantMap before = rows_[row].toMap();
    const QVariantMap after = rows[row].toMap();
    QList<int> changed;
    for (qsizetype key = 0; key < roles_.size(); ++key) {
      const QString name = QString::fromUtf8(roles_.at(key));
      if (before.value(name) != after.value(name)) {
        changed.append(kFirstRowRole + static_cast<int>(key));
      }
    }
    if (!changed.isEmpty()) {
      changes.emplace_back(static_cast<int>(row), std::move(changed));
    }
  }
  rows_ = std::move(rows);
  for (const auto& [row, changed] : changes) {
    const QModelIndex at = index(row);
    emit dataChanged(at, at, changed);
  }
}

}  // namespace korvanite
