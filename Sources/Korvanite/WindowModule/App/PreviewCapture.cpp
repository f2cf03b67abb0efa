/*
 * Captures the part of a visible window that lies under the anchor item and stores it as a PNG.
 * The public exportPicture finds the running application's folder and passes it to the second
 * overload. That overload crops the grabbed window to the anchor, encodes the crop, and calls the
 * static write to create the folder and file. Early exits leave result untouched and emit nothing.
 * Once writing is tried, result receives either the new folder's name or the failure text, and
 * resultChanged is emitted.
 */
#include "Sources/Korvanite/WindowModule/App/PreviewCapture.h"

#include <QBuffer>
#include <QQuickWindow>
#include <exception>
#include <stdexcept>

#include "Platform/Bundle/Bundle.h"
#include "Platform/Foundation/PrivateFolder.h"
#include "Platform/Foundation/UUID.h"

namespace korvanite {

PreviewCapture::PreviewCapture(QObject* parent) : QObject(parent) {}

std::optional<std::filesystem::path> PreviewCapture::write(std::string_view png,
                                                           const std::filesystem::path& bundle,
                                                           bool isUIPreview) {
  if (!isUIPreview) {
    return std::nullopt;
  }
  // The folder that holds the application folder may be reached through links; "captures" itself may
  // not: it is opened without following one and must be this user's private folder.
  const auto captures = std::filesystem::absolute(bundle).lexically_normal().parent_path() / "captures";
  platform::PrivateFolder::create(captures, platform::PrivateFolder::Creation::folder,
                                  platform::Durability::file, {});
  // A random name gives every capture its own new folder beside the earlier ones.
  const auto folder = captures / platform::UUID::random().text();
  const auto created = platform::PrivateFolder::createNew(folder, platform::Durability::file, {});
  created.replace("client.png", png, platform::Durability::file);
  return folder / "client.png";
}

void PreviewCapture::setAnchor(QQuickItem* anchor) {
  if (anchor == anchor_) {
    return;
  }
  anchor_ = anchor;
  emit anchorChanged();
}

void PreviewCapture::exportPicture(bool isUIPreview) {
  std::optional<std::filesystem::path> bundle;
  if (const auto main = platform::Bundle::main()) {
    bundle = main->path();
  }
  exportPicture(isUIPreview, bundle);
}

void PreviewCapture::exportPicture(bool isUIPreview, const std::optional<std::filesystem::path>& bundle) {
  if (!isUIPreview || !anchor_) {
    return;
  }
  QQuickWindow* window = anchor_->window();
  if (!window || !window->isVisible()) {
    return;
  }
  // The anchor's area in the window, cut to what the window shows.
  const QRectF area = anchor_->mapRectToScene(QRectF(0, 0, anchor_->width(), anchor_->height()))
                          .intersected(QRectF(0, 0, window->width(), window->height()));
  // The negated comparisons also turn away NaN sizes, not only zero or negative ones.
  if (!(area.width() > 0) || !(area.height() > 0)) {
    return;
  }
  const QImage whole = window->grabWindow();
  if (whole.isNull()) {
    return;
  }
  const qreal ratio = whole.devicePixelRatio();
  // Scene points become image pixels through the grab's pixel ratio: area (0, 10, 80, 50) at ratio
  // 2 becomes (0, 20, 160, 100). toAlignedRect rounds fractional edges outward, and the final
  // intersection keeps the crop inside the image.
  const QRect pixels = QRectF(area.x() * ratio, area.y() * ratio, area.width() * ratio, area.height() * ratio)
                           .toAlignedRect()
                           .intersected(whole.rect());
  const QImage image = whole.copy(pixels);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  if (image.isNull() || !image.save(&buffer, "PNG")) {
    return;
  }
  try {
    if (!bundle) {
      throw std::runtime_error("the application folder is unknown");
    }
    if (const auto file = write(std::string_view(png.constData(), static_cast<std::size_t>(png.size())),
                                *bundle, isUIPreview)) {
      // The result shows only the folder's name, which is the UUID text, not the full path.
      result_ = QString::fromStdString(file->parent_path().filename().string());
    }
  } catch (const std::exception& error) {
    result_ = QString("Capture failed: ") + QString::fromStdString(error.what());
  }
  emit resultChanged();
}

}  // namespace korvanite
