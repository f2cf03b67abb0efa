// The observable login-item state the settings bind to: the status last read from the service and the
// text of the last failed change. Observers are notified only on a real change. Main thread only.
#pragma once

#include <QObject>
#include <memory>
#include <optional>
#include <string>

#include "Sources/AppServices/LoginItem/LoginItemManaging.h"

namespace korvanite {

class LoginItemController : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool isEnabled READ isEnabled NOTIFY statusChanged)

 public:
  explicit LoginItemController(std::shared_ptr<LoginItemManaging> service, QObject* parent = nullptr);

  LoginItemStatus status() const { return status_; }
  bool isEnabled() const { return status_ == LoginItemStatus::enabled; }
  const std::optional<std::string>& errorMessage() const { return errorMessage_; }
  const LoginItemManaging& service() const { return *service_; }

  // Asks the service; a failure's text is kept until the next successful change. The status is read
  // again afterwards either way, so the switch shows what really happened. Never throws.
  void setEnabled(bool enabled);
  // Re-reads the status (after the user may have changed it elsewhere); keeps the error text.
  void refresh();
  void openSystemSettings();

 signals:
  void statusChanged();
  void errorMessageChanged();

 private:
  void setStatus(LoginItemStatus status);
  void setErrorMessage(std::optional<std::string> message);

  std::shared_ptr<LoginItemManaging> service_;
  LoginItemStatus status_;
  std::optional<std::string> errorMessage_;
};

}  // namespace korvanite
