// Pictures of the interface-preview window for visual comparison: the area of the window under its
// anchor item is written as "client.png" into a new folder named by a random UUID inside "captures"
// beside the application folder. Only the interface preview writes; a "captures" entry that is a link,
// or not a private folder of this user, makes the capture fail. Main thread only.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace korvanite {

class PreviewCapture : public QObject {
  Q_OBJECT
  QML_ELEMENT
  // The item whose area of the window is captured.
  Q_PROPERTY(QQuickItem* anchor READ anchor WRITE setAnchor NOTIFY anchorChanged)
  Q_PROPERTY(QString result READ result NOTIFY resultChanged)

 public:
  explicit PreviewCapture(QObject* parent = nullptr);

  QQuickItem* anchor() const { return anchor_; }
  void setAnchor(QQuickItem* anchor);
  // The folder name of the last capture, or the text of its failure.
  QString result() const { return result_; }

  // Takes and stores one picture beside the running application's folder; nothing outside the
  // interface preview, without an anchor in a shown window, or when the anchor's area lies outside the
  // window.
  Q_INVOKABLE void exportPicture(bool isUIPreview);
  // The same beside the given application folder; none means its place is unknown, which fails.
  void exportPicture(bool isUIPreview, const std::optional<std::filesystem::path>& bundle);

  // Writes png beside the bundle; nothing outside the interface preview. Throws SafeFileError.
  static std::optional<std::filesystem::path> write(std::string_view png, const std::filesystem::path& bundle,
                                                    bool isUIPreview);

 signals:
  void anchorChanged();
  void resultChanged();

 private:
  QPointer<QQuickItem> anchor_;
  QString result_;
};

}  // namespace korvanite
