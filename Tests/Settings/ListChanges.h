// What a list model tells its views, one entry a row or a signal: "reset", "id: role role" for a row
// whose texts changed, or the name of any other change of its rows.
#pragma once

#include <QAbstractItemModel>
#include <QObject>
#include <string>
#include <utility>
#include <vector>

namespace korvanite::testing {

class ListChanges {
 public:
  explicit ListChanges(QAbstractItemModel& list) : list_(list) {
    const auto record = [this](const char* what) { return [this, what] { entries_.emplace_back(what); }; };
    QObject::connect(&list, &QAbstractItemModel::modelReset, &context_, record("reset"));
    QObject::connect(&list, &QAbstractItemModel::rowsInserted, &context_, record("rowsInserted"));
    QObject::connect(&list, &QAbstractItemModel::rowsRemoved, &context_, record("rowsRemoved"));
    QObject::connect(&list, &QAbstractItemModel::rowsMoved, &context_, record("rowsMoved"));
    QObject::connect(&list, &QAbstractItemModel::layoutChanged, &context_, record("layoutChanged"));
    QObject::connect(&list, &QAbstractItemModel::dataChanged, &context_,
                     [this](const QModelIndex& first, const QModelIndex& last, const QList<int>& roles) {
                       for (int row = first.row(); row <= last.row(); ++row) {
                         std::string entry = text(row, "id") + ":";
                         for (const int role : roles) {
                           entry += " " + list_.roleNames().value(role).toStdString();
                         }
                         entries_.push_back(entry);
                       }
                     });
  }

  std::vector<std::string> take() { return std::exchange(entries_, {}); }

 private:
  std::string text(int row, const QByteArray& role) const {
    return list_.data(list_.index(row, 0), list_.roleNames().key(role, -1)).toString().toStdString();
  }

  QAbstractItemModel& list_;
  QObject context_;
  std::vector<std::string> entries_;
};

}  // namespace korvanite::testing
