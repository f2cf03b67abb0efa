#include "Sources/Korvanite/WindowModule/Design/Types/SoftShadow.h"

#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGNode>
#include <QSGTexture>
#include <algorithm>
#include <cmath>
#include <memory>

#include "Sources/Korvanite/WindowModule/Design/Types/ShadowPainter.h"

namespace korvanite {

namespace {

// A length left out is worth its own pieces only from a few pixels on.
constexpr int kLeastCut = 8;

// One direction of the shadow, in device pixels: how much of the whole length the made image leaves
// out, and which of its rows or columns is stretched over that length.
struct Cut {
  int length = 0;
  int stretched = 0;
};

// The shape's edge is straight from straightStart to straightEnd. Mask rows or columns there are all
// alike; once blurred, those farther than the blur's support from either end of that stretch are too.
// Leaving some of them out of the middle changes none of the others, as long as the stretch that is
// kept is longer than the support on both sides.
Cut cutAlong(double straightStart, double straightEnd, int support) {
  // A pixel that the corner's curve reaches is not like the others.
  const int first = static_cast<int>(std::ceil(straightStart)) + 1;
  const int last = static_cast<int>(std::floor(straightEnd)) - 2;
  const int length = last - first - 2 * support - 3;
  if (length < kLeastCut) {
    return {};
  }
  return {length, first + support + 1};
}

// The spans along one direction: {source start, source length, target start, target length}.
struct Span {
  int source;
  int sourceLength;
  int target;
  int targetLength;
};

std::vector<Span> spansAlong(int whole, const Cut& cut) {
  if (cut.length == 0) {
    return {{0, whole, 0, whole}};
  }
  const int made = whole - cut.length;
  const int at = cut.stretched;
  return {{0, at, 0, at},
          {at, 1, at, 1 + cut.length},
          {at + 1, made - at - 1, at + 1 + cut.length, made - at - 1}};
}

// Owns the texture its pieces show; the scene graph deletes it with the pieces on its own thread.
class ShadowNode : public QSGNode {
 public:
  explicit ShadowNode(QSGTexture* texture) : texture_(texture) {}
  ~ShadowNode() override {
    while (QSGNode* child = firstChild()) {
      removeChildNode(child);
      delete child;
    }
  }
  ShadowNode(const ShadowNode&) = delete;
  ShadowNode& operator=(const ShadowNode&) = delete;

  QSGTexture* texture() const { return texture_.get(); }

 private:
  std::unique_ptr<QSGTexture> texture_;
};

}  // namespace

SoftShadow::SoftShadow(QQuickItem* parent) : QQuickItem(parent) {
  setFlag(ItemHasContents);
  setAntialiasing(true);
  connect(this, &SoftShadow::appearanceChanged, this, &SoftShadow::changed);
}

qreal SoftShadow::reach() const {
  return std::ceil(ShadowPainter::reach(blurRadius_) + std::max(std::abs(offsetX_), std::abs(offsetY_)));
}

void SoftShadow::changed() {
  stale_ = true;
  update();
}

void SoftShadow::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
  QQuickItem::geometryChange(newGeometry, oldGeometry);
  if (newGeometry.size() != oldGeometry.size()) {
    changed();
  }
}

void SoftShadow::itemChange(ItemChange change, const ItemChangeData& value) {
  QQuickItem::itemChange(change, value);
  if ((change == ItemVisibleHasChanged && value.boolValue && stale_) ||
      change == ItemDevicePixelRatioHasChanged) {
    changed();
  }
}

