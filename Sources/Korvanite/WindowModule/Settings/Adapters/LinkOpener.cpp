/*
 * Opens an outside address through the model's desktop and, when that fails, keeps the address
 * and, for a mailto link, its decoded recipient, subject and body. Every change to that state goes
 * out through the one changed signal. open clears any earlier failure first, so only the latest
 * attempt's failure shows. copyPart puts one kept part on the clipboard and marks it as
 * copiedPart. The mark is cleared when the clipboard's textChanged finds its text empty.
 */
#include "Sources/Korvanite/WindowModule/Settings/Adapters/LinkOpener.h"

#include <QPointer>
#include <QUrl>
#include <QUrlQuery>

#include "Platform/Foundation/URL.h"

namespace korvanite {

LinkOpener::LinkOpener(QObject* parent) : QObject(parent) {
  // Whatever took the clipboard since (another part, another button, another program), the part is no
  // longer there.
  connect(&clipboard_, &ClipboardCopy::textChanged, this, [this] {
    // Only an empty clipboard text clears the mark; a change that still leaves text keeps
    // copiedPart as it is.
    if (clipboard_.text().isEmpty()) {
      setCopiedPart(QString());
    }
  });
}

void LinkOpener::setModel(AppModel* model) {
  if (model == model_) {
    return;
  }
  model_ = model;
  emit modelChanged();
}

void LinkOpener::open(const QString& address) {
  forget();
  const auto url = platform::URL::parse(address.toStdString());
  // An address that does not parse, or no model to open it with, fails at once, so the page can
  // still offer the address for copying.
  if (!url || !model_) {
    fail(address);
    return;
  }
  // QPointer makes the callback do nothing if the opener is gone when it is called. A successful
  // open leaves the state as forget() above left it.
  model_->desktop().openAddress(*url, [self = QPointer(this), address](bool opened) {
    if (self && !opened) {
      self->fail(address);
    }
  });
}

bool LinkOpener::copyAddress() {
  return copyPart(QStringLiteral("address"));
}

bool LinkOpener::copyPart(const QString& name) {
  const QString text = part(name);
  // An unknown name and a part the failure does not have both give an empty text, so nothing is
  // copied and copiedPart stays as it was.
  if (text.isEmpty()) {
    return false;
  }
  const bool copied = clipboard_.copy(text);
  // A failed copy clears the mark, so copiedPart never names a part the clipboard did not take.
  setCopiedPart(copied ? name : QString());
  return copied;
}

void LinkOpener::setCopiedPart(const QString& name) {
  if (name != copiedPart_) {
    copiedPart_ = name;
    emit changed();
  }
}

QString LinkOpener::part(const QString& name) const {
  if (name == QLatin1String("address")) {
    return failedAddress_;
  }
  if (name == QLatin1String("recipient")) {
    return mailRecipient_;
  }
  if (name == QLatin1String("subject")) {
    return mailSubject_;
  }
  if (name == QLatin1String("message")) {
    return mailMessage_;
  }
  return QString();
}

void LinkOpener::fail(const QString& address) {
  failedAddress_ = address;
  const QUrl url(address, QUrl::StrictMode);
  failedMail_ = url.isValid() && url.scheme() == QLatin1String("mailto");
  // What a mail program would have put in its fields: every escape decoded, so the texts read as they
  // were written.
  const QUrlQuery query(url);
  mailRecipient_ = failedMail_ ? url.path(QUrl::FullyDecoded) : QString();
  mailSubject_ =
      failedMail_ ? query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded) : QString();
  mailMessage_ = failedMail_ ? query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded) : QString();
  // A new failure starts with no part marked as copied.
  copiedPart_.clear();
  clipboard_.forget();
  emit changed();
}

void LinkOpener::forget() {
  // Since open calls forget every time, changed is emitted only when there was something to clear.
  if (failedAddress_.isEmpty() && copiedPart_.isEmpty()) {
    return;
  }
  failedAddress_.clear();
  failedMail_ = false;
  mailRecipient_.clear();
  mailSubject_.clear();
  mailMessage_.clear();
  copiedPart_.clear();
  clipboard_.forget();
  emit changed();
}

}  // namespace korvanite
