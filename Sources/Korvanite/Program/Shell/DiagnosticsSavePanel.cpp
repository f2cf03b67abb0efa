#include "Sources/Korvanite/Program/Shell/DiagnosticsSavePanel.h"

#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <memory>

namespace korvanite {

namespace {

// The folder the last export of this run went into.
QString& lastFolder() {
  static QString folder;
  return folder;
}

}  // namespace

QString DiagnosticsSavePanel::startFolder() {
  const QString& last = lastFolder();
  if (!last.isEmpty() && QFileInfo(last).isDir()) {
    return last;
  }
  return QDir::homePath();
}

void DiagnosticsSavePanel::open(const DiagnosticsExport::SavePanelRequest& request,
                                std::function<void(std::optional<std::filesystem::path>)> done) {
  auto* dialog = new QFileDialog(nullptr, QString::fromStdString(request.title));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  // The export makes a new folder of this name; the dialog must not offer to overwrite anything.
  dialog->setOption(QFileDialog::DontConfirmOverwrite, true);
  // Not the program's working directory, which a person never chose.
  dialog->setDirectory(startFolder());
  dialog->selectFile(QString::fromStdString(request.proposedName));
  if (QWindow* host = QGuiApplication::focusWindow()) {
    // A window of its own now, so that it knows its host before it shows.
    dialog->winId();
    dialog->windowHandle()->setTransientParent(host);
    // Centred over the host, its frame taken to be like the host's, and kept on the host's screen. Qt
    // would place it by frames it guesses, far off where the desktop draws none.
    dialog->adjustSize();
    QRect frame(QPoint(), dialog->size().grownBy(host->frameMargins()));
    frame.moveCenter(host->frameGeometry().center());
    if (const QScreen* screen = host->screen()) {
      const QRect usable = screen->availableGeometry();
      frame.moveLeft(std::clamp(frame.left(), usable.left(),
                                std::max(usable.left(), usable.right() - frame.width() + 1)));
      frame.moveTop(std::clamp(frame.top(), usable.top(),
                               std::max(usable.top(), usable.bottom() - frame.height() + 1)));
    }
    dialog->move(frame.topLeft());
  }
  auto answer = std::make_shared<std::function<void(std::optional<std::filesystem::path>)>>(std::move(done));
  QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, answer](int result) {
    if (!*answer) {
      return;
    }
    const auto reply = std::exchange(*answer, nullptr);
    const QStringList chosen = dialog->selectedFiles();
    if (result != QDialog::Accepted || chosen.isEmpty() || chosen.first().isEmpty()) {
      reply(std::nullopt);
      return;
    }
    lastFolder() = QFileInfo(chosen.first()).absolutePath();
    reply(std::filesystem::path(chosen.first().toStdString()));
  });
  dialog->open();
}

bool DiagnosticsSavePanel::copyToClipboard(const std::string& text) {
  auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  QClipboard* clipboard = application ? QGuiApplication::clipboard() : nullptr;
  if (!clipboard) {
    return false;
  }
  const QString value = QString::fromStdString(text);
  clipboard->clear();
  clipboard->setText(value);
  return clipboard->text() == value;
}

}  // namespace korvanite
