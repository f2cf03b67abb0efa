// What the list of supported remote-desktop applications and its request sheet show, from the fixed
// table and the application model: the rows with their support texts, and for a typed name the request
// text, whether it can be sent and how. The request's body is what the sheet copies; the link is only
// ever a web or mail address that the support links built.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>
#include <QVariant>
#include <optional>

#include "Platform/Foundation/URL.h"
#include "Sources/AppServices/Remote/Applications/RemoteApplicationRequest.h"
#include "Sources/Korvanite/WindowModule/Settings/Adapters/ModelBinding.h"
#include "Sources/Korvanite/WindowModule/Settings/Adapters/RowListModel.h"

namespace korvanite {

class AppModel;

class RemoteSupportState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QObject* model READ model WRITE setModel NOTIFY modelChanged)
  // The locale of the interface texts, in which a request is written; a binding over the request reads
  // it to follow a new language.
  Q_PROPERTY(QString locale READ locale NOTIFY localeChanged)
  Q_CLASSINFO("reads:locale", "model.copy")
  // The applications that switch the display or are in trial, with the roles id, name and support.
  Q_PROPERTY(korvanite::RowListModel* supportedRows READ supportedRowList CONSTANT)
  Q_CLASSINFO("reads:supportedRows", "model.copy")
  // The applications without support, with the roles id, name and requestName (the accessible name of
  // their request button).
  Q_PROPERTY(korvanite::RowListModel* unavailableRows READ unavailableRowList CONSTANT)
  Q_CLASSINFO("reads:unavailableRows", "model.copy")
  // The product's version and build as the request names them; "unknown" when the application's
  // Info.plist holds no text for them.
  Q_PROPERTY(QString version READ version WRITE setVersion NOTIFY versionChanged)
  Q_CLASSINFO("reads:version", "own.version")
  Q_PROPERTY(QString build READ build WRITE setBuild NOTIFY buildChanged)
  Q_CLASSINFO("reads:build", "own.build")

 public:
  explicit RemoteSupportState(QObject* parent = nullptr);

  QObject* model() const;
  void setModel(QObject* model);
  QString locale() const;
  QVariantList supportedRows() const;
  QVariantList unavailableRows() const;
  QString version() const { return version_; }
  void setVersion(const QString& version);
  QString build() const { return build_; }
  void setBuild(const QString& build);

  // Whether a request can be made of the typed name (it is not empty once cleaned).
  Q_INVOKABLE bool hasRequest(const QString& name) const;
  // The text key of the link's title for the typed name: the mail draft for a mail address, the contact
  // page for any other; empty when there is no request or no address.
  Q_INVOKABLE QString linkTitleKey(const QString& name) const;
  // The address of the link for the typed name (mail draft or contact page); empty when there is none.
  Q_INVOKABLE QString linkAddress(const QString& name) const;
  // The request's body for the typed name, as the sheet's copy button puts it on the clipboard; empty when
  // there is no request.
  Q_INVOKABLE QString requestText(const QString& name) const;

 signals:
  void modelChanged();
  void localeChanged();
  void versionChanged();
  void buildChanged();

 private:
  AppModel* appModel() const;
  QString text(const QString& key) const;
  std::optional<RemoteApplicationRequest> request(const QString& name) const;
  std::optional<platform::URL> link(const QString& name) const;

  RowListModel* supportedRowList() { return &supportedRows_; }
  RowListModel* unavailableRowList() { return &unavailableRows_; }

  RowListModel supportedRows_{QByteArrayList{"id", "name", "support"}};
  RowListModel unavailableRows_{QByteArrayList{"id", "name", "requestName"}};
  ModelBinding binding_{*this};
  QString version_;
  QString build_;
};

}  // namespace korvanite
