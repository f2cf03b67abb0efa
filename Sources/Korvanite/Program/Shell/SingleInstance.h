// One running application per user: the first start listens on a private local socket in the user's
// runtime folder; a later start finds it, asks the running one to reopen and ends. A socket left behind
// by an application that crashed takes no connection and is replaced; a running application that is busy
// takes the connection and answers late, and one held so that it does not answer at all is reported as
// such within a bound: either keeps its socket.
#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <chrono>
#include <memory>

namespace korvanite {

class SingleInstance : public QObject {
  Q_OBJECT

 public:
  // The socket's name for this user and application identifier.
  static QString socketName();

  enum class Answer {
    reopened,      // a running application took the request: this start ends
    noneRunning,   // nobody listens (or a socket closed without answering): this start runs
    notAnswering,  // a running application holds the socket but gave no answer in time
  };

  // How long a running application may take, from the first try to reach it, to answer. The answer is a
  // few bytes on a local socket, given as soon as its main loop turns again; a busy one (starting, building
  // a window, switching the display) holds that loop for well under a second. One that has not answered
  // by then is held (stopped, or waiting on something that does not come), and the person is told so.
  static constexpr std::chrono::milliseconds kAnswerWait{2000};

  static Answer askRunningToReopen(const QString& name, std::chrono::milliseconds answerWait = kAnswerWait);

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
