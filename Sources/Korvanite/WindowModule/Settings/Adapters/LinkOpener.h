// One place in the interface that opens an outside address: it hands the address to the model's desktop
// and, when that fails, keeps the address so that the page can say so there and offer to copy it. A mail
// link that no mail program took is kept in its parts, decoded (recipient, subject and message), so that
// a person can write the mail by hand. A part put on the clipboard counts as copied while the clipboard
// holds it. Without a model nothing opens. Main thread only.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QPointer>
#include <QString>

#include "Sources/Korvanite/Program/Model/AppModel.h"
#include "Sources/Korvanite/WindowModule/Settings/Adapters/ClipboardCopy.h"

namespace korvanite {

class LinkOpener : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(korvanite::AppModel* model READ model WRITE setModel NOTIFY modelChanged)
  // The address that could not be opened; empty while nothing failed.
  Q_PROPERTY(QString failedAddress READ failedAddress NOTIFY changed)
  // The failed address is on the clipboard, put there by copyAddress.
  Q_PROPERTY(bool copied READ copied NOTIFY changed)
  // The failed address is a mail link; its parts follow, each empty when the link has none.
  Q_PROPERTY(bool failedMail READ failedMail NOTIFY changed)
  Q_PROPERTY(QString mailRecipient READ mailRecipient NOTIFY changed)
  Q_PROPERTY(QString mailSubject READ mailSubject NOTIFY changed)
  Q_PROPERTY(QString mailMessage READ mailMessage NOTIFY changed)
  // The part last put on the clipboard, while the clipboard still holds it: "address", "recipient",
  // "subject", "message", or empty.
  Q_PROPERTY(QString copiedPart READ copiedPart NOTIFY changed)

 public:
  explicit LinkOpener(QObject* parent = nullptr);

  AppModel* model() const { return model_; }
  void setModel(AppModel* model);

  QString failedAddress() const { return failedAddress_; }
  bool copied() const { return copiedPart_ == QLatin1String("address"); }
  bool failedMail() const { return failedMail_; }
  QString mailRecipient() const { return mailRecipient_; }
  QString mailSubject() const { return mailSubject_; }
  QString mailMessage() const { return mailMessage_; }
  QString copiedPart() const { return copiedPart_; }

  // Forgets an earlier failure and opens the address.
  Q_INVOKABLE void open(const QString& address);
  // Puts the failed address on the clipboard; true when the clipboard holds it afterwards.
  Q_INVOKABLE bool copyAddress();
  // Puts one part of the failed address on the clipboard ("address", or a mail link's "recipient",
  // "subject" or "message"); true when the clipboard holds it afterwards. An unknown or empty part
  // copies nothing.
  Q_INVOKABLE bool copyPart(const QString& part);
  // Forgets the failure, once the address it was for no longer stands (a mail written for a name that
  // has since changed).
  Q_INVOKABLE void forget();

 signals:
  void modelChanged();
  void changed();

 private:
  void fail(const QString& address);
  QString part(const QString& name) const;
  void setCopiedPart(const QString& name);

  QPointer<AppModel> model_;
  QString failedAddress_;
  bool failedMail_ = false;
  QString mailRecipient_;
  QString mailSubject_;
  QString mailMessage_;
  QString copiedPart_;
  ClipboardCopy clipboard_;
};

}  // namespace korvanite
