#include "Sources/Korvanite/WindowModule/Settings/Adapters/ClipboardCopy.h"

#include <QClipboard>
#include <QGuiApplication>

#include "Sources/Korvanite/Program/Shell/DiagnosticsSavePanel.h"

namespace korvanite {

namespace {

// The application's clipboard; none in a process without a graphical application.
QClipboard* clipboard() {
  return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard()
                                                                      : nullptr;
}

}  // namespace

ClipboardCopy::ClipboardCopy(QObject* parent) : QObject(parent) {
  if (QClipboard* board = clipboard()) {
    connect(board, &QClipboard::dataChanged, this, &ClipboardCopy::clipboardChanged);
  }
}

bool ClipboardCopy::copy(const QString& text) {
  if (text.isEmpty()) {
    return false;
  }
  // The write itself changes the clipboard: what was copied before is gone, whether this takes or not.
  const bool copied = DiagnosticsSavePanel::copyToClipboard(text.toStdString());
  const QClipboard* board = clipboard();
  held_ = copied && board ? board->mimeData() : nullptr;
  setText(copied ? text : QString());
  return copied;
}

void ClipboardCopy::forget() {
  held_ = nullptr;
  setText(QString());
}

void ClipboardCopy::clipboardChanged() {
  if (text_.isEmpty()) {
    return;
  }
  // Another content, another program's among them, is not this copy, whatever it says; this program's own
  // is read here, without asking anyone.
  const QClipboard* board = clipboard();
  if (!board || !held_ || board->mimeData() != held_ || board->text() != text_) {
    held_ = nullptr;
    setText(QString());
  }
}

void ClipboardCopy::setText(const QString& text) {
  if (text == text_) {
    return;
  }
  text_ = text;
  emit textChanged();
}

}  // namespace korvanite
