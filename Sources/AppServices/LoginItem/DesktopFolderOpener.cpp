#include "Sources/AppServices/LoginItem/DesktopFolderOpener.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

namespace korvanite {

void openFolderOnDesktop(const std::filesystem::path& folder) {
  // A local file URL: the path is never read as a command or a URL of another scheme.
  QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder.string())));
}

}  // namespace korvanite
