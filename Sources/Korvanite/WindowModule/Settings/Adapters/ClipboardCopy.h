// A text one button put on the clipboard, for as long as the clipboard holds it: the button reads
// "Copied" while it does, and its own title again once anything else took the clipboard (another copy
// button of the window, or another program). It follows the clipboard's change signal; nothing is
// polled. Main thread only.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QMimeData>
#include <QObject>
#include <QPointer>
#include <QString>

namespace korvanite {

class ClipboardCopy : public QObject {
  Q_OBJECT
  QML_ELEMENT
  // What was copied, while the clipboard still holds it; empty otherwise.
  Q_PROPERTY(QString text READ text NOTIFY textChanged)

 public:
  explicit ClipboardCopy(QObject* parent = nullptr);

  QString text() const { return text_; }

  // Replaces the clipboard's content with text; true when the clipboard then holds exactly that text.
  // Empty text copies nothing.
  Q_INVOKABLE bool copy(const QString& text);
  // What was copied no longer counts, whatever the clipboard holds (it was copied for a name that has
  // since changed).
  Q_INVOKABLE void forget();

 signals:
  void textChanged();

 private:
  void clipboardChanged();
  void setText(const QString& text);

  QString text_;
  // The clipboard's content as this put it there, null once the clipboard has let it go: a content of
  // another program's is never read, since reading it waits for that program.
  QPointer<const QMimeData> held_;
};

}  // namespace korvanite
