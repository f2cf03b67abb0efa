/*
 * Routes an address to a test opener when one is set; otherwise it goes to xdg-open, run as a
 * child process, or to Qt's desktop services when xdg-open is not found. open() first refuses
 * anything SupportLinks does not call openable. openOnDesktop wires the process's finished and
 * errorOccurred signals to one shared finish step, so the caller's callback runs at most once and
 * the process deletes itself afterwards.
 */
#include "Sources/Korvanite/Settings/ExternalLinks.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QUrl>
#include <memory>

#include "Sources/AppServices/Support/SupportLinks.h"

namespace korvanite {

namespace {

ExternalLinks::Opener& opener() {
  // A function-local static: one opener shared by all calls, built on first use and empty until
  // setOpener gives it a function.
  static ExternalLinks::Opener instance;
  return instance;
}

// The desktop's opener reports through its exit status; Qt's own call only tells whether it could
// start one. A running opener is left alone when the application quits: it may be the browser itself.
void openOnDesktop(const QString& address, ExternalLinks::Reported reported) {
  const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
  if (program.isEmpty()) {
    const QUrl url(address, QUrl::StrictMode);
    reported(url.isValid() && QDesktopServices::openUrl(url));
    return;
  }
  auto* process = new QProcess();
  process->setProgram(program);
  process->setArguments({address});
  process->setStandardInputFile(QProcess::nullDevice());
  process->setStandardOutputFile(QProcess::nullDevice());
  process->setStandardErrorFile(QProcess::nullDevice());
  // Shared so that both signal handlers see one callback; std::exchange empties it on the first
  // report, so if both signals fire, nothing is reported twice.
  auto answer = std::make_shared<ExternalLinks::Reported>(std::move(reported));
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
    // Only a failed start is handled here; after a crash, finished still arrives, and its
    // CrashExit status reports the failure.
    if (error == QProcess::FailedToStart) {
      finish(false);
    }
  });
  process->start();
}

}  // namespace

void ExternalLinks::open(const platform::URL& url, Reported reported) {
  if (!SupportLinks::isOpenable(url)) {
    reported(false);
    return;
  }
  // A test opener answers at once, so reported runs before open returns.
  if (opener()) {
    reported(opener()(url));
    return;
  }
  openOnDesktop(QString::fromStdString(url.text()), std::move(reported));
}

void ExternalLinks::setOpener(Opener opener) {
  ::korvanite::opener() = std::move(opener);
}

}  // namespace korvanite
