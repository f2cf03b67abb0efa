/*
 * In UI preview mode only, grabs the anchor window as PNG and writes it as client.png into a new
 * private folder. That folder gets a random name and sits under "captures" beside the application
 * folder. result_ then holds that folder's name, or the error text when writing throws. Outside
 * preview mode, or when the anchor is missing or hidden, nothing is written and no signal is sent.
 */
#include "Sources/Korvanite/App/PreviewCapture.h"

#include <QBuffer>
#include <exception>

#include "Platform/Foundation/PrivateFolder.h"
#include "Platform/Foundation/UUID.h"

namespace korvanite {

PreviewCapture::PreviewCapture(QObject* parent) : QObject(parent) {}

std::optional<std::filesystem::path> PreviewCapture::write(std::string_view png,
                                                           const std::filesystem::path& bundle,
                                                           bool isUIPreview) {
  // Outside preview mode no folder is created and nullopt comes back.
  if (!isUIPreview) {
    return std::nullopt;
  }
  // The folder that holds the application folder may be reached through links; "captures" itself may
  // not: it is opened without following one and must be this user's private folder.
  const auto captures = std::filesystem::absolute(bundle).lexically_normal().parent_path() / "captures";
  platform::PrivateFolder::create(captures, platform::PrivateFolder::Creation::folder,
                                  platform::Durability::file, {});
  // A random UUID name gives each capture its own folder inside the shared captures folder.
  const auto folder = captures / platform::UUID::random().text();
  const auto created = platform::PrivateFolder::createNew(folder, platform::Durability::file, {});
  created.replace("client.png", png, platform::Durability::file);
  return folder / "client.png";
}

void PreviewCapture::exportPicture(bool isUIPreview, const QString& bundlePath) {
  if (!isUIPreview || !anchor_ || !anchor_->isVisible()) {
    return;
  }
  const QImage image = anchor_->grabWindow();
  if (image.isNull()) {
    return;
  }
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  // An empty grab or a failed encoding returns quietly, without resultChanged.
  if (!image.save(&buffer, "PNG")) {
    return;
  }
  try {
    if (const auto file = write(std::string_view(png.constData(), static_cast<std::size_t>(png.size())),
                                bundlePath.toStdString(), isUIPreview)) {
      // Only the capture folder's name is kept, that is the UUID text, not the full path.
      result_ = QString::fromStdString(file->parent_path().filename().string());
    }
  } catch (const std::exception& error) {
    // Any exception from creating folders or writing the file becomes a readable message, and
    // resultChanged still fires.
    result_ = QString("Capture failed: ") + error.what();
  }
  emit resultChanged();
}

}  // namespace korvanite
