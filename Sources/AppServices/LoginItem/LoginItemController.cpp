/*
 * Keeps the settings' view of the login item in step with the service. Each change asks the
 * service, records a failure's text or clears it on success, then reads the status again. Both
 * setters emit their signal only when the value really differs.
 */
#include "Sources/AppServices/LoginItem/LoginItemController.h"

#include <exception>
#include <stdexcept>

namespace korvanite {

LoginItemController::LoginItemController(std::shared_ptr<LoginItemManaging> service, QObject* parent)
    : QObject(parent), service_(std::move(service)) {
  // A null service is refused here, so every later call may dereference service_ without a check.
  if (!service_) {
    throw std::invalid_argument("a login-item controller needs a service");
  }
  status_ = service_->status();
}

void LoginItemController::setEnabled(bool enabled) {
  try {
    service_->setEnabled(enabled);
    setErrorMessage(std::nullopt);
  } catch (const std::exception& error) {
    setErrorMessage(std::string(error.what()));
  }
  refresh();
}

void LoginItemController::refresh() {
  setStatus(service_->status());
}

void LoginItemController::openSystemSettings() {
  service_->openSystemSettings();
}

void LoginItemController::setStatus(LoginItemStatus status) {
  if (status != status_) {
    status_ = status;
    emit statusChanged();
  }
}

void LoginItemController::setErrorMessage(std::optional<std::string> message) {
  if (message != errorMessage_) {
    errorMessage_ = std::move(message);
    emit errorMessageChanged();
  }
}

}  // namespace korvanite
