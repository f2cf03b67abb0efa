// Pictures of the interface-preview window for visual comparison: each capture is written as
// "client.png" into a new folder named by a random UUID inside "captures" beside the application
// folder. Only the interface preview writes; a "captures" entry that is a link, or not a private folder
// of this user, makes the capture fail. Main thread only.
#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace korvanite {

class PreviewCapture : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString result READ result NOTIFY resultChanged)

 public:
  explicit PreviewCapture(QObject* parent = nullptr);

  // The window whose content is captured.
  void setAnchor(QQuickWindow* window) { anchor_ = window; }
  // The folder name of the last capture, or the text of its failure.
  QString result() const { return result_; }

  // Takes and stores one picture; nothing outside the interface preview or without a shown window.
  Q_INVOKABLE void exportPicture(bool isUIPreview, const QString& bundlePath);

  // Writes png beside the bundle; nothing outside the interface preview. Throws SafeFileError.
  static std::optional<std::filesystem::path> write(std::string_view png, const std::filesystem::path& bundle,
                                                    bool isUIPreview);

 signals:
  void resultChanged();

 private:
  QPointer<QQuickWindow> anchor_;
  QString result_;
};

}  // namespace korvanite
