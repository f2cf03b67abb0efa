// A painted item that paints only while it is shown. Qt Quick paints an item whose ancestor hides it (a
// button of another state, a closed menu) as it paints a shown one; this one keeps what it showed and
// paints once it shows again, if it was asked to meanwhile.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QQuickPaintedItem>

namespace korvanite {

class ShownPaintedItem : public QQuickPaintedItem {
  Q_OBJECT
  QML_ANONYMOUS

 public:
  explicit ShownPaintedItem(QQuickItem* parent = nullptr);

 protected:
  QSGNode* updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData* data) override;
  void itemChange(ItemChange change, const ItemChangeData& value) override;

 private:
  bool skipped_ = false;
};

}  // namespace korvanite