void SoftShadow::paintInto(QImage& image, QSizeF size, qreal ratio) const {
  image.fill(Qt::transparent);
  const qreal margin = reach();
  const QRectF shape = QRectF(QPointF(), size).adjusted(margin, margin, -margin, -margin);
  if (shape.width() <= 0 || shape.height() <= 0) {
    return;
  }
  QPainter painter(&image);
  painter.scale(ratio, ratio);
  QPainterPath path;
  if (ellipse_) {
    path.addEllipse(shape);
  } else {
    // The corners of the whole shape, also where a shorter one is painted.
    const QRectF whole = QRectF(0, 0, width(), height()).adjusted(margin, margin, -margin, -margin);
    const qreal radius = std::min(cornerRadius_, std::min(whole.width(), whole.height()) / 2);
    path.addRoundedRect(shape, radius, radius);
  }
  ShadowPainter::paint(painter, path, color_, blurRadius_, QPointF(offsetX_, offsetY_));
}

QImage SoftShadow::paintedWhole(qreal ratio) const {
  const QSize pixels = (QSizeF(width(), height()) * ratio).toSize();
  QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
  if (!image.isNull()) {
    paintInto(image, size(), ratio);
  }
  return image;
}

SoftShadow::Pieces SoftShadow::pieces(qreal ratio) const {
  Pieces made;
  made.whole = (QSizeF(width(), height()) * ratio).toSize();
  const qreal margin = reach();
  const QRectF shape = QRectF(0, 0, width(), height()).adjusted(margin, margin, -margin, -margin);
  if (made.whole.isEmpty() || shape.width() <= 0 || shape.height() <= 0 || color_.alpha() == 0) {
    return made;
  }
  Cut across;
  Cut down;
  if (!ellipse_) {
    const qreal radius = std::min(cornerRadius_, std::min(shape.width(), shape.height()) / 2);
    const int support = static_cast<int>(std::ceil(ShadowPainter::reach(blurRadius_ * ratio)));
    across = cutAlong((shape.left() + offsetX_ + radius) * ratio, (shape.right() + offsetX_ - radius) * ratio,
                      support);
    down = cutAlong((shape.top() + offsetY_ + radius) * ratio, (shape.bottom() + offsetY_ - radius) * ratio,
                    support);
  }
  const QSize image(made.whole.width() - across.length, made.whole.height() - down.length);
  made.image = QImage(image, QImage::Format_ARGB32_Premultiplied);
  if (made.image.isNull()) {
    return made;
  }
  paintInto(made.image, QSizeF(width() - across.length / ratio, height() - down.length / ratio), ratio);
  for (const Span& row : spansAlong(made.whole.height(), down)) {
    for (const Span& column : spansAlong(made.whole.width(), across)) {
      made.pieces.push_back({QRect(column.source, row.source, column.sourceLength, row.sourceLength),
                             QRect(column.target, row.target, column.targetLength, row.targetLength)});
    }
  }
  return made;
}

QSGNode* SoftShadow::updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData*) {
  // A hidden shadow keeps what it showed; it is made again once it shows, if it changed meanwhile.
  if (!isVisible() || (!stale_ && oldNode)) {
    return oldNode;
  }
  stale_ = false;
  delete oldNode;
  QQuickWindow* shownIn = window();
  if (!shownIn) {
    return nullptr;
  }
  const qreal ratio = shownIn->effectiveDevicePixelRatio();
  const Pieces made = pieces(ratio);
  if (made.pieces.empty()) {
    return nullptr;
  }
  auto* node = new ShadowNode(shownIn->createTextureFromImage(made.image));
  for (const auto& piece : made.pieces) {
    QSGImageNode* image = shownIn->createImageNode();
    image->setTexture(node->texture());
    image->setOwnsTexture(false);
    // A stretched piece is the same all along its length: sampled between pixels, Qt's scaling would
    // blend it across its width too.
    image->setFiltering(piece.source.size() == piece.target.size() ? QSGTexture::Linear
                                                                   : QSGTexture::Nearest);
    image->setSourceRect(QRectF(piece.source));
    image->setRect(QRectF(QPointF(piece.target.topLeft()) / ratio, QSizeF(piece.target.size()) / ratio));
    node->appendChildNode(image);
  }
  return node;
}

}  // namespace korvanite
