/*
 * Skips painting while the item is hidden, keeping the old node and noting the skip; when the item
 * shows again after a skipped paint, itemChange asks for one update.
 */
#include "Sources/Korvanite/Design/ShownPaintedItem.h"

namespace korvanite {

ShownPaintedItem::ShownPaintedItem(QQuickItem* parent) : QQuickPaintedItem(parent) {}

QSGNode* ShownPaintedItem::updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData* data) {
  if (!isVisible()) {
    skipped_ = true;
    return oldNode;
  }
  skipped_ = false;
  return QQuickPaintedItem::updatePaintNode(oldNode, data);
}

void ShownPaintedItem::itemChange(ItemChange change, const ItemChangeData& value) {
  QQuickPaintedItem::itemChange(change, value);
  if (change == ItemVisibleHasChanged && value.boolValue && skipped_) {
    update();
  }
}

}  // namespace korvanite
