#include "Sources/Korvanite/Settings/LinkOpener.h"

#include <QPointer>

#include "Platform/Foundation/URL.h"
#include "Sources/Korvanite/Settings/DiagnosticsSavePanel.h"
#include "Sources/Korvanite/Settings/ExternalLinks.h"

namespace korvanite {

LinkOpener::LinkOpener(QObject* parent) : QObject(parent) {}

void LinkOpener::open(const QString& address) {
  set(QString(), false);
  // An address that does not parse never reaches the desktop and is recorded as failed at once.
  const auto url = platform::URL::parse(address.toStdString());
  if (!url) {
    set(address, false);
    return;
  }
  // The answer may arrive after this object is gone; the QPointer turns it into a no-op then.
  // Success needs no handling, since the failure was already cleared above.
  ExternalLinks::open(*url, [self = QPointer(this), address](bool opened) {
    if (self && !opened) {
      self->set(address, false);
    }
  });
}

bool LinkOpener::copyAddress() {
  if (failedAddress_.isEmpty()) {
    return false;
  }
  const bool copied = DiagnosticsSavePanel::copyToClipboard(failedAddress_.toStdString());
  set(failedAddress_, copied);
  return copied;
}

void LinkOpener::set(QString failedAddress, bool copied) {
  if (failedAddress != failedAddress_ || copied != copied_) {
    failedAddress_ = std::move(failedAddress);
    copied_ = copied;
    emit changed();
  }
}

}  // namespace korvanite
