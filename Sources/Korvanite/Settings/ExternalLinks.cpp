#include "Sources/Korvanite/Settings/ExternalLinks.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

#include "Sources/AppServices/SupportLinks.h"

namespace korvanite {

namespace {

ExternalLinks::Opener& opener() {
  static ExternalLinks::Opener instance;
  return instance;
}

}  // namespace

bool ExternalLinks::open(const platform::URL& url) {
  if (!SupportLinks::isOpenable(url)) {
    return false;
  }
  if (opener()) {
    return opener()(url);
  }
  const QUrl address(QString::fromStdString(url.text()), QUrl::StrictMode);
  return address.isValid() && QDesktopServices::openUrl(address);
}

void ExternalLinks::setOpener(Opener opener) {
  ::korvanite::opener() = std::move(opener);
}

}  // namespace korvanite
