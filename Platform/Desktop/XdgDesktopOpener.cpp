#include "Platform/Desktop/XdgDesktopOpener.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QUrl>
#include <memory>
#include <utility>

namespace korvanite::platform {

namespace {

// The desktop's opener reports through its exit status; Qt's own call only tells whether it could
// start one. The target is its only argument and always begins with a scheme, never with "-". A
// running opener is left alone when the application quits: it may be the browser itself.
void launch(const QString& target, DesktopOpener::Reported reported) {
  const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
  if (program.isEmpty()) {
    const QUrl url(target, QUrl::StrictMode);
    reported(url.isValid() && QDesktopServices::openUrl(url));
    return;
  }
  auto* process = new QProcess();
  process->setProgram(program);
  process->setArguments({target});
  process->setStandardInputFile(QProcess::nullDevice());
  process->setStandardOutputFile(QProcess::nullDevice());
  process->setStandardErrorFile(QProcess::nullDevice());
  auto answer = std::make_shared<DesktopOpener::Reported>(std::move(reported));
  const auto finish = [process, answer](bool opened) {
    if (*answer) {
      std::exchange(*answer, nullptr)(opened);
    }
    process->deleteLater();
  };
  QObject::connect(process, &QProcess::finished, process, [finish](int code, QProcess::ExitStatus status) {
    finish(status == QProcess::NormalExit && code == 0);
  });
  QObject::connect(process, &QProcess::errorOccurred, process, [finish](QProcess::ProcessError error) {
    if (error == QProcess::FailedToStart) {
      finish(false);
    }
  });
  process->start();
}

}  // namespace

void XdgDesktopOpener::launchAddress(const URL& address, Reported reported) {
  launch(QString::fromStdString(address.text()), std::move(reported));
}

void XdgDesktopOpener::launchFolder(const std::filesystem::path& folder, Reported reported) {
  launch(QUrl::fromLocalFile(QString::fromStdString(folder.string())).toString(QUrl::FullyEncoded),
         std::move(reported));
}

}  // namespace korvanite::platform
