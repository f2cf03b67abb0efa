// One place in the interface that opens an outside address: it hands the address to the desktop and,
// when that fails, keeps the address so that the page can say so there and offer to copy it. Main
// thread only.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>

namespace korvanite {

class LinkOpener : public QObject {
  Q_OBJECT
  QML_ELEMENT
  // The address that could not be opened; empty while nothing failed.
  Q_PROPERTY(QString failedAddress READ failedAddress NOTIFY changed)
  // The failed address is on the clipboard.
  Q_PROPERTY(bool copied READ copied NOTIFY changed)

 public:
  explicit LinkOpener(QObject* parent = nullptr);

  QString failedAddress() const { return failedAddress_; }
  bool copied() const { return copied_; }

  // Forgets an earlier failure and opens the address.
  Q_INVOKABLE void open(const QString& address);
  // Puts the failed address on the clipboard; true when the clipboard holds it afterwards.
  Q_INVOKABLE bool copyAddress();

 signals:
  void changed();

 private:
  void set(QString failedAddress, bool copied);

  QString failedAddress_;
  bool copied_ = false;
};

}  // namespace korvanite
