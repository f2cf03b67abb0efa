// One running application per user: the first start listens on a private local socket in the user's
// runtime folder; a later start finds it, asks the running one to reopen and ends. A socket left behind
// by an application that crashed answers no one and is replaced.
#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <memory>

namespace korvanite {

class SingleInstance : public QObject {
  Q_OBJECT

 public:
  // The socket's name for this user and application identifier.
  static QString socketName();

  // True when a running application took the request to reopen: this start must end.
  static bool askRunningToReopen(const QString& name);

  explicit SingleInstance(QObject* parent = nullptr);

  // Starts listening, replacing a socket nobody answers on; ask askRunningToReopen() first. False with
  // the reason in errorString().
  bool listen(const QString& name);
  QString errorString() const { return server_.errorString(); }

 signals:
  void reopenRequested();

 private:
  void accept();

  QLocalServer server_;
};

}  // namespace korvanite
